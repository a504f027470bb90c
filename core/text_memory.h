// The memory that holds the loaded text, the text_buffer: TEXT_CAPACITY
// bytes addressed by their position from 0. Where one array can hold it
// (text_memory.cpp) it is that array; where the program's own segment cannot
// (text_memory_far.cpp, on DOS) it spans several segments of memory outside
// the program. The loader fills it and the scanner reads it only through
// these calls, so neither knows which form the build picked.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pageidx {

// Obtains the memory, once; later calls find it there. Returns 1, or 0 when
// the system has not enough to give (system_error() gives the reason).
int text_memory_setup();

// Reads up to `count` bytes from `handle` into the text at `position`, as
// file_read does. position + count is at most text_memory_size(), and count
// at most text_read_size().
long text_read(int handle, std::uint32_t position, std::size_t count);

// The bytes the memory holds: TEXT_CAPACITY at least, more where a text read
// as a stream (core/page_stream.h) goes faster in larger reads.
std::uint32_t text_memory_size();

// The most bytes one text_read may ask for: WINDOW_SIZE at least.
std::size_t text_read_size();

// A buffer for what a run writes as it reads (the records of a whole
// index), of record_buffer_size() bytes: larger where memory is plentiful,
// so that the writes are fewer.
unsigned char *record_buffer();
std::size_t record_buffer_size();

// Copies `count` bytes from `from` into the text at `position`.
void text_store(std::uint32_t position, std::size_t count,
                const unsigned char *from);

// The position of the first `byte` from `from` up to, not including, `to`;
// `to` when there is none.
std::uint32_t text_find(std::uint32_t from, std::uint32_t to,
                        unsigned char byte);

// Copies `count` bytes of the text from `position` into `into`.
void text_copy(std::uint32_t position, std::size_t count, unsigned char *into);

// The text's bytes where they can be read in place, as one array from
// position 0; null where they cannot (memory outside the program's own
// segment), and text_copy is then the only way to read them.
const unsigned char *text_in_place();

} // namespace pageidx
