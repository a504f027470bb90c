#include "common/diagnostics.h"

#include <cstddef>
#include <cstring>

#include "common/shown_text.h"
#include "platform/system.h"

namespace pageidx {

namespace {

// A line of message text, gathered so that it goes out in one write: two
// programs writing to one terminal then never interleave within a line.
// A line longer than the buffer goes out in pieces. With no stream, the
// text is gathered into the buffer alone, and what does not fit is left
// out.
struct line_buffer {
  line_buffer(int to, char *into, std::size_t room)
      : stream(to), text(into), size(room) {}
  int stream;
  char *text;
  std::size_t size;
  std::size_t length = 0;
  bool failed = false;
};

void flush(line_buffer &line) {
  if (line.length > 0 &&
      write_message(line.stream, line.text, line.length) == 0)
    line.failed = true;
  line.length = 0;
}

// Adds what does not fit the room left, flushing the buffer as it fills.
void add_in_parts(line_buffer &line, const char *piece, std::size_t count) {
  while (count > 0) {
    if (line.length == line.size) {
      if (line.stream < 0)
        return;
      flush(line);
    }
    std::size_t room = line.size - line.length;
    std::size_t part = count < room ? count : room;
    std::memcpy(line.text + line.length, piece, part);
    line.length += part;
    piece += part;
    count -= part;
  }
}

void add(line_buffer &line, const char *piece, std::size_t count) {
  if (count <= line.size - line.length) {
    std::memcpy(line.text + line.length, piece, count);
    line.length += count;
    return;
  }
  add_in_parts(line, piece, count);
}

// The program's own words, mostly a few bytes: copied as they are read,
// up to their zero byte, while the buffer has room. The most common piece,
// copied where it is met rather than in a call.
[[gnu::always_inline]] inline void add(line_buffer &line, const char *piece) {
  char *to = line.text + line.length;
  char *const room_end = line.text + line.size;
  while (*piece != '\0' && to != room_end)
    *to++ = *piece++;
  line.length = static_cast<std::size_t>(to - line.text);
  if (*piece != '\0')
    add_in_parts(line, piece, std::strlen(piece));
}

void put_in_line(void *to, const char *text, std::size_t length) {
  add(*static_cast<line_buffer *>(to), text, length);
}

// A name, shown by the rule of show_text; an empty one as two double
// quotes, so that it is seen to be there.
void add_name(line_buffer &line, const char *name) {
  if (*name == '\0') {
    add(line, "\"\"", 2);
    return;
  }
  show_text(reinterpret_cast<const unsigned char *>(name), std::strlen(name),
            put_in_line, &line);
}

// A number's digits, right aligned in its width, the fill of a width wider
// than any number's digits first. Kept out of line: the words and text
// pieces, most of a line, then cost a call of their own.
[[gnu::noinline]] void add_number(line_buffer &line, const piece &number) {
  piece digits = number;
  for (; digits.width > NUMBER_SIZE; --digits.width)
    add(line, &number.fill, 1);
  char shown[NUMBER_SIZE];
  add(line, shown, static_cast<std::size_t>(put_number(shown, digits) - shown));
}

// Text shown by the rule of show_text; in one copy when it is all plain.
void add_shown(line_buffer &line, const char *text, std::size_t count) {
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
  if (plain_length(bytes, count) == count)
    add(line, text, count);
  else
    show_text(bytes, count, put_in_line, &line);
}

[[gnu::always_inline]] inline void add(line_buffer &line, const piece &part) {
  switch (part.form) {
  case piece::kind::words:
    add(line, part.text);
    break;
  case piece::kind::name:
    add_name(line, part.text);
    break;
  case piece::kind::quoted:
    add(line, "\"", 1);
    add_shown(line, part.text, part.length);
    add(line, "\"", 1);
    break;
  case piece::kind::shown:
    add_shown(line, part.text, part.length);
    break;
  case piece::kind::names:
    for (std::size_t i = 0; i < part.length; ++i) {
      add(line, " ", 1);
      add_name(line, part.names[i]);
    }
    break;
  case piece::kind::number:
    add_number(line, part);
    break;
  }
}

// Set once a message could not be written to standard output, with the
// system's reason.
bool output_failed = false;
int output_error = 0;

// The one line writer: `prefix`, `kind`, then `pieces` and `end`, gathered
// into one line for `stream`. A failure on standard output is kept for
// close_standard_output. Returns 1, or 0.
int write_pieces(int stream, const char *prefix, const char *kind,
                 std::initializer_list<piece> pieces, const char *end) {
  char text[512];
  line_buffer line(stream, text, sizeof text);
  // A listing's lines have no prefix, kind or end: the usual line costs
  // only its pieces.
  if (*prefix != '\0')
    add(line, prefix);
  if (*kind != '\0')
    add(line, kind);
  for (const piece &part : pieces)
    add(line, part);
  if (*end != '\0')
    add(line, end);
  flush(line);
  if (line.failed && stream == STANDARD_OUTPUT && !output_failed) {
    output_failed = true;
    output_error = system_error();
  }
  return line.failed ? 0 : 1;
}

} // namespace

char *put_number(char *out, const piece &number) {
  static const char digits[] = "0123456789ABCDEF";
  // Held apart from the piece, which the digits written might alias. The
  // base as a value, not a constant: one division instruction a digit,
  // where a constant divisor takes a longer multiplication.
  const std::size_t base = number.base;
  std::size_t value = number.number;
  // Every digit of the widest value in the smallest base, and its sign,
  // from the last.
  char shown[NUMBER_SIZE];
  char *const end = shown + sizeof shown;
  char *first = end;
  do {
    std::size_t rest = value / base;
    *--first = digits[value - rest * base];
    value = rest;
  } while (value != 0);
  if (number.negative)
    *--first = '-';
  for (std::size_t count = static_cast<std::size_t>(end - first);
       count < number.width; ++count)
    *out++ = number.fill;
  while (first != end)
    *out++ = *first++;
  return out;
}

int write_line(int stream, std::initializer_list<piece> pieces) {
  return write_pieces(stream, "", "", pieces, "");
}

std::size_t put_pieces(char *out, std::size_t size,
                       std::initializer_list<piece> pieces) {
  line_buffer line(-1, out, size - 1);
  for (const piece &part : pieces)
    add(line, part);
  out[line.length] = '\0';
  return line.length;
}

piece as_name(const char *text) {
  piece name(text);
  name.form = piece::kind::name;
  return name;
}

piece as_quoted(const char *text) { return as_quoted(text, std::strlen(text)); }

piece as_quoted(const void *bytes, std::size_t count) {
  piece quoted(static_cast<const char *>(bytes));
  quoted.length = count;
  quoted.form = piece::kind::quoted;
  return quoted;
}

piece as_names(const char *const *names, int count) {
  piece list("");
  list.names = names;
  list.length = count > 0 ? static_cast<std::size_t>(count) : 0;
  list.form = piece::kind::names;
  return list;
}

void report(std::initializer_list<piece> pieces) {
  write_pieces(STANDARD_ERROR, program_name, ": ", pieces, "\n");
}

void report_error(const char *what, int code) {
  report({as_name(what), ": ", error_text(code)});
}

void warn(std::initializer_list<piece> pieces) {
  write_pieces(STANDARD_ERROR, program_name, ": warning: ", pieces, "\n");
}

void keep_output_failure(int code) {
  if (!output_failed) {
    output_failed = true;
    output_error = code;
  }
}

int close_standard_output() {
  if (!output_failed && file_close(STANDARD_OUTPUT) != 0)
    return 1;
  report_error("standard output",
               output_failed ? output_error : system_error());
  return 0;
}

} // namespace pageidx
