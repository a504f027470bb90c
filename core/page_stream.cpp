#include "core/page_stream.h"

#include <cstring>

#include "common/index_format.h"
#include "core/page_scanner.h"
#include "core/text_loader.h"
#include "core/text_memory.h"
#include "platform/system.h"

namespace pageidx {

std::uint32_t stream_capacity = 0;
std::uint32_t stream_entries = 0;
bool stream_cut = false;

namespace {

// The text open for reading.
int stream_handle = NO_HANDLE;
// The text's offset of the memory's first byte, and the bytes the memory
// holds from there.
std::uint32_t base = 0;
std::uint32_t length = 0;
// The next byte to examine.
std::uint32_t position = 0;
// The bytes before `checked` hold no 0x1A byte; once one is found, `mark`
// is its position and no more are looked for. They are looked for a span
// at a time (END_SEARCH_SPAN), and the form feeds only in bytes so looked
// at.
std::uint32_t checked = 0;
bool mark_found = false;
std::uint32_t mark = 0;
// Whether the memory holds the last byte of the text: the file has ended,
// or WHOLE_CAPACITY bytes have been read.
bool at_end = false;
// A byte read before the stream started, to go in after what the memory
// holds (text_next_byte).
bool byte_pending = false;
unsigned char pending_byte = 0;

void start(int handle) {
  if (stream_capacity == 0 || stream_capacity > text_memory_size())
    stream_capacity = text_memory_size();
  stream_handle = handle;
  stream_entries = 0;
  stream_cut = false;
  base = length = position = checked = 0;
  mark_found = false;
  mark = 0;
  at_end = false;
  byte_pending = false;
  text_offset = 0;
  std::memset(title_field, 0, sizeof title_field);
}

// Drops the bytes before `keep_from`, moving those after it (a title's
// start, at most TITLE_FIELD_SIZE bytes) to the start of the memory, and
// reads more after them. Returns 1, or -1 when a read fails.
int refill(std::uint32_t keep_from) {
  std::uint32_t keep = length - keep_from;
  if (keep > 0 && keep_from > 0) {
    unsigned char kept[TITLE_FIELD_SIZE];
    text_copy(keep_from, keep, kept);
    text_store(0, keep, kept);
  }
  base += keep_from;
  length = keep;
  position -= keep_from;
  checked -= keep_from;
  mark -= mark_found ? keep_from : 0;
  if (byte_pending) {
    text_store(length++, 1, &pending_byte);
    byte_pending = false;
  } else {
    std::uint32_t covered = WHOLE_CAPACITY - base - length;
    if (covered == 0) {
      // Read one byte more only to learn whether the text goes on.
      unsigned char next;
      long got = mark_found ? 0 : file_read(stream_handle, &next, 1);
      if (got < 0)
        return -1;
      stream_cut = got > 0;
      at_end = true;
      return 1;
    }
    std::size_t count = stream_capacity - length;
    if (count > text_read_size())
      count = text_read_size();
    if (count > covered)
      count = covered;
    long got = text_read(stream_handle, length, count);
    if (got < 0)
      return -1;
    at_end = got == 0;
    length += static_cast<std::uint32_t>(got);
  }
  return 1;
}

} // namespace

void start_stream(int handle) { start(handle); }

void start_loaded_stream(int handle) {
  start(handle);
  length = text_length;
  at_end = !text_truncated;
  byte_pending = text_truncated;
  pending_byte = text_next_byte;
}

int read_stream_start() { return at_end ? 1 : refill(0); }

int next_stream_entry() {
  for (;;) {
    if (!mark_found && position == checked && checked < length) {
      // The next span is searched for a 0x1A byte before its form feeds are,
      // which then find it in the processor's cache.
      std::uint32_t to = length - checked > END_SEARCH_SPAN
                             ? checked + END_SEARCH_SPAN
                             : length;
      std::uint32_t found = text_find(checked, to, END_OF_TEXT);
      if (found != to) {
        mark_found = true;
        mark = found;
      }
      checked = to;
    }
    std::uint32_t scan_end = mark_found ? mark : checked;
    std::uint32_t form_feed = text_find(position, scan_end, FORM_FEED);
    if (form_feed != scan_end) {
      // The title is whole when its line ends, or runs to TITLE_LENGTH
      // bytes, within the memory, or when the text ends there; else the
      // form feed and what follows it go first into the next piece.
      std::uint32_t title = form_feed + 1;
      std::uint32_t available = length - title;
      std::size_t count = available < TITLE_LENGTH ? available : TITLE_LENGTH;
      unsigned char line[TITLE_LENGTH];
      text_copy(title, count, line);
      std::size_t used = line_length(line, count);
      if (used < count || count == TITLE_LENGTH || at_end) {
        std::memcpy(title_field, line, used);
        std::memset(title_field + used, 0, TITLE_FIELD_SIZE - used);
        position = title;
        text_offset = base + title;
        ++stream_entries;
        return 1;
      }
      position = form_feed;
      if (refill(form_feed) < 0)
        return -1;
      continue;
    }
    position = scan_end;
    if (mark_found || (at_end && checked == length)) {
      // A 0x1A byte found among the last bytes ends the text before
      // anything is left out.
      stream_cut = stream_cut && !mark_found;
      text_offset = base + scan_end;
      return 0;
    }
    if (checked == length && refill(length) < 0)
      return -1;
  }
}

long next_stream_records(unsigned char *records, std::size_t room) {
  std::size_t given = 0;
  while (given < room) {
    int found = next_stream_entry();
    if (found < 0)
      return -1;
    if (found == 0)
      break;
    encode_record(title_field, text_offset, records + given * RECORD_SIZE);
    ++given;
  }
  return static_cast<long>(given);
}

} // namespace pageidx
