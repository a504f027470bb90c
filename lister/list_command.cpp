#include "lister/list_command.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/command_line.h"
#include "common/diagnostics.h"
#include "common/index_reader.h"
#include "common/shown_text.h"
#include "lister/list_files.h"

namespace pageidx {

namespace {

// Writes `value` at `out` in decimal, right aligned in `width` characters
// with blanks before it. Returns the end.
char *put_decimal(char *out, unsigned long value, std::size_t width) {
  char reversed[24];
  std::size_t count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (; width > count; --width)
    *out++ = ' ';
  while (count > 0)
    *out++ = reversed[--count];
  return out;
}

// Writes `value` at `out` in hex with upper-case digits, at least five of
// them, zeros first. Returns the end.
char *put_hex(char *out, std::uint32_t value) {
  static const char digits[] = "0123456789ABCDEF";
  int shift = 16;
  while (shift < 28 && value >> (shift + 4) != 0)
    shift += 4;
  for (; shift >= 0; shift -= 4)
    *out++ = digits[value >> shift & 0xF];
  return out;
}

char *put_text(char *out, const char *text) {
  while (*text != '\0')
    *out++ = *text++;
  return out;
}

// Puts the title of `record` at `out` as names are shown (common/shown_text.h)
// and returns its end: a title of printable ASCII but the backslash, the
// bulk of titles, as it stands; anything else through show_text. The field
// of a sound index ends with a zero byte, where the walk stops at the
// latest.
char *put_title(char *out, const unsigned char *record) {
  const unsigned char *end = record;
  while (*end >= 0x20 && *end < 0x7F && *end != '\\')
    ++end;
  if (*end != 0)
    return out + show_text(record, title_length(record), out);
  std::size_t length = static_cast<std::size_t>(end - record);
  std::memcpy(out, record, length);
  return out + length;
}

// Prints one line per entry of a sound index, then their number: the
// entry's number in two columns, its offset in six, and in hex in five,
// and its title after a blank when it has one. The lines go out a few at a
// time, as many as the buffer holds.
void list_entries(std::size_t entries) {
  constexpr std::size_t LONGEST_LINE = 32 + shown_size(TITLE_LENGTH);
  char lines[4 * LONGEST_LINE + 1];
  char *end = lines;
  for (std::size_t number = 1; number <= entries; ++number) {
    if (end + LONGEST_LINE > lines + sizeof lines - 1) {
      *end = '\0';
      print("%s", lines);
      end = lines;
    }
    const unsigned char *record = record_at(index_bytes, number);
    std::uint32_t offset = record_offset(record);
    end = put_decimal(end, number, 2);
    *end++ = ' ';
    end = put_decimal(end, offset, 6);
    end = put_text(end, " 0x");
    end = put_hex(end, offset);
    if (record[0] != 0) {
      *end++ = ' ';
      end = put_title(end, record);
    }
    *end++ = '\n';
  }
  if (end + LONGEST_LINE > lines + sizeof lines - 1) {
    *end = '\0';
    print("%s", lines);
    end = lines;
  }
  end = put_decimal(end, entries, 0);
  end = put_text(end, entries == 1 ? " entry\n" : " entries\n");
  *end = '\0';
  print("%s", lines);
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
