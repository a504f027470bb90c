// The files that a run of pageidx-list works on, for each of its commands:
// the index, read and checked, and with its text, checked to be current,
// each fault reported as a diagnostic in the program's words; and standard
// output, which takes bytes of the text as they are.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/index_reader.h"

namespace pageidx {

// The index as read: a piece of READ_LIMIT bytes of it at a time, the
// whole of any index a default run writes, and the size of the file.
extern unsigned char index_bytes[READ_LIMIT];
extern std::size_t index_size;

// Whether the index open_index found current is a whole one (pageidx
// --whole) that only the text's end could tell: the text has then been read
// to where its scan stopped, and is no longer loaded as far as the page.
extern bool index_read_whole;

// Record `number` (from 1) of the index that open_index has checked: from
// the piece held, or from the next piece read, the file being opened again
// for a record before the piece. The bytes stay until the next call. Null
// after reporting that the file can no longer be read as it was.
const unsigned char *index_record(std::size_t number);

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

// Writes the page of the text `text_name` whose title line starts at
// `offset`, for a whole index: the text is opened again and read up to
// there, and the page written up to its next form feed or 0x1A byte, or to
// the end of the file. Returns 1, or 0 after reporting a failure.
int write_page_again(const char *text_name, std::uint32_t offset);

} // namespace pageidx
