// Memory outside the program's one segment, for data too large to sit
// beside it: a block that DOS gives out, of a size the caller names,
// addressed by byte position from 0. Each call reaches it by loading the
// segment of a position into DS or ES for one string instruction or one DOS
// call, and putting the register back; the rest of the program never holds
// a far pointer. What the block holds is the caller's business.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pageidx::far_memory {

// A block, by its first segment; NO_BLOCK for none.
using block = std::uint16_t;
inline constexpr block NO_BLOCK = 0;

// Obtains a block of `size` bytes (int 21h function 48h). Returns it, or
// NO_BLOCK when DOS has not enough, with the reason kept for system_error().
block obtain(std::uint32_t size);

// Reads up to `count` bytes from `handle` into `memory` at `position`, as
// file_read does: at most 0xFFF0 bytes in one call.
long read(int handle, block memory, std::uint32_t position, std::size_t count);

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

namespace pageidx {

// Keeps DOS's error `code` as the reason of the last failure, for
// system_error(): the system layer (system_dos.cpp) holds it.
void keep_dos_error(std::uint16_t code);

// How many of `count` bytes a read of `handle` may ask for, counted as read
// now: a file that file_open opened is read no further than the size it had
// then (what was added to it since is this program's own output), a device
// or a handle the program did not open as far as it goes.
std::size_t readable_count(int handle, std::size_t count);

// Whether `handle` is a device that has given its 0x1A, after which it has
// no more to give: 1 or 0.
int device_has_ended(int handle);

// Whether `handle`, which has just given a 0x1A, is a device, where that
// byte ends the reading: DOS's devices, the console among them, go on
// giving lines after a Ctrl-Z and never an end of file. 1 (and later reads
// of it give no byte), or 0 for a file, which ends where it ends.
int device_ends_at_mark(int handle);

} // namespace pageidx
