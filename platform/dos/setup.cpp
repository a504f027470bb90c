// The start-up work that wants C++ rather than assembly: giving DOS back the
// memory past the stack, and splitting the command tail into arguments.
// Called once by _start (start.S), before main.

#include <cstddef>
#include <cstdint>

// Laid down by dos.ld: the top of the stack, the end of everything the
// program needs in its segment; and the command tail in the PSP (a length
// byte, then the characters typed after the program's name, then CR).
extern "C" char __stack_top[];
extern "C" const unsigned char __command_tail[128];

namespace {

// The most arguments a command tail of 127 characters can hold, the
// program's name included, and the end mark.
constexpr int MAX_ARGUMENTS = 65;

constinit char argument_text[128] = {};
constinit char program_name[] = "PAGEIDX";
constinit char *arguments[MAX_ARGUMENTS + 1] = {};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Splits the `length` characters of a command tail into arguments, as the C
// run-time libraries of DOS compilers do, since COMMAND.COM passes the
// tail on as typed: blanks separate arguments; double quotes group what
// they enclose, blanks and all, into one (an empty one for ""), and are
// removed; a backslash before a double quote makes it a character of the
// argument, and of several backslashes before one, each pair stands for
// one backslash. Every other backslash is itself, as in C:\DOCS\A.TXT. The
// tail ends at its length or at a CR. Returns the number of arguments, the
// program's name included.
int split_arguments(const char *tail, std::size_t length) {
  int count = 0;
  arguments[count++] = program_name;
  std::size_t out = 0;
  std::size_t i = 0;
  for (;;) {
    while (i < length && is_blank(tail[i]))
      ++i;
    if (i == length || tail[i] == '\r')
      break;
    char *argument = &argument_text[out];
    bool quoted = false;
    for (; i < length && tail[i] != '\r' && (quoted || !is_blank(tail[i]));
         ++i) {
      std::size_t backslashes = 0;
      while (i < length && tail[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < length && tail[i] == '"') {
        for (; backslashes >= 2; backslashes -= 2)
          argument_text[out++] = '\\';
        if (backslashes == 1)
          argument_text[out++] = '"';
        else
          quoted = !quoted;
        continue;
      }
      for (; backslashes > 0; --backslashes)
        argument_text[out++] = '\\';
      if (i == length || tail[i] == '\r' || (!quoted && is_blank(tail[i])))
        break;
      argument_text[out++] = tail[i];
    }
    // Each argument ends with a zero, in the place of the blank that ended
    // it or of a quote removed; only the last may need the byte past the
    // tail, which argument_text has.
    argument_text[out++] = '\0';
    if (count < MAX_ARGUMENTS)
      arguments[count++] = argument;
  }
  arguments[count] = nullptr;
  return count;
}

void shrink_memory_block() {
  // DOS gave the program one block from its PSP; the MZ header already asks
  // for no more than the program needs, but a loader may give more. AH=4Ah
  // resizes the block at ES (the PSP, the program's own segment).
  auto top = reinterpret_cast<std::uintptr_t>(__stack_top);
  std::uint16_t paragraphs = static_cast<std::uint16_t>((top + 15) >> 4);
  std::uint16_t ax = 0x4A00;
  asm volatile("int $0x21" : "+a"(ax), "+b"(paragraphs) : : "memory", "cc");
}

} // namespace

extern "C" {

constinit int dos_argc = 0;
constinit char **dos_argv = nullptr;

void dos_setup() {
  shrink_memory_block();
  std::size_t length = __command_tail[0];
  if (length > sizeof argument_text - 1)
    length = sizeof argument_text - 1;
  dos_argc = split_arguments(reinterpret_cast<const char *>(__command_tail + 1),
                             length);
  dos_argv = arguments;
}

} // extern "C"
