// Writing the index file: one record per page, closed by the "/end/" record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/index_format.h"

namespace pageidx {

// Scans the first `length` bytes of the text memory and puts the whole index
// into `out`, which holds INDEX_CAPACITY bytes. Returns its size in bytes.
// The end record's offset is where the scan stopped.
std::size_t build_index(std::uint32_t length, unsigned char *out);

// After build_index: the number, from 1, of the first entry whose title is
// the end record's, "/end/" alone, so that every reader of the index stops
// at it; 0 when there is none. The index is written all the same: its bytes
// are what the format says.
extern int end_title_entry;

// Creates the index file `name`, emptying one that exists once this run
// holds it, into file_handle. Until write_index has closed it, a run ended
// by a signal or an interrupt removes it. Returns 1, or 0 (system_error()
// gives the reason).
int create_index(const char *name);

// Writes the index of the loaded text to file_handle and closes it. Returns
// 1, or 0 (system_error() gives the reason); an incomplete index that is a
// regular file is then removed.
int write_index(const char *index_name);

} // namespace pageidx
