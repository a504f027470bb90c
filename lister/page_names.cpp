#include "lister/page_names.h"

#include <cstring>

#include "common/diagnostics.h"
#include "common/index_reader.h"
#include "common/shown_text.h"
#include "core/text_loader.h"
#include "core/text_memory.h"
#include "lister/list_files.h"

namespace pageidx {

namespace {

// The bytes of the text at hand for one name: a line's first NAME_LENGTH
// bytes and one more, which tells whether the line goes on and where a cut
// falls in a character.
constexpr std::size_t LINE_PIECE = NAME_LENGTH + 1;

bool ends_line(unsigned char byte) {
  return byte == '\r' || byte == '\n' || byte == 0;
}

// How many of the first `length` bytes at `bytes` to keep when at most `most`
// may be kept: all of them when they fit; otherwise `most`, or fewer when a
// UTF-8 character would be cut, so that the name ends before its first byte.
// A byte that is no part of such a character counts as a character itself.
std::size_t cut_at_character(const unsigned char *bytes, std::size_t length,
                             std::size_t most) {
  if (length <= most)
    return length;
  std::size_t cut = most;
  while (cut > 0 && most - cut < 3 && (bytes[cut] & 0xC0) == 0x80)
    --cut;
  if (cut == most || bytes[cut] < 0xC2)
    return most;
  unsigned char lead = bytes[cut];
  std::size_t size = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
  return cut + size > most ? cut : most;
}

// The length of the line at `offset`, up to `end` and at most LINE_PIECE
// bytes, with its first bytes in `line`.
std::size_t read_line(std::uint32_t offset, std::uint32_t end,
                      unsigned char (&line)[LINE_PIECE]) {
  std::size_t count = end - offset < LINE_PIECE ? end - offset : LINE_PIECE;
  text_copy(offset, count, line);
  std::size_t length = 0;
  while (length < count && !ends_line(line[length]))
    ++length;
  return length;
}

} // namespace

std::uint32_t page_end(std::uint32_t offset) {
  std::uint32_t end = text_find(offset, text_length, FORM_FEED);
  return text_find(offset, end, END_OF_TEXT);
}

page_name name_of_page(std::uint32_t offset, const unsigned char *title) {
  page_name name;
  unsigned char line[LINE_PIECE];
  std::size_t stored = title != nullptr ? title_length(title) : 0;
  bool blank = true;
  for (std::size_t i = 0; i < stored && blank; ++i)
    blank = is_blank_byte(title[i]);
  if (!blank) {
    // The whole line the title was cut from, which may run on past a form
    // feed in it, as the title does.
    std::size_t length = read_line(offset, text_length, line);
    name.line_start = name.start = offset;
    name.length =
        static_cast<std::uint32_t>(cut_at_character(line, length, NAME_LENGTH));
    name.cut = name.length < length;
    return name;
  }
  std::uint32_t end = page_end(offset);
  std::uint32_t at = offset;
  while (at < end) {
    // The first bytes of the line at `at`, and where it ends.
    std::uint32_t line_end = text_find(at, end, '\n');
    std::uint32_t cr = text_find(at, line_end, '\r');
    line_end = text_find(at, cr, 0);
    // Past the blanks at its start, a line holds at most what is kept. A
    // UTF-8 byte-order mark at the start of the text is no part of a name.
    std::uint32_t first = at;
    if (at == 0 && line_end >= 3) {
      unsigned char mark[3];
      text_copy(0, 3, mark);
      if (mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF)
        first = 3;
    }
    for (; first < line_end; ++first) {
      unsigned char byte;
      text_copy(first, 1, &byte);
      if (!is_blank_byte(byte))
        break;
    }
    if (first < line_end) {
      std::size_t whole = read_line(first, line_end, line);
      std::size_t length = cut_at_character(line, whole, NAME_LENGTH);
      name.cut = length < whole;
      while (length > 0 && is_blank_byte(line[length - 1]))
        --length;
      name.line_start = at;
      name.start = first;
      name.length = static_cast<std::uint32_t>(length);
      name.from_body = title != nullptr;
      return name;
    }
    at = line_end + 1;
  }
  return name;
}

namespace {

// The matches of a `which` that names more than one page, as "N \"NAME\""
// after a comma each: the first few, and how many more.
constexpr std::size_t LISTED_MATCHES = 8;
constexpr std::size_t MATCH_SIZE =
    sizeof ", 99999 \"\"" - 1 + shown_size(NAME_LENGTH);
char matches[LISTED_MATCHES * MATCH_SIZE + sizeof ", and 99999 more"];

char folded(unsigned char c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// Whether the `count` bytes at `bytes` are those at `which`: as they are, or
// with `ignore_case`, whatever the case of ASCII letters.
bool same_bytes(const unsigned char *bytes, const char *which,
                std::size_t count, bool ignore_case) {
  if (!ignore_case)
    return std::memcmp(bytes, which, count) == 0;
  for (std::size_t i = 0; i < count; ++i)
    if (folded(bytes[i]) != folded(static_cast<unsigned char>(which[i])))
      return false;
  return true;
}

// How the name of a page meets a `which`.
enum class meeting { none, begins, same, exact };

// How the name of page `number` of `entries` meets the `length` bytes at
// `which`, its bytes copied into `bytes` and its place into `name`. A
// `which` longer than any name (`long_which`) is met by the names that were
// cut from a line as long: each is the whole of `which` that it can hold.
meeting meet(std::size_t number, const char *which, std::size_t length,
             bool long_which, bool ignore_case, page_name &name,
             unsigned char (&bytes)[NAME_LENGTH]) {
  const unsigned char *title =
      number == 0 ? nullptr : record_at(index_bytes, number);
  name = name_of_page(number == 0 ? 0 : record_offset(title), title);
  if (long_which ? !name.cut : length > name.length)
    return meeting::none;
  std::size_t compared = long_which ? name.length : length;
  text_copy(name.start, name.length, bytes);
  if (!same_bytes(bytes, which, compared, ignore_case))
    return meeting::none;
  if (!long_which && length != name.length)
    return meeting::begins;
  return ignore_case && !same_bytes(bytes, which, compared, false)
             ? meeting::same
             : meeting::exact;
}

// Reports that `which` names more than one of the pages up to `entries` of
// the index `index_name`, with the first few of them.
void report_matches(const char *which, std::size_t length, bool long_which,
                    bool ignore_case, const char *index_name,
                    std::size_t entries) {
  std::size_t found = 0, listed = 0;
  for (std::size_t number = 0; number <= entries; ++number) {
    page_name name;
    unsigned char bytes[NAME_LENGTH];
    if (meet(number, which, length, long_which, ignore_case, name, bytes) ==
        meeting::none)
      continue;
    if (++found > LISTED_MATCHES)
      continue;
    listed += put_pieces(
        matches + listed, sizeof matches - listed,
        {found > 1 ? ", " : "", number, " ", as_quoted(bytes, name.length)});
  }
  if (found > LISTED_MATCHES)
    put_pieces(matches + listed, sizeof matches - listed,
               {", and ", found - LISTED_MATCHES, " more"});
  report({as_name(index_name), ": more than one title begins with ",
          as_quoted(which), ": ", matches});
}

} // namespace

long find_page(const char *which, bool ignore_case, const char *index_name,
               std::size_t entries) {
  std::size_t length = std::strlen(which);
  std::size_t digits = 0;
  while (which[digits] >= '0' && which[digits] <= '9')
    ++digits;
  if (length > 0 && digits == length) {
    // Beyond any index's entries, the value no longer matters.
    std::size_t number = 0;
    for (const char *digit = which; *digit != '\0'; ++digit)
      if (number <= entries)
        number = number * 10 + static_cast<std::size_t>(*digit - '0');
    if (number <= entries)
      return static_cast<long>(number);
    report({as_name(index_name), ": no page ", which, "; the index has ",
            entries, entries == 1 ? " page" : " pages"});
    return -1;
  }

  // A name that is `which` itself wins over longer ones that begin with it,
  // so that every name that is not another's twin can be given; with
  // `ignore_case`, one that is `which` byte for byte wins over one that is
  // `which` in other case.
  bool long_which = length > NAME_LENGTH;
  long exact = -1, same = -1, first = -1;
  std::size_t exact_count = 0, same_count = 0, found = 0;
  for (std::size_t number = 0; number <= entries; ++number) {
    page_name name;
    unsigned char bytes[NAME_LENGTH];
    meeting met =
        meet(number, which, length, long_which, ignore_case, name, bytes);
    if (met == meeting::none)
      continue;
    if (found++ == 0)
      first = static_cast<long>(number);
    if (met == meeting::begins)
      continue;
    if (same_count++ == 0)
      same = static_cast<long>(number);
    if (met == meeting::exact && exact_count++ == 0)
      exact = static_cast<long>(number);
  }
  if (exact_count == 1)
    return exact;
  if (same_count == 1)
    return same;
  if (found == 1)
    return first;
  if (found == 0)
    report({as_name(index_name), ": no page's title begins with ",
            as_quoted(which)});
  else
    report_matches(which, length, long_which, ignore_case, index_name, entries);
  return -1;
}

} // namespace pageidx
