// Building an index in memory: one record per page, closed by the "/end/"
// record. Both programs run it: pageidx to write the index, pageidx-list to
// tell whether an index is still the one its text gives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/index_format.h"

namespace pageidx {

// Scans the first `length` bytes of the text memory and puts the whole index
// into `out`, which holds INDEX_CAPACITY bytes. Returns its size in bytes.
// The end record's offset is where the scan stopped.
std::size_t build_index(std::uint32_t length, unsigned char *out);

// After build_index (or a whole index written from the stream): the number,
// from 1, of the first entry whose title is the end record's, "/end/" alone, so
// that every reader of the index stops at it; 0 when there is none. The index
// is written all the same: its bytes are what the format says.
extern std::uint32_t end_title_entry;

} // namespace pageidx
