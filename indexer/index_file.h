// Writing the index file that build_index makes of the loaded text.
#pragma once

namespace pageidx {

// Creates the index file `name`, emptying one that exists once this run
// holds it, into file_handle. Until write_index has closed it, a run ended
// by a signal or an interrupt removes it. Returns 1, or 0 (system_error()
// gives the reason).
int create_index(const char *name);

// Writes the index of the loaded text to file_handle and closes it. Returns
// 1, or 0 (system_error() gives the reason); an incomplete index that is a
// regular file is then removed.
int write_index(const char *index_name);

// Writes the whole index of the text that the stream (core/page_stream.h)
// has been started on to file_handle, its records as the stream finds
// them, and closes the index. Returns 1; 0 when the index cannot be written, or -1 when the
// text cannot be read (system_error() gives the reason), the incomplete
// index then being removed as by write_index.
int write_whole_index(const char *index_name);

} // namespace pageidx
