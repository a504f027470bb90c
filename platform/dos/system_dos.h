// What the DOS system layer (platform/system_dos.cpp) gives the DOS
// programs' own code beyond platform/system.h: memory from DOS, and the far
// form of file_read, which reads into memory outside the program's segment
// by the same rules as file_read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos/real_mode.h"

namespace pageidx {

// Obtains a block of `paragraphs` 16-byte paragraphs from DOS (int 21h
// function 48h). Returns its first segment, or 0 when DOS has not enough,
// with the reason kept for system_error().
std::uint16_t memory_obtain(std::uint16_t paragraphs);

// Reads up to `count` bytes from `handle` into far memory at `into`, as
// file_read does into the program's segment: at most
// real_mode::MOST_PER_CALL bytes in one call, which an offset of at most 15
// keeps within `into`'s segment. Returns the count read (0 at the end of
// the file), or -1.
long file_read_far(int handle, real_mode::far_address into, std::size_t count);

} // namespace pageidx
