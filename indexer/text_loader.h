// Loading the text to index: its first bytes, unchanged, into one fixed buffer.
#pragma once

#include <cstddef>

namespace pageidx {

inline constexpr std::size_t WINDOW_SIZE = 32000;
inline constexpr std::size_t WINDOW_COUNT = 4;
inline constexpr std::size_t TEXT_CAPACITY = WINDOW_SIZE * WINDOW_COUNT;

// The loaded text: byte i of text_buffer is byte i of the file, for every i
// below text_length. Window k is the WINDOW_SIZE bytes from k * WINDOW_SIZE.
extern unsigned char text_buffer[TEXT_CAPACITY];
extern std::size_t text_length;
// True when the file held more bytes than the buffer takes.
extern bool text_truncated;

// Empties the buffer: nothing loaded, nothing left out.
void setup_text_buffer();

enum class load_result { loaded, cannot_open, cannot_read };

// Opens the file `name` for reading only and fills the windows in turn, each
// until it holds WINDOW_SIZE bytes or the file ends. Never loads more than
// TEXT_CAPACITY bytes; reads at most one byte more, to learn whether the file
// goes on. On cannot_open or cannot_read, `error` holds the system's error
// number and text_length the bytes loaded before the failure.
load_result load_text(const char *name, int &error);

} // namespace pageidx
