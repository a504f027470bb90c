// Writing the index file that build_index makes of the loaded text.
#pragma once

#include <cstddef>

namespace pageidx {

// Why create_index did not leave the index ready to be written.
enum class index_refusal {
  none,
  failed,          // the system refused a call: system_error() says why
  same_as_text,    // the file is the text, by another name or a link
  standard_stream, // the file is one of the run's standard streams
  terminal,        // a terminal, a console or a serial port
  not_an_index,    // a file that holds something other than a page index
};

struct index_opening {
  index_refusal refusal = index_refusal::none;
  // For standard_stream: STANDARD_INPUT, STANDARD_OUTPUT or STANDARD_ERROR.
  int stream = -1;
};

// Opens the index file `name` into file_handle, creating it when missing,
// and makes it ready for write_index. A regular file is held for this run
// alone first (`waiting` is called with the name when that means waiting
// for another program), then judged, and emptied only when it is empty
// already or a page index: any other file is left byte for byte as it was.
// A regular file that `text_name`, when given, leads to as well is refused
// before it is held: that is asked of the names only for a regular file, so
// that a pipe or a device named as the index is opened once, by the run.
// Until write_index has closed it, a run ended by a signal or an interrupt
// removes the emptied file. On every refusal the file is closed again and
// file_handle is NO_HANDLE.
index_opening create_index(const char *name, void (*waiting)(const char *name),
                           const char *text_name = nullptr);

// Whether the regular file open as `handle`, read from its start, holds a
// page index, as the reader's own check judges one, of any length: 1 when
// it does or is empty, 0 when not, -1 when a read fails (system_error()
// says why). Reads it in pieces of judged_piece_records() records, through
// the record buffer (core/text_memory.h), however long it is.
int holds_page_index(int handle);
std::size_t judged_piece_records();

// What became of write_index.
enum class index_written {
  whole,   // every byte written, read back as written, and the file closed
  failed,  // a write or the close failed: system_error() says why
  changed, // what was read back is not what was written
  // write_whole_index: the text could not be read on: system_error() says
  // why.
  text_unread,
};

// Writes the index of the loaded text to file_handle, reads a regular file
// back to compare, and closes it. On a failure the incomplete index that
// create_index emptied is removed while it is still held; an index that
// reads back otherwise than written is another program's work too, and is
// left to it.
index_written write_index(const char *index_name);

// Writes the whole index of the text that the stream (core/page_stream.h)
// has been started on to file_handle, its records as the stream finds them,
// as write_index does: a regular file is read back, in pieces, against the
// length and a 64-bit digest of what was written, and an incomplete index
// removed, when the text cannot be read on too.
index_written write_whole_index(const char *index_name);

} // namespace pageidx
