// Loading the text to index: its first bytes, unchanged, into one fixed
// buffer of WINDOW_COUNT windows.
#pragma once

#include <cstdint>

#include "common/index_format.h"

namespace pageidx {

// The handle of the file being worked on: the text while load_text runs,
// then the index from its creation to its closing.
extern int file_handle;

// The loaded text is the first text_length bytes of the text memory (see
// core/text_memory.h): byte i there is byte i of the file. Window k is the
// WINDOW_SIZE bytes from k * WINDOW_SIZE.
extern std::uint32_t text_length;
// Whether the file was opened, by the last load_text.
extern bool text_opened;
// Whether the file held more bytes than the buffer takes.
extern bool text_truncated;
// When text_truncated, the file's byte just past the buffer: read to learn
// that the file goes on, and so no longer to be had from a pipe or a FIFO.
extern unsigned char text_next_byte;

// Obtains the memory for the text and empties it: nothing loaded, nothing
// left out. Returns 1, or 0 when the memory cannot be had.
int setup_text_buffer();

// Opens the file `name` for reading only and fills the windows in turn, each
// until it holds WINDOW_SIZE bytes or the file ends. Never loads more than
// TEXT_CAPACITY bytes; reads at most one byte more, to learn whether the file
// goes on. Returns 1, or 0 when the file cannot be opened (text_opened is
// then false) or a read fails (text_length then counts the bytes loaded
// before it); system_error() gives the reason.
int load_text(const char *name);

// Fills the windows as load_text does from `handle`, a file already open for
// reading, and leaves it open where the reading stopped: just past
// text_next_byte when the file goes on, so that a reader that wants the rest
// of the file reads on from there, opening nothing twice. Returns 1, or 0
// when a read fails (text_length then counts the bytes loaded before it).
int load_text_from(int handle);

} // namespace pageidx
