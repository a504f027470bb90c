#include "lister/page_names.h"

#include <cstring>

#include "common/diagnostics.h"
#include "common/index_reader.h"
#include "common/shown_text.h"
#include "core/text_loader.h"
#include "core/text_memory.h"
#include "lister/list_files.h"
#include "platform/system.h"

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

// Where `byte` first is in `view` from `from` up to `to`; `to` when it is
// not there.
std::uint32_t view_find(const text_view &view, std::uint32_t from,
                        std::uint32_t to, unsigned char byte) {
  if (view.bytes == nullptr)
    return text_find(from - view.base, to - view.base, byte) + view.base;
  const void *found =
      std::memchr(view.bytes + (from - view.base), byte, to - from);
  return found == nullptr
             ? to
             : static_cast<std::uint32_t>(
                   static_cast<const unsigned char *>(found) - view.bytes) +
                   view.base;
}

void view_copy(const text_view &view, std::uint32_t from, std::size_t count,
               unsigned char *into) {
  if (view.bytes == nullptr)
    text_copy(from - view.base, count, into);
  else
    std::memcpy(into, view.bytes + (from - view.base), count);
}

// The length of the line at `offset`, up to `end` and at most LINE_PIECE
// bytes, with its first bytes in `line`.
std::size_t read_line(const text_view &view, std::uint32_t offset,
                      std::uint32_t end, unsigned char (&line)[LINE_PIECE]) {
  std::size_t count = end - offset < LINE_PIECE ? end - offset : LINE_PIECE;
  view_copy(view, offset, count, line);
  std::size_t length = 0;
  while (length < count && !ends_line(line[length]))
    ++length;
  return length;
}

} // namespace

text_view loaded_view() { return text_view{nullptr, 0, text_length, true}; }

std::uint32_t page_end(const text_view &view, std::uint32_t offset) {
  std::uint32_t held_end = view.base + view.length;
  std::uint32_t end = view_find(view, offset, held_end, FORM_FEED);
  return view_find(view, offset, end, END_OF_TEXT);
}

bool holds_title(const unsigned char *title) {
  // Most titles start with what is no blank, and then within the title.
  if (!is_blank_byte(title[0]))
    return true;
  std::size_t stored = title_length(title);
  for (std::size_t i = 0; i < stored; ++i)
    if (!is_blank_byte(title[i]))
      return true;
  return false;
}

name_search start_name_search(std::uint32_t offset,
                              const unsigned char *title) {
  name_search search;
  search.offset = search.line_start = search.first = offset;
  search.page_zero = title == nullptr;
  search.titled = title != nullptr && holds_title(title);
  return search;
}

int name_in(const text_view &view, name_search &search, page_name &name) {
  name = page_name{};
  unsigned char line[LINE_PIECE];
  std::uint32_t held_end = view.base + view.length;
  if (search.titled) {
    // The whole line the title was cut from, which may run on past a form
    // feed in it, as the title does.
    std::size_t length = read_line(view, search.offset, held_end, line);
    if (!view.complete && length == held_end - search.offset &&
        length < LINE_PIECE)
      return 0;
    name.line_start = name.start = search.offset;
    name.length =
        static_cast<std::uint32_t>(cut_at_character(line, length, NAME_LENGTH));
    name.cut = name.length < length;
    return 1;
  }
  std::uint32_t end = page_end(view, search.first);
  // Whether the page may go on past the bytes held.
  bool open = !view.complete && end == held_end;
  while (search.first < end) {
    // The first bytes of the line, and where it ends.
    std::uint32_t at = search.line_start;
    std::uint32_t line_end = view_find(view, search.first, end, '\n');
    std::uint32_t cr = view_find(view, search.first, line_end, '\r');
    line_end = view_find(view, search.first, cr, 0);
    // Past the blanks at its start, a line holds at most what is kept. A
    // UTF-8 byte-order mark at the start of the text is no part of a name.
    std::uint32_t first = search.first;
    if (first == 0 && line_end >= 3) {
      unsigned char mark[3];
      view_copy(view, 0, 3, mark);
      if (mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF)
        first = 3;
    }
    for (; first < line_end; ++first) {
      unsigned char byte;
      view_copy(view, first, 1, &byte);
      if (!is_blank_byte(byte))
        break;
    }
    search.first = first;
    if (open && line_end == held_end &&
        (first == line_end || held_end - first < LINE_PIECE))
      return 0;
    if (first < line_end) {
      std::size_t whole = read_line(view, first, line_end, line);
      std::size_t length = cut_at_character(line, whole, NAME_LENGTH);
      name.cut = length < whole;
      while (length > 0 && is_blank_byte(line[length - 1]))
        --length;
      name.line_start = at;
      name.start = first;
      name.length = static_cast<std::uint32_t>(length);
      name.from_body = !search.page_zero;
      return 1;
    }
    search.line_start = search.first = line_end + 1;
  }
  if (open)
    return 0;
  return 1;
}

page_name name_of_page(const text_view &view, std::uint32_t offset,
                       const unsigned char *title) {
  name_search search = start_name_search(offset, title);
  page_name name;
  name_in(view, search, name);
  return name;
}

