// How both programs show a name, a typed argument or a title on standard
// error and in pageidx-list's listing: one rule for all of them. Such text
// may hold any byte, and it often reaches a terminal, so whatever a terminal
// would obey rather than show is escaped, and everything else stays as the
// user typed it.
#pragma once

#include <cstddef>

namespace pageidx {

// Takes each piece of shown text, in order: `length` characters at `text`.
using text_sink = void (*)(void *to, const char *text, std::size_t length);

// Shows the `count` bytes at `bytes`, giving the text to `put` piece by
// piece, with `to`:
// - printable ASCII as it is;
// - a character of the system's own character set as it is (valid UTF-8 on
//   POSIX systems and Windows, the code page's letters on DOS), but for one
//   that a terminal obeys: the C1 controls (U+0080 to U+009F) and the
//   bidirectional embeddings, overrides and isolates (U+202A to U+202E,
//   U+2066 to U+2069);
// - every other byte (a control byte, DEL, what those characters are made
//   of, a byte that is no part of a character) as "\xHH", two upper-case
//   hex digits;
// - a backslash as it is. Only in a text that holds an escape, where a
//   reader needs to tell them apart, are the backslashes in a row that stand
//   before what reads as an escape (an escaped byte, or "x" and two hex
//   digits) each doubled: there an odd number of backslashes before "xHH"
//   always means an escape, and the shown text reads back to its bytes.
//   A text with no escape is shown exactly as typed, backslashes and all,
//   as "C:\build\x64\a.txt" and "\\server\share\x.idx" are.
void show_text(const unsigned char *bytes, std::size_t count, text_sink put,
               void *to);

// How many bytes from the first of the `count` at `bytes` are printable
// ASCII other than a backslash: shown as they are, whatever follows. When
// it is `count`, show_text would give the text back unchanged.
std::size_t plain_length(const unsigned char *bytes, std::size_t count);

// The most characters that `count` bytes can take when shown: four each.
constexpr std::size_t shown_size(std::size_t count) { return 4 * count; }

// show_text into `out`, which has room for shown_size(count) characters and
// a zero byte that ends them. Returns the length of the text.
std::size_t show_text(const unsigned char *bytes, std::size_t count, char *out);

} // namespace pageidx
