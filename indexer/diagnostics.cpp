#include "indexer/diagnostics.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace pageidx {

const char *program_name = "pageidx";

namespace {

bool output_closed = false;

// Standard output goes first, so that when both streams reach one file or
// terminal the lines stand in the order they were made.
void begin_line() {
  if (!output_closed)
    std::fflush(stdout);
  // Unbuffered, standard error would take a system call, and a copy, for
  // every piece of a line; buffered until end_line, a line goes out whole.
  static char buffer[BUFSIZ];
  static bool buffered = false;
  if (!buffered) {
    std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
    buffered = true;
  }
}

void end_line() { std::fflush(stderr); }

} // namespace

void report_error(const char *what, int error) {
  begin_line();
  std::fprintf(stderr, "%s: %s: %s\n", program_name, what,
               std::strerror(error));
  end_line();
}

void report(const char *format, ...) {
  begin_line();
  std::fprintf(stderr, "%s: ", program_name);
  std::va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
  end_line();
}

void warn(const char *what, const char *format, ...) {
  begin_line();
  // The fixed parts need no formatting.
  std::fputs(program_name, stderr);
  std::fputs(": warning: ", stderr);
  std::fputs(what, stderr);
  std::fputs(": ", stderr);
  std::va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
  end_line();
}

int close_standard_output() {
  errno = 0;
  bool failed = std::fflush(stdout) != 0 || std::ferror(stdout);
  int error = errno;
  if (std::fclose(stdout) != 0 && !failed) {
    failed = true;
    error = errno;
  }
  output_closed = true;
  if (!failed)
    return 1;
  if (error != 0)
    report_error("standard output", error);
  else
    report("standard output: write error");
  return 0;
}

} // namespace pageidx
