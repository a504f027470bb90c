// The files that a run of pageidx-list works on, for each of its commands:
// the index, read and checked, and with its text, checked to be current,
// each fault reported as a diagnostic in the program's words; and standard
// output, which takes bytes of the text as they are.
#pragma once

#include <cstddef>

#include "common/index_reader.h"

namespace pageidx {

// The index as read: its first READ_LIMIT bytes, all a check needs, and
// how many of them the file held.
extern unsigned char index_bytes[READ_LIMIT];
extern std::size_t index_size;

// Refuses an index or text that is standard output, to which every command
// writes, before anything is read or written. Reads and checks the index
// `index_name` and, with `text_name`, that it is current: the text is then
// loaded (core/text_loader.h). Then warns when records follow the index's
// end record. Returns the number of entries a reader sees, or -1 after
// reporting what is wrong.
// The text is read once, front to back, so that a pipe or a FIFO gives the
// bytes a file gives. It is closed here, unless `text` is given: a command
// that reads on past the loaded bytes then finds the text's handle there,
// open where the loading stopped, and closes it (NO_HANDLE when the text was
// not opened).
long open_index(const char *index_name, const char *text_name,
                int *text = nullptr);

// Writes `count` bytes of the text file to standard output as they are.
// Returns 1, or 0 with the failure kept for the end of the run to report
// (keep_output_failure).
int write_out(const unsigned char *bytes, std::size_t count);

} // namespace pageidx
