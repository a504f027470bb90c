#include "core/page_scanner.h"

#include <cstring>

#include "core/text_memory.h"

namespace pageidx {

std::uint32_t scan_position = 0;
std::uint32_t text_offset = 0;
int entry_count = 0;
unsigned char title_field[TITLE_FIELD_SIZE] = {};

namespace {

// One past the last byte of the text: a title may run up to here.
std::uint32_t text_end = 0;
// Where the scan ends: the first 0x1A byte, or text_end. A 0x1A inside a
// title is copied into it, and the scan then stops on that same byte.
std::uint32_t scan_end = 0;
// The most entries the scan gives.
std::uint32_t entry_limit = MAX_ENTRIES;

bool ends_line(unsigned char byte) {
  return byte == '\r' || byte == '\n' || byte == '\0';
}

} // namespace

void start_scan(std::uint32_t length, std::uint32_t limit) {
  text_end = length;
  entry_limit = limit;
  scan_end = text_find(0, text_end, END_OF_TEXT);
  scan_position = 0;
  text_offset = 0;
  entry_count = 0;
  std::memset(title_field, 0, sizeof title_field);
}

int next_entry() {
  if (static_cast<std::uint32_t>(entry_count++) >= entry_limit)
    return 0;
  std::uint32_t form_feed = text_find(scan_position, scan_end, FORM_FEED);
  if (form_feed == scan_end) {
    scan_position = scan_end;
    text_offset = scan_position;
    return 0;
  }
  // The page's title line starts just past its form feed. The scan goes on
  // from the first byte of that line, so a form feed within it is found too.
  scan_position = form_feed + 1;
  text_offset = scan_position;
  unsigned char line[TITLE_LENGTH];
  std::size_t available = text_end - scan_position;
  std::size_t count = available < TITLE_LENGTH ? available : TITLE_LENGTH;
  text_copy(scan_position, count, line);
  copy_line(line, line + count, title_field, TITLE_LENGTH);
  return 1;
}

bool pages_left_out() {
  return text_find(scan_position, scan_end, FORM_FEED) != scan_end;
}

bool end_mark_found() { return scan_end != text_end; }

std::size_t line_length(const unsigned char *source, std::size_t limit) {
  // A word in which no byte is below 14 holds no CR, LF or NUL: most of a
  // title goes by a word at a time, and only the word that may end it is
  // looked at byte by byte. (The test finds whether such a byte is there,
  // not where.)
  using word = std::size_t;
  constexpr word ones = ~word(0) / 0xFF;
  constexpr word below = ones * 14;
  constexpr word highs = ones * 0x80;
  auto clean = [&](std::size_t at) {
    word bytes;
    std::memcpy(&bytes, source + at, sizeof bytes);
    return ((bytes - below) & ~bytes & highs) == 0;
  };
  std::size_t length = 0;
  for (; length + sizeof(word) <= limit; length += sizeof(word))
    if (!clean(length))
      break;
  // Fewer bytes than a word left, after clean words: the word that ends at
  // the limit covers them.
  if (length < limit && length >= sizeof(word) &&
      length + sizeof(word) > limit && clean(limit - sizeof(word)))
    return limit;
  while (length < limit && !ends_line(source[length]))
    ++length;
  return length;
}

void copy_line(const unsigned char *source, const unsigned char *source_end,
               unsigned char *destination, std::size_t max) {
  std::size_t available = static_cast<std::size_t>(source_end - source);
  std::size_t length = line_length(source, available < max ? available : max);
  std::memcpy(destination, source, length);
  std::memset(destination + length, 0, max + 1 - length);
}

} // namespace pageidx
