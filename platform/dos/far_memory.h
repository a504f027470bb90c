// Memory outside the program's one segment, for data too large to sit
// beside it: a block that DOS gives out, of a size the caller names,
// addressed by byte position from 0. Each call reaches it by loading the
// segment of a position into DS or ES for one string instruction, and
// putting the register back; the rest of the program never holds a far
// pointer, only the far address of a position, to hand to the system
// layer's far read (platform/dos/system_dos.h). What the block holds is
// the caller's business.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos/real_mode.h"

namespace pageidx::far_memory {

// A block, by its first segment; NO_BLOCK for none.
using block = std::uint16_t;
inline constexpr block NO_BLOCK = 0;

// Obtains a block of `size` bytes from DOS. Returns it, or NO_BLOCK when
// DOS has not enough, with the reason kept for system_error().
block obtain(std::uint32_t size);

// Where byte `position` of `memory` lies, as a segment and an offset in it
// of at most 15: from there, real_mode::MOST_PER_CALL bytes fit the
// segment.
real_mode::far_address address_of(block memory, std::uint32_t position);

// The position of the first `byte` in `memory` from `from` up to, not
// including, `to`; `to` when there is none.
std::uint32_t find(block memory, std::uint32_t from, std::uint32_t to,
                   unsigned char byte);

// Copies `count` bytes of `memory` from `position` into the near buffer
// `into`.
void copy_out(block memory, std::uint32_t position, std::size_t count,
              unsigned char *into);

// Copies `count` bytes from the near buffer `from` into `memory` at
// `position`.
void copy_in(block memory, std::uint32_t position, std::size_t count,
             const unsigned char *from);

} // namespace pageidx::far_memory
