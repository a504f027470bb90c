// The memory functions the compiler calls, even where the program does not
// (copying and clearing structures), and that the program uses itself; and
// strcmp and strlen, the string functions the programs use. This file is built
// with -fno-builtin, so that none of them turns into a call of itself. The
// string instructions work on ES:EDI and DS:ESI; in this program DS and ES are
// always the one segment, so plain pointers are offsets there.

#include <cstddef>

extern "C" {

void *memset(void *to, int byte, std::size_t count) {
  void *start = to;
  asm volatile("rep stosb %%al, %%es:(%%edi)"
               : "+D"(to), "+c"(count)
               : "a"(byte)
               : "memory");
  return start;
}

void *memcpy(void *to, const void *from, std::size_t count) {
  void *start = to;
  asm volatile("rep movsb (%%esi), %%es:(%%edi)"
               : "+D"(to), "+S"(from), "+c"(count)
               :
               : "memory");
  return start;
}

void *memmove(void *to, const void *from, std::size_t count) {
  if (to <= from || static_cast<const char *>(from) + count <= to)
    return memcpy(to, from, count);
  // Overlapping with the destination above: copy from the last byte down.
  void *start = to;
  void *last_to = static_cast<char *>(to) + count - 1;
  const void *last_from = static_cast<const char *>(from) + count - 1;
  asm volatile("std\n\t"
               "rep movsb (%%esi), %%es:(%%edi)\n\t"
               "cld"
               : "+D"(last_to), "+S"(last_from), "+c"(count)
               :
               : "memory");
  return start;
}

int memcmp(const void *a, const void *b, std::size_t count) {
  const auto *x = static_cast<const unsigned char *>(a);
  const auto *y = static_cast<const unsigned char *>(b);
  for (std::size_t i = 0; i < count; ++i)
    if (x[i] != y[i])
      return x[i] < y[i] ? -1 : 1;
  return 0;
}

void *memchr(const void *in, int byte, std::size_t count) {
  if (count == 0)
    return nullptr;
  // repne scasb stops one past the byte it found, or at the end with ZF
  // clear.
  const void *at = in;
  bool found;
  asm("repne scasb %%es:(%%edi), %%al"
      : "+D"(at), "+c"(count), "=@ccz"(found)
      : "a"(byte)
      : "memory");
  if (!found)
    return nullptr;
  return const_cast<unsigned char *>(static_cast<const unsigned char *>(at) -
                                     1);
}

int strcmp(const char *a, const char *b) {
  const auto *x = reinterpret_cast<const unsigned char *>(a);
  const auto *y = reinterpret_cast<const unsigned char *>(b);
  while (*x != 0 && *x == *y) {
    ++x;
    ++y;
  }
  return (*x > *y) - (*x < *y);
}

std::size_t strlen(const char *text) {
  std::size_t length = 0;
  while (text[length] != '\0')
    ++length;
  return length;
}

} // extern "C"
