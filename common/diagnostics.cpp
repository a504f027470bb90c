#include "common/diagnostics.h"

#include <cstddef>
#include <cstring>

#include "common/shown_text.h"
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

void add(line_buffer &line, const char *piece) {
  add(line, piece, std::strlen(piece));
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

void add(line_buffer &line, const piece &part) {
  if (part.count > 0) {
    for (int i = 0; i < part.count; ++i) {
      add(line, " ", 1);
      add_name(line, part.names[i]);
    }
  } else if (part.is_quoted) {
    add(line, "\"", 1);
    show_text(reinterpret_cast<const unsigned char *>(part.text), part.length,
              put_in_line, &line);
    add(line, "\"", 1);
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

piece as_quoted(const char *text) { return as_quoted(text, std::strlen(text)); }

piece as_quoted(const void *bytes, std::size_t count) {
  piece quoted(static_cast<const char *>(bytes));
  quoted.length = count;
  quoted.is_quoted = true;
  return quoted;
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