namespace {

// The text read again for the names of a whole index's pages: its handle,
// the text's offset of the text memory's first byte, the bytes held from
// there, and whether the text ends after them (or is left out past
// WHOLE_CAPACITY bytes).
const char *again_name = nullptr;
int again_handle = NO_HANDLE;
std::uint32_t again_base = 0;
std::uint32_t again_held = 0;
bool again_ended = false;

// Keeps the bytes from the text's offset `from` on, which the memory holds
// or which come after it, at the memory's start, and reads more after them
// to fill it. Returns 1, or 0 after reporting a failure to read.
int hold_from(std::uint32_t from) {
  std::uint32_t held_end = again_base + again_held;
  if (from >= held_end) {
    again_base = held_end;
    again_held = 0;
  } else if (from > again_base) {
    // What is kept is the start of a line that a name may be on: a few
    // bytes.
    std::uint32_t keep = held_end - from;
    unsigned char piece[LINE_PIECE];
    for (std::uint32_t done = 0; done < keep;) {
      std::uint32_t count = keep - done < LINE_PIECE ? keep - done : LINE_PIECE;
      text_copy(from - again_base + done, count, piece);
      text_store(done, count, piece);
      done += count;
    }
    again_base = from;
    again_held = keep;
  }
  std::uint32_t size = text_memory_size();
  while (!again_ended && again_held < size) {
    std::uint32_t covered = WHOLE_CAPACITY - again_base - again_held;
    std::size_t count = size - again_held;
    if (count > text_read_size())
      count = text_read_size();
    if (count > covered)
      count = covered;
    long got = count == 0 ? 0 : text_read(again_handle, again_held, count);
    if (got < 0) {
      report_error(again_name, system_error());
      return 0;
    }
    again_ended = got == 0;
    again_held += static_cast<std::uint32_t>(got);
    // Bytes wholly before `from` go as they come.
    if (again_base + again_held <= from && !again_ended) {
      again_base += again_held;
      again_held = 0;
    }
  }
  return 1;
}

} // namespace

int start_names_again(const char *text_name) {
  stop_names_again();
  again_name = text_name;
  again_handle = file_open(text_name);
  if (again_handle == NO_HANDLE) {
    report_error(text_name, system_error());
    return 0;
  }
  again_base = again_held = 0;
  again_ended = false;
  return 1;
}

int name_again(std::uint32_t offset, const unsigned char *title,
               page_name &name, unsigned char (&bytes)[NAME_LENGTH]) {
  // Offsets rise from page to page; one before the bytes held starts the
  // reading over.
  if (offset < again_base && start_names_again(again_name) == 0)
    return 0;
  name_search search = start_name_search(offset, title);
  if (search.first >= again_base + again_held && !again_ended &&
      hold_from(search.first) == 0)
    return 0;
  for (;;) {
    if (search.first > again_base + again_held) {
      report({as_name(again_name), ": the text ends before offset ", offset,
              ", where the page starts: it was not the same when read again"});
      return 0;
    }
    text_view view{nullptr, again_base, again_held, again_ended};
    if (name_in(view, search, name) == 1) {
      if (name.length > 0)
        view_copy(view, name.start, name.length, bytes);
      return 1;
    }
    if (hold_from(search.first) == 0)
      return 0;
  }
}

void stop_names_again() {
  if (again_handle != NO_HANDLE)
    file_close(again_handle);
  again_handle = NO_HANDLE;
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
enum class meeting { none, begins, same, exact, failed };

// How the name of page `number` of `entries` meets the `length` bytes at
// `which`, its bytes copied into `bytes` and its place into `name`. A
// `which` longer than any name (`long_which`) is met by the names that were
// cut from a line as long: each is the whole of `which` that it can hold.
meeting meet(std::size_t number, const char *which, std::size_t length,
             bool long_which, bool ignore_case, page_name &name,
             unsigned char (&bytes)[NAME_LENGTH]) {
  const unsigned char *title = number == 0 ? nullptr : index_record(number);
  if (number != 0 && title == nullptr)
    return meeting::failed;
  if (index_read_whole) {
    // The check has read the text on past the loaded part: it is read
    // again for the names.
    if (name_again(number == 0 ? 0 : record_offset(title), title, name,
                   bytes) == 0)
      return meeting::failed;
  } else {
    name = name_of_page(number == 0 ? 0 : record_offset(title), title);
  }
  if (long_which ? !name.cut : length > name.length)
    return meeting::none;
  std::size_t compared = long_which ? name.length : length;
  if (!index_read_whole)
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
// the index `index_name`, with the first few of them; or only reports a
// failure to read the files again.
void report_matches(const char *which, std::size_t length, bool long_which,
                    bool ignore_case, const char *index_name,
                    const char *text_name, std::size_t entries) {
  if (index_read_whole && start_names_again(text_name) == 0)
    return;
  std::size_t found = 0, listed = 0;
  for (std::size_t number = 0; number <= entries; ++number) {
    page_name name;
    unsigned char bytes[NAME_LENGTH];
    meeting met =
        meet(number, which, length, long_which, ignore_case, name, bytes);
    if (met == meeting::failed) {
      stop_names_again();
      return;
    }
    if (met == meeting::none)
      continue;
    if (++found > LISTED_MATCHES)
      continue;
    listed += put_pieces(
        matches + listed, sizeof matches - listed,
        {found > 1 ? ", " : "", number, " ", as_quoted(bytes, name.length)});
  }
  stop_names_again();
  if (found > LISTED_MATCHES)
    put_pieces(matches + listed, sizeof matches - listed,
               {", and ", found - LISTED_MATCHES, " more"});
  report({as_name(index_name), ": more than one title begins with ",
          as_quoted(which), ": ", matches});
}

} // namespace

long find_page(const char *which, bool ignore_case, const char *index_name,
               const char *text_name, std::size_t entries) {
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
  if (index_read_whole && start_names_again(text_name) == 0)
    return -1;
  for (std::size_t number = 0; number <= entries; ++number) {
    page_name name;
    unsigned char bytes[NAME_LENGTH];
    meeting met =
        meet(number, which, length, long_which, ignore_case, name, bytes);
    if (met == meeting::failed) {
      stop_names_again();
      return -1;
    }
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
  stop_names_again();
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
    report_matches(which, length, long_which, ignore_case, index_name,
                   text_name, entries);
  return -1;
}

} // namespace pageidx
