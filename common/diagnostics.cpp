#include "common/diagnostics.h"

#include <cstddef>
#include <cstring>

#include "platform/system.h"

namespace pageidx {

namespace {

// A line of message text, gathered so that it goes out in one write: two
// programs writing to one terminal then never interleave within a line.
// A line longer than the buffer goes out in pieces.
struct line_buffer {
  explicit line_buffer(int to) : stream(to) {}
  int stream;
  std::size_t length = 0;
  bool failed = false;
  char text[512];
};

void flush(line_buffer &line) {
  if (line.length > 0 &&
      write_message(line.stream, line.text, line.length) == 0)
    line.failed = true;
  line.length = 0;
}

void add(line_buffer &line, const char *piece, std::size_t count) {
  while (count > 0) {
    if (line.length == sizeof line.text)
      flush(line);
    std::size_t room = sizeof line.text - line.length;
    std::size_t part = count < room ? count : room;
    std::memcpy(line.text + line.length, piece, part);
    line.length += part;
    piece += part;
    count -= part;
  }
}

std::size_t length_of(const char *text) {
  std::size_t length = 0;
  while (text[length] != '\0')
    ++length;
  return length;
}

void add(line_buffer &line, const char *piece) {
  add(line, piece, length_of(piece));
}

// The length of the UTF-8 character that starts at `text` when it is a
// valid one of two to four bytes, and not a C1 control (U+0080 to U+009F),
// which a terminal would obey; otherwise 0. Reads no further than the first
// byte that does not fit, so never past the terminating zero.
std::size_t utf8_length(const unsigned char *text) {
  unsigned char lead = text[0];
  // The range of the second byte, narrower after some leads: no C1
  // control, no overlong form, no UTF-16 surrogate, nothing above U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  std::size_t length;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    if (lead == 0xC2)
      low = 0xA0;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0)
      low = 0xA0;
    else if (lead == 0xED)
      high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0)
      low = 0x90;
    else if (lead == 0xF4)
      high = 0x8F;
  } else {
    return 0;
  }
  if (text[1] < low || text[1] > high)
    return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (text[i] < 0x80 || text[i] > 0xBF)
      return 0;
  return length;
}

// How many bytes from `text` are shown as they are: 1 for printable ASCII,
// a backslash included; the character's length for a valid UTF-8 one; 0
// for a byte to escape.
std::size_t shown_as_is(const unsigned char *text) {
  if (*text >= 0x20 && *text <= 0x7E)
    return 1;
  return *text >= 0x80 ? utf8_length(text) : 0;
}

void add_name(line_buffer &line, const char *name) {
  static const char digits[] = "0123456789ABCDEF";
  const auto *text = reinterpret_cast<const unsigned char *>(name);
  while (*text != 0) {
    // Printable ASCII, the bulk of most names, goes in one piece.
    std::size_t plain = 0;
    while (text[plain] >= 0x20 && text[plain] <= 0x7E && text[plain] != '\\')
      ++plain;
    if (plain > 0) {
      add(line, reinterpret_cast<const char *>(text), plain);
      text += plain;
      continue;
    }
    if (*text == '\\') {
      // Doubled only where a reader could take it for the start of an
      // escape: before "x", before a backslash, before an escaped byte.
      unsigned char next = text[1];
      bool doubled = next == 'x' || next == '\\' ||
                     (next != 0 && shown_as_is(text + 1) == 0);
      add(line, "\\\\", doubled ? 2 : 1);
      ++text;
      continue;
    }
    std::size_t count = shown_as_is(text);
    if (count > 0) {
      add(line, reinterpret_cast<const char *>(text), count);
      text += count;
      continue;
    }
    char escape[4] = {'\\', 'x', digits[*text >> 4], digits[*text & 0x0F]};
    add(line, escape, sizeof escape);
    ++text;
  }
}

void add(line_buffer &line, const piece &part) {
  if (part.count > 0) {
    for (int i = 0; i < part.count; ++i) {
      add(line, " ", 1);
      add_name(line, part.names[i]);
    }
  } else if (part.is_name) {
    add_name(line, part.text);
  } else {
    add(line, part.text);
  }
}

// Set once a message could not be written to standard output, with the
// system's reason.
bool output_failed = false;
int output_error = 0;

void write_diagnostic(const char *kind, std::initializer_list<piece> pieces) {
  line_buffer line(STANDARD_ERROR);
  add(line, program_name);
  add(line, kind);
  for (const piece &part : pieces)
    add(line, part);
  add(line, "\n", 1);
  flush(line);
}

} // namespace

int print(const char *format, const char *text) {
  line_buffer line(STANDARD_OUTPUT);
  // The formats are the program's own, each with at most one "%s".
  const char *mark = format;
  while (*mark != '\0' && !(mark[0] == '%' && mark[1] == 's'))
    ++mark;
  if (text == nullptr || *mark == '\0') {
    add(line, format);
  } else {
    add(line, format, static_cast<std::size_t>(mark - format));
    add(line, text);
    add(line, mark + 2);
  }
  flush(line);
  if (line.failed && !output_failed) {
    output_failed = true;
    output_error = system_error();
  }
  return line.failed ? 0 : 1;
}

piece as_name(const char *text) {
  piece name(text);
  name.is_name = true;
  return name;
}

piece as_names(const char *const *names, int count) {
  piece list("");
  list.names = names;
  list.count = count;
  return list;
}

void report(std::initializer_list<piece> pieces) {
  write_diagnostic(": ", pieces);
}

void report_error(const char *what, int code) {
  report({as_name(what), ": ", error_text(code)});
}

void warn(std::initializer_list<piece> pieces) {
  write_diagnostic(": warning: ", pieces);
}

const char *decimal(unsigned long value, char (&buffer)[24]) {
  char digits[24];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (std::size_t i = 0; i < count; ++i)
    buffer[i] = digits[count - 1 - i];
  buffer[count] = '\0';
  return buffer;
}

int close_standard_output() {
  if (!output_failed && file_close(STANDARD_OUTPUT) != 0)
    return 1;
  report_error("standard output",
               output_failed ? output_error : system_error());
  return 0;
}

} // namespace pageidx
