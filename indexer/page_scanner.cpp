#include "indexer/page_scanner.h"

#include <cstring>

namespace pageidx {

const unsigned char *scan_position = nullptr;
std::uint32_t text_offset = 0;
int entry_count = 0;
unsigned char title_field[TITLE_FIELD_SIZE] = {};

namespace {

const unsigned char *text_start = nullptr;
// One past the last loaded byte: a title may run up to here.
const unsigned char *text_end = nullptr;
// Where the scan ends: the first 0x1A byte, or text_end. A 0x1A inside a
// title is copied into it, and the scan then stops on that same byte.
const unsigned char *scan_end = nullptr;

const unsigned char *find(const unsigned char *from, const unsigned char *to,
                          unsigned char byte) {
  if (from == to)
    return nullptr;
  return static_cast<const unsigned char *>(
      std::memchr(from, byte, static_cast<std::size_t>(to - from)));
}

bool ends_line(unsigned char byte) {
  return byte == '\r' || byte == '\n' || byte == '\0';
}

} // namespace

void start_scan(const unsigned char *text, std::size_t length) {
  text_start = text;
  text_end = text + length;
  const unsigned char *stop = find(text, text_end, END_OF_TEXT);
  scan_end = stop != nullptr ? stop : text_end;
  scan_position = text;
  text_offset = 0;
  entry_count = 0;
  std::memset(title_field, 0, sizeof title_field);
}

int next_entry() {
  if (entry_count++ >= MAX_ENTRIES)
    return 0;
  const unsigned char *form_feed = find(scan_position, scan_end, FORM_FEED);
  if (form_feed == nullptr) {
    scan_position = scan_end;
    text_offset = static_cast<std::uint32_t>(scan_position - text_start);
    return 0;
  }
  // The page's title line starts just past its form feed. The scan goes on
  // from the first byte of that line, so a form feed within it is found too.
  scan_position = form_feed + 1;
  text_offset = static_cast<std::uint32_t>(scan_position - text_start);
  copy_line(scan_position, text_end, title_field, TITLE_LENGTH);
  return 1;
}

bool pages_left_out() {
  return scan_position != scan_end &&
         find(scan_position, scan_end, FORM_FEED) != nullptr;
}

void copy_line(const unsigned char *source, const unsigned char *source_end,
               unsigned char *destination, std::size_t max) {
  // Find the end first, then copy: one bound per byte rather than two.
  std::size_t available = static_cast<std::size_t>(source_end - source);
  std::size_t limit = available < max ? available : max;
  std::size_t length = 0;
  while (length < limit && !ends_line(source[length]))
    ++length;
  std::memcpy(destination, source, length);
  std::memset(destination + length, 0, max + 1 - length);
}

} // namespace pageidx
