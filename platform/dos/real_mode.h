// Near and far addresses, the one copy and the one scan of memory by
// segment:offset, and interrupt vectors, for the DOS programs: PAGEIDX.EXE and
// PAGELIST.EXE (platform/system_dos.cpp, platform/dos/far_memory.cpp,
// console/cursor_dos.cpp) and the test programs beside them (tests/dos).
// Each program is one segment, which DS always holds, so a near pointer is
// an offset in it.

#pragma once

#include <cstddef>
#include <cstdint>

namespace pageidx::real_mode {

// A handler's address as an interrupt vector holds it, and as a far jump or
// call through memory reads it: the offset, then the segment.
struct far_address {
  std::uint16_t offset;
  std::uint16_t segment;
};

// The most bytes that one DOS call or one string instruction moves here: a
// call moves at most 64 KB - 1, and a far block is addressed from an offset
// of at most 15, so this much always fits its segment.
inline constexpr std::size_t MOST_PER_CALL = 0xFFF0;

// The part of `count` bytes that one call moves.
inline std::uint16_t piece_of(std::size_t count) {
  return static_cast<std::uint16_t>(count < MOST_PER_CALL ? count
                                                          : MOST_PER_CALL);
}

// The offset of a near object, as DOS takes it in DX, SI or DI.
inline std::uint16_t near(const void *p) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p));
}

// The program's one segment.
inline std::uint16_t program_segment() {
  std::uint16_t segment;
  asm("movw %%ds, %0" : "=r"(segment));
  return segment;
}

// The far address of a near object, or of a handler of the program's own.
inline far_address address_of(const void *object) {
  return {near(object), program_segment()};
}
inline far_address address_of(void (*handler)()) {
  return address_of(reinterpret_cast<const void *>(handler));
}

// Copies `count` bytes from one segment:offset to another; neither run may
// pass the end of its segment. DS and ES are put back.
inline void copy(far_address to, far_address from, std::uint16_t count) {
  asm volatile("pushw %%ds\n\t"
               "pushw %%es\n\t"
               "movw %[from_segment], %%ds\n\t"
               "movw %[to_segment], %%es\n\t"
               "rep movsb (%%si), %%es:(%%di)\n\t"
               "popw %%es\n\t"
               "popw %%ds"
               : "+S"(from.offset), "+D"(to.offset), "+c"(count)
               : [from_segment] "r"(from.segment), [to_segment] "r"(to.segment)
               : "memory");
}

// The offset from `at` of the first `byte` in the `count` bytes there, or
// `count` when there is none. The bytes lie in at's segment: `count` is at
// most 64 KB less at's offset.
inline std::uint16_t find_in_segment(far_address at, std::uint16_t count,
                                     unsigned char byte) {
  if (count == 0)
    return 0;
  std::uint16_t offset = at.offset;
  std::uint16_t left = count;
  bool found;
  // repne scasb stops one past the byte it found, or at the end with ZF
  // clear.
  asm("pushw %%es\n\t"
      "movw %[segment], %%es\n\t"
      "repne scasb %%es:(%%di), %%al\n\t"
      "popw %%es"
      : "+D"(offset), "+c"(left), "=@ccz"(found)
      : "a"(byte), [segment] "r"(at.segment)
      : "memory");
  return found ? static_cast<std::uint16_t>(offset - at.offset - 1) : count;
}

// The handler of interrupt `number`: int 21h function 35h, which gives it in
// ES:BX. ES is put back.
inline far_address get_vector(std::uint8_t number) {
  std::uint16_t ax = static_cast<std::uint16_t>(0x3500 | number);
  far_address handler;
  asm volatile("pushw %%es\n\t"
               "int $0x21\n\t"
               "movw %%es, %%dx\n\t"
               "popw %%es"
               : "+a"(ax), "=b"(handler.offset), "=d"(handler.segment)
               :
               : "memory");
  return handler;
}

// Makes `handler` the handler of interrupt `number`: int 21h function 25h,
// which takes it in DS:DX. DS is put back.
inline void set_vector(std::uint8_t number, far_address handler) {
  std::uint16_t ax = static_cast<std::uint16_t>(0x2500 | number);
  asm volatile("pushw %%ds\n\t"
               "movw %[segment], %%ds\n\t"
               "int $0x21\n\t"
               "popw %%ds"
               : "+a"(ax)
               : "d"(handler.offset), [segment] "r"(handler.segment)
               : "memory");
}

} // namespace pageidx::real_mode
