// The names that the pages of a loaded text go by, besides their numbers:
// the line that holds each page's title, whole, not only the bytes that the
// index stores; and, for a page whose stored title is empty or only blanks,
// as most pages are that put their form feed on a line of its own, the
// page's first line that is not blank, as the page directories of editors
// name a page. The text before the first form feed is page 0.
//
// Everything here reads the text memory as the loader left it (see
// core/text_loader.h), so it works wherever the text is held.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pageidx {

// The most bytes of a line that a name holds. A longer line is cut at a
// character's start at or before this many bytes.
inline constexpr std::size_t NAME_LENGTH = 100;

// Where a page's name stands in the text: `length` bytes from `start`, on
// the line that starts at `line_start` (lines end at CR, LF or NUL, as a
// title does). `from_body` when the name is not the page's title line but
// a line of its body, the title being blank; `length` is 0 when the page
// has no name, such as a page with nothing but blanks.
struct page_name {
  std::uint32_t line_start = 0;
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  bool from_body = false;
  // Whether the line goes on past the name, which NAME_LENGTH has cut.
  bool cut = false;
};

// Whether a byte is blank for a name: a space, or a control byte (a TAB, a
// form feed, a CR, ...), which no one types as part of a name.
inline bool is_blank_byte(unsigned char byte) {
  return byte <= 0x20 || byte == 0x7F;
}

// Whether a stored title field holds more than blanks: its page's name is
// then the line the title was cut from, never a line of its body.
bool holds_title(const unsigned char *title);

// Bytes of the text that names are found in: `length` bytes from the text's
// offset `base`, held in the text memory from its position 0 when `bytes` is
// null, or else at `bytes`. `complete` when the text ends where they do, or
// is taken to (the loaded text); otherwise more follows that is not held.
struct text_view {
  const unsigned char *bytes = nullptr;
  std::uint32_t base = 0;
  std::uint32_t length = 0;
  bool complete = true;
};

// The loaded text, as the loader left it.
text_view loaded_view();

// The end of the page that starts at `offset` of the text in `view`: its next
// form feed or 0x1A byte, or the end of the bytes held.
std::uint32_t page_end(const text_view &view, std::uint32_t offset);
inline std::uint32_t page_end(std::uint32_t offset) {
  return page_end(loaded_view(), offset);
}

// A search for a page's name, which may go on over several views as the
// text is read (name_in): for the page whose title line starts at `offset`
// and whose stored title field is `title` (null for page 0, at 0).
struct name_search {
  std::uint32_t offset = 0;
  // The title holds more than blanks, or there is none (page 0).
  bool titled = false;
  bool page_zero = false;
  // The line being looked at, and the first of its bytes not yet known to
  // be blank.
  std::uint32_t line_start = 0;
  std::uint32_t first = 0;
};
name_search start_name_search(std::uint32_t offset, const unsigned char *title);

// Goes on with `search` in `view`, which holds the text from search.first
// on. Returns 1 with the name in `name`; or 0 when it needs bytes past those
// held: `search` then goes on from search.first, in a view that holds the
// text from there on.
int name_in(const text_view &view, name_search &search, page_name &name);

// The name of the page whose title line starts at `offset` and whose stored
// title field is `title`: when the title holds anything but blanks, its whole
// line, from `offset`; otherwise the first line of the page, up to its end,
// that holds anything but blanks, without the blanks at its ends. For the
// text before the first form feed, page 0, `offset` is 0 and `title` null:
// its name is its first line that holds anything but blanks. Found in the
// whole of `view`, or in the loaded text.
page_name name_of_page(const text_view &view, std::uint32_t offset,
                       const unsigned char *title);
inline page_name name_of_page(std::uint32_t offset,
                              const unsigned char *title) {
  return name_of_page(loaded_view(), offset, title);
}

// The names of a whole index's pages, which the loaded text does not hold:
// the text `text_name` read again from its start through the text memory,
// the pages taken in rising order of their offsets. Returns 1, or 0 after
// reporting why the text cannot be opened.
int start_names_again(const char *text_name);

// The name of the page at `offset` with the title field `title` (as
// name_of_page), the pages since start_names_again being taken in rising
// order of offset, with its bytes in `bytes`. Returns 1, or 0 after
// reporting a failure to read the text.
int name_again(std::uint32_t offset, const unsigned char *title,
               page_name &name, unsigned char (&bytes)[NAME_LENGTH]);

// Closes the text that start_names_again opened, if it is open.
void stop_names_again();

// The page of `entries` indexed pages that `which` names, the text being
// loaded, or for a whole index read on past the loaded part, read again from
// `text_name`: a page number when it is all digits, 0 being the text before the
// first form feed; otherwise the one page whose name (above) is `which`, or
// else the one whose name begins with it. A `which` longer than a name can
// be names the page whose name is cut from a line that begins with it. Returns
// the number, or -1 after reporting, with `index_name`, that there is none or
// more than one. With `ignore_case`, ASCII letters match in either case, and
// a name that is `which` byte for byte wins over one that is `which` in
// other case.
long find_page(const char *which, bool ignore_case, const char *index_name,
               const char *text_name, std::size_t entries);

} // namespace pageidx
