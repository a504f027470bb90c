#include "lister/list_command.h"

#include <cstddef>
#include <cstdint>

#include "common/command_line.h"
#include "common/diagnostics.h"
#include "common/index_reader.h"
#include "common/shown_text.h"
#include "lister/list_files.h"

namespace pageidx {

namespace {

// Writes `value` at `out` in `base` (10 or 16, upper-case digits), right
// aligned in `width` characters with `fill` before it. Returns the end.
char *put_number(char *out, unsigned long value, unsigned base,
                 std::size_t width, char fill) {
  static const char digits[] = "0123456789ABCDEF";
  char reversed[24];
  std::size_t count = 0;
  do {
    reversed[count++] = digits[value % base];
    value /= base;
  } while (value != 0);
  for (std::size_t i = count; i < width; ++i)
    *out++ = fill;
  while (count > 0)
    *out++ = reversed[--count];
  return out;
}

char *put_text(char *out, const char *text) {
  while (*text != '\0')
    *out++ = *text++;
  return out;
}

// Prints one line per entry of a sound index, then their number: the
// entry's number in two columns, its offset in six, and in hex in five.
void list_entries(std::size_t entries) {
  char line[32 + shown_size(TITLE_LENGTH) + 1];
  for (std::size_t number = 1; number <= entries; ++number) {
    const unsigned char *record = record_at(index_bytes, number);
    std::uint32_t offset = record_offset(record);
    char *end = put_number(line, number, 10, 2, ' ');
    *end++ = ' ';
    end = put_number(end, offset, 10, 6, ' ');
    end = put_text(end, " 0x");
    end = put_number(end, offset, 16, 5, '0');
    std::size_t length = title_length(record);
    if (length > 0) {
      *end++ = ' ';
      end += show_text(record, length, end);
    }
    *end++ = '\n';
    *end = '\0';
    print("%s", line);
  }
  char *end = put_number(line, entries, 10, 0, ' ');
  end = put_text(end, entries == 1 ? " entry\n" : " entries\n");
  *end = '\0';
  print("%s", line);
}

} // namespace

int list_command(const char *index_name, const char *text_name) {
  long entries = open_index(index_name, text_name);
  if (entries < 0)
    return STATUS_FAILED;
  list_entries(static_cast<std::size_t>(entries));
  return STATUS_OK;
}

} // namespace pageidx
