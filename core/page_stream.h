// Scanning a text of any length as a stream: read piece by piece through the
// text memory, its pages found as the pieces come, with nothing kept of a
// piece once it is scanned but the start of a title that runs on into the
// next. It gives the entries that the page scanner gives for a text that
// fits the memory, by the same rules, over the first WHOLE_CAPACITY bytes
// and with no limit on their number.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pageidx {

// The bytes of the text memory a piece may take; text_memory_size() unless
// a test makes pieces smaller, so that titles cross them. At least
// 2 * TITLE_FIELD_SIZE.
extern std::uint32_t stream_capacity;

// The bytes searched for a 0x1A byte at a time, ahead of the form feeds:
// few enough to be still in the processor's cache when the form feeds are
// searched in them, enough for the search's own cost to be spread over
// several pages.
inline constexpr std::uint32_t END_SEARCH_SPAN = 16384;

// The entries the stream has given.
extern std::uint32_t stream_entries;

// Whether the text went on past WHOLE_CAPACITY bytes with no 0x1A byte
// before them to end the scan: those bytes are left out. Known once
// next_stream_entry has returned 0.
extern bool stream_cut;

// Puts the stream at the start of the text open for reading in `handle`,
// nothing read yet.
void start_stream(int handle);

// Puts the stream at the start of a text that load_text_from has loaded
// from `handle`: its first text_length bytes in the text memory, and
// text_next_byte after them when the text goes on; the rest is read from
// `handle`. No byte is read twice, so a pipe serves as well as a file.
void start_loaded_stream(int handle);

// Reads the first piece of the text after start_stream, so that a text that
// cannot be read at all (a folder, on some systems) is known before anything
// is written. Returns 1, or -1 when the read fails (system_error() gives the
// reason).
int read_stream_start();

// Finds the next page break before the end of the text. Returns 1 with its
// title in title_field and its offset in text_offset (core/page_scanner.h);
// 0 when there is none, text_offset then being where the scan stopped: the
// first 0x1A byte, or the end of the text; -1 when a read fails
// (system_error() gives the reason).
int next_stream_entry();

// The same for as many page breaks as `room` records hold (at least one):
// puts the record of each, as encode_record gives it, at `records`, one
// after the other, and returns their count; 0 when there are none, with
// text_offset where the scan stopped, as next_stream_entry gives it; -1
// when a read fails, whatever was put before. A text's records come out
// the same whatever `room` is.
long next_stream_records(unsigned char *records, std::size_t room);

} // namespace pageidx
