// The files that a run of pageidx-list works on, for each of its commands:
// the index, read and checked, and with its text, checked to be current,
// each fault reported as a diagnostic in the program's words; the text, left
// open for the command that reads on; and standard output, which takes
// bytes of the text as they are.
#pragma once

#include <cstddef>

#include "common/index_reader.h"

namespace pageidx {

// The index as read: its first READ_LIMIT bytes, all a check needs, and
// how many of them the file held.
extern unsigned char index_bytes[READ_LIMIT];
extern std::size_t index_size;

// The text, open from the check against it until the command is done with
// it: read once, front to back, so that a pipe or a FIFO gives the bytes a
// file gives. NO_HANDLE when it is not open.
extern int text_file;

// Closes the text, if it is open.
void close_text();

// Refuses an index or text that is standard output, to which every command
// writes, before anything is read or written. Reads and checks the index
// `index_name` and, with `text_name`, that it is current: the text is then
// loaded (core/text_loader.h) and stays open in text_file where the loading
// stopped. Then warns when records follow the index's end record. Returns the
// number of entries a reader sees, or -1 after reporting what is wrong.
long open_index(const char *index_name, const char *text_name);

// Writes `count` bytes of the text file to standard output as they are.
// Returns 1, or 0 with the failure kept for the end of the run to report
// (keep_output_failure).
int write_out(const unsigned char *bytes, std::size_t count);

} // namespace pageidx
