#include "platform/dos/far_memory.h"

#include "platform/dos/real_mode.h"

namespace pageidx::far_memory {

namespace {

using real_mode::piece_of;

// Where byte `position` of `memory` lies: a segment, and an offset in it of
// at most 15.
std::uint16_t segment_of(block memory, std::uint32_t position) {
  return static_cast<std::uint16_t>(memory + (position >> 4));
}
std::uint16_t offset_of(std::uint32_t position) {
  return static_cast<std::uint16_t>(position & 15);
}

// Copies `count` bytes from one segment:offset to another; neither run may
// pass the end of its segment.
void copy_far(real_mode::far_address to, real_mode::far_address from,
              std::uint16_t count) {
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

} // namespace

block obtain(std::uint32_t size) {
  std::uint16_t ax = 0x4800;
  // Paragraphs asked for; on a failure DOS puts the most it has in BX.
  auto paragraphs = static_cast<std::uint16_t>((size + 15) / 16);
  bool carry;
  asm volatile("int $0x21"
               : "+a"(ax), "+b"(paragraphs), "=@ccc"(carry)
               :
               : "memory");
  if (carry) {
    keep_dos_error(ax);
    return NO_BLOCK;
  }
  return ax;
}

long read(int handle, block memory, std::uint32_t position, std::size_t count) {
  if (device_has_ended(handle))
    return 0;
  // DOS reads to DS:DX, so DS is the block's segment for the one call.
  std::uint16_t ax = 0x3F00;
  bool carry;
  asm volatile(
      "pushw %%ds\n\t"
      "movw %[segment], %%ds\n\t"
      "int $0x21\n\t"
      "popw %%ds"
      : "+a"(ax), "=@ccc"(carry)
      : "b"(static_cast<std::uint16_t>(handle)),
        "c"(piece_of(readable_count(handle, piece_of(count)))),
        "d"(offset_of(position)), [segment] "r"(segment_of(memory, position))
      : "memory");
  if (carry) {
    keep_dos_error(ax);
    return -1;
  }
  // A 0x1A from a device ends what it gives (the console hands over 1Ah CR
  // LF for a line ended by Ctrl-Z): nothing after it is read.
  std::uint32_t end = position + ax;
  std::uint32_t mark = find(memory, position, end, 0x1A);
  if (mark < end && device_ends_at_mark(handle))
    return static_cast<long>(mark + 1 - position);
  return ax;
}

std::uint32_t find(block memory, std::uint32_t from, std::uint32_t to,
                   unsigned char byte) {
  while (from < to) {
    std::uint16_t offset = offset_of(from);
    std::uint16_t count = piece_of(to - from);
    std::uint16_t at = offset;
    std::uint16_t left = count;
    bool found;
    // repne scasb stops one past the byte it found, or at the end with ZF
    // clear.
    asm("pushw %%es\n\t"
        "movw %[segment], %%es\n\t"
        "repne scasb %%es:(%%di), %%al\n\t"
        "popw %%es"
        : "+D"(at), "+c"(left), "=@ccz"(found)
        : "a"(byte), [segment] "r"(segment_of(memory, from))
        : "memory");
    if (found)
      return from + (at - offset) - 1;
    from += count;
  }
  return to;
}

void copy_out(block memory, std::uint32_t position, std::size_t count,
              unsigned char *into) {
  while (count > 0) {
    std::uint16_t piece = piece_of(count);
    copy_far(real_mode::address_of(into),
             {offset_of(position), segment_of(memory, position)}, piece);
    position += piece;
    into += piece;
    count -= piece;
  }
}

void copy_in(block memory, std::uint32_t position, std::size_t count,
             const unsigned char *from) {
  while (count > 0) {
    std::uint16_t piece = piece_of(count);
    copy_far({offset_of(position), segment_of(memory, position)},
             real_mode::address_of(from), piece);
    position += piece;
    from += piece;
    count -= piece;
  }
}

} // namespace pageidx::far_memory
