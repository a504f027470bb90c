/*
 * Splits each scan or copy of a far block into pieces that one string instruction can handle, and
 * works out a fresh segment and offset for every piece, so that no offset wraps.
 */
#include "platform/dos/far_memory.h"

#include "platform/dos/system_dos.h"

namespace pageidx::far_memory {

using real_mode::piece_of;

block obtain(std::uint32_t size) {
  // DOS counts in 16-byte paragraphs, so a part of one is rounded up: 17 bytes take 2.
  return memory_obtain(static_cast<std::uint16_t>((size + 15) / 16));
}

real_mode::far_address address_of(block memory, std::uint32_t position) {
  // Position 0x12345 becomes offset 5 in segment memory + 0x1234.
  return {static_cast<std::uint16_t>(position & 15),
          static_cast<std::uint16_t>(memory + (position >> 4))};
}

std::uint32_t find(block memory, std::uint32_t from, std::uint32_t to,
                   unsigned char byte) {
  while (from < to) {
    std::uint16_t count = piece_of(to - from);
    std::uint16_t at =
        real_mode::find_in_segment(address_of(memory, from), count, byte);
    // A scan without a hit returns count itself, so only a smaller value is a match.
    if (at < count)
      return from + at;
    from += count;
  }
  return to;
}

void copy_out(block memory, std::uint32_t position, std::size_t count,
              unsigned char *into) {
  while (count > 0) {
    std::uint16_t piece = piece_of(count);
    real_mode::copy(real_mode::address_of(into), address_of(memory, position),
                    piece);
    position += piece;
    into += piece;
    count -= piece;
  }
}

void copy_in(block memory, std::uint32_t position, std::size_t count,
             const unsigned char *from) {
  while (count > 0) {
    // A count of 0xFFF1 takes two rounds: 0xFFF0 bytes, then 1.
    std::uint16_t piece = piece_of(count);
    real_mode::copy(address_of(memory, position), real_mode::address_of(from),
                    piece);
    position += piece;
    from += piece;
    count -= piece;
  }
}

} // namespace pageidx::far_memory
