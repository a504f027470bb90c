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

// Set once a message could not be written to standard output, with the
// system's reason.
bool output_failed = false;
int output_error = 0;

void write_diagnostic(const char *kind,
                      std::initializer_list<const char *> pieces) {
  line_buffer line(STANDARD_ERROR);
  add(line, program_name);
  add(line, kind);
  for (const char *piece : pieces)
    add(line, piece);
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

void report(std::initializer_list<const char *> pieces) {
  write_diagnostic(": ", pieces);
}

void report_error(const char *what, int code) {
  report({what, ": ", error_text(code)});
}

void warn(std::initializer_list<const char *> pieces) {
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
