// What the programs say: their fixed messages on standard output, and
// diagnostics on standard error as "PROGRAM: WHAT: REASON", one line each,
// all written by one line writer from the same pieces; and the pieces'
// numbers for text put together elsewhere, such as a listing's lines.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <type_traits>

#include "platform/system.h"

namespace pageidx {

// The name that starts every diagnostic. Each program defines it.
extern const char program_name[];

// The types whose values a line shows as numbers: the integers, but for a
// truth value and a byte of text.
template <typename T>
inline constexpr bool is_number =
    std::is_integral_v<T> && !std::is_same_v<T, bool> &&
    !std::is_same_v<T, char>;

// One piece of a line, on standard output or standard error. The program's
// own words (a plain string) go out as they are, as does text that a
// message gives as it was typed (as_typed). A name the user gave, a typed
// argument or a title may hold any byte, and the streams are often a
// terminal, so such text goes out by the rule of show_text
// (common/shown_text.h). A number carries its own value, and goes out as
// its digits, all of them.
struct piece {
  enum class kind : unsigned char {
    words,
    name,
    quoted,
    shown,
    names,
    number,
  };

  piece(const char *words) : text(words) {}
  template <typename T, typename = std::enable_if_t<is_number<T>>>
  piece(T value) : form(kind::number) {
    static_assert(sizeof(T) <= sizeof(std::size_t),
                  "a wider number would lose digits");
    if constexpr (std::is_signed_v<T>) {
      negative = value < 0;
      number = negative ? 0 - static_cast<std::size_t>(value)
                        : static_cast<std::size_t>(value);
    } else {
      number = static_cast<std::size_t>(value);
    }
  }

  // The words, the name or the text; for a list of names, the names, each
  // to go after a blank.
  union {
    const char *text = nullptr;
    const char *const *names;
  };
  // For quoted or shown text, its length: it need not end with a zero byte.
  // For a list of names, how many there are. For a number, its value.
  union {
    std::size_t length = 0;
    std::size_t number;
  };
  kind form = kind::words;
  // For a number: its sign, the base of its digits (10 or 16, upper-case),
  // and the least number of characters it takes, `fill` before the digits.
  bool negative = false;
  unsigned char base = 10;
  unsigned char width = 0;
  char fill = ' ';
};

// `text` as it was typed, whatever bytes it holds: for the messages that
// show a name so (pageidx's "Indexing the file NAME").
inline piece as_typed(const char *text) { return piece(text); }

// `text` as a name, shown by the rule of show_text; an empty name as "" (two
// double quotes), so that a line shows that it was given.
piece as_name(const char *text);

// Text the user typed, or a title, between double quotes, shown by the
// rule of show_text: `text` up to its zero byte, or the `count` bytes at
// `bytes`.
piece as_quoted(const char *text);
piece as_quoted(const void *bytes, std::size_t count);

// The `count` bytes at `bytes` shown by the rule of show_text, with no
// quotes: a title in a listing.
inline piece as_shown(const void *bytes, std::size_t count) {
  piece shown(static_cast<const char *>(bytes));
  shown.length = count;
  shown.form = piece::kind::shown;
  return shown;
}

// The `count` names at `names`, each shown as as_name shows it, each after
// one blank.
piece as_names(const char *const *names, int count);

// `value` in decimal, with blanks before it to make `width` characters.
inline piece right_aligned(std::size_t value, unsigned width) {
  piece number(value);
  number.width = static_cast<unsigned char>(width);
  return number;
}

// `value` in upper-case hex digits, with zeros before it to make `width`.
inline piece as_hex(std::size_t value, unsigned width) {
  piece number(value);
  number.base = 16;
  number.width = static_cast<unsigned char>(width);
  number.fill = '0';
  return number;
}

// The most characters a number piece whose width is at most that takes:
// every digit of the widest value in the smallest base, and a sign.
inline constexpr std::size_t NUMBER_SIZE = 8 * sizeof(std::size_t) + 1;

// The number piece `number` written at `out`, as a line shows it: its
// digits, with its fill before them up to its width (at most NUMBER_SIZE).
// `out` has room for NUMBER_SIZE characters.
// Returns the end of the number. For text put together in a buffer.
char *put_number(char *out, const piece &number);

// `pieces`, one after the other, on `stream`, STANDARD_OUTPUT or
// STANDARD_ERROR. The line goes out in one write when it fits the line
// buffer (512 bytes). A failure on standard output is kept for
// close_standard_output to report. Returns 1, or 0.
int write_line(int stream, std::initializer_list<piece> pieces);

// write_line on standard output: the programs' messages and listings.
inline int print(std::initializer_list<piece> pieces) {
  return write_line(STANDARD_OUTPUT, pieces);
}

// `pieces`, one after the other, into `out`, which holds `size` bytes (at
// least one), with a zero byte after them; what does not fit is left out.
// Returns their length. For a piece of a line that is put together in
// parts, such as a list of titles.
std::size_t put_pieces(char *out, std::size_t size,
                       std::initializer_list<piece> pieces);

// "PROGRAM: " and then `pieces`, one after the other, as one line.
void report(std::initializer_list<piece> pieces);

// "PROGRAM: WHAT: REASON", the reason being the system's text for `code`.
// `what` is shown as a name: a file name, or the program's own words, which
// hold nothing to escape.
void report_error(const char *what, int code);

// "PROGRAM: warning: " and then `pieces`, as one line: for what a run that
// succeeds has had to leave out.
void warn(std::initializer_list<piece> pieces);

// Keeps the failure of a write to standard output other than a message's,
// `code` being the system's reason, as print keeps its own: the first of
// them is reported once, by close_standard_output, however many writes fail.
void keep_output_failure(int code);

// Checks that every message and every other write reached standard output,
// and closes it. Returns 1, or 0 after reporting the first failure.
int close_standard_output();

} // namespace pageidx
