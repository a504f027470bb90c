// Walking the loaded text page by page: each form feed starts a page whose
// first line is its title.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/index_format.h"

namespace pageidx {

// The scan state. scan_position is the position of the next byte to examine
// in the text memory; text_offset the number of bytes passed, so after each
// entry the offset of the title line, and once the scan has ended the
// offset where it stopped. entry_count counts the calls of next_entry, not
// the entries found: the call that returns 0 is counted too, so it reads 61
// once the limit of 60 entries has stopped the scan.
extern std::uint32_t scan_position;
extern std::uint32_t text_offset;
extern int entry_count;
// The current entry's title, zero-filled to the end of the field.
extern unsigned char title_field[TITLE_FIELD_SIZE];

// Puts the scan at the start of the text, its first `length` bytes in the
// text memory, with no entries found and an all-zero title field. The scan
// gives at most `entry_limit` entries.
void start_scan(
    std::uint32_t length,
    std::uint32_t entry_limit = static_cast<std::uint32_t>(MAX_ENTRIES));

// Finds the next page break before the end of the text (its first 0x1A byte,
// or its last byte). Returns 1 with the title in title_field and its offset
// in text_offset, or 0 when there is none or the entry limit has been
// reached.
int next_entry();

// After next_entry has returned 0: whether a page break lies before the end
// of the text that the entry limit left out.
bool pages_left_out();

// After start_scan: whether the text holds a 0x1A byte, which ends the scan
// before the last byte.
bool end_mark_found();

// The bytes of the line at `source` before its CR, LF or NUL, up to `limit`.
std::size_t line_length(const unsigned char *source, std::size_t limit);

// Copies one line from `source` into `destination`, a field of max + 1 bytes:
// up to `max` bytes, stopping before CR, LF or NUL and at `source_end`; then
// zero bytes through destination[max].
void copy_line(const unsigned char *source, const unsigned char *source_end,
               unsigned char *destination, std::size_t max);

} // namespace pageidx
