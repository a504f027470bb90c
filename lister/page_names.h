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

// The end of the page that starts at `offset` of the loaded text: its next
// form feed or 0x1A byte, or the end of the loaded bytes.
std::uint32_t page_end(std::uint32_t offset);

// The name of the page whose title line starts at `offset` and whose stored
// title field is `title`: when the title holds anything but blanks, its whole
// line, from `offset`; otherwise the first line of the page, up to its end,
// that holds anything but blanks, without the blanks at its ends. For the
// text before the first form feed, page 0, `offset` is 0 and `title` null:
// its name is its first line that holds anything but blanks.
page_name name_of_page(std::uint32_t offset, const unsigned char *title);

// The page of `entries` indexed pages that `which` names, the text being
// loaded: a page number when it is all digits, 0 being the text before the
// first form feed; otherwise the one page whose name (above) is `which`, or
// else the one whose name begins with it. A `which` longer than a name can
// be names the page whose name is cut from a line that begins with it. Returns
// the number, or -1 after reporting, with `index_name`, that there is none or
// more than one. With `ignore_case`, ASCII letters match in either case, and
// a name that is `which` byte for byte wins over one that is `which` in
// other case.
long find_page(const char *which, bool ignore_case, const char *index_name,
               std::size_t entries);

} // namespace pageidx
