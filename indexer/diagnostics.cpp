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
}

} // namespace

void report_error(const char *what, int error) {
  begin_line();
  std::fprintf(stderr, "%s: %s: %s\n", program_name, what,
               std::strerror(error));
}

void report(const char *format, ...) {
  begin_line();
  std::fprintf(stderr, "%s: ", program_name);
  std::va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
}

void warn(const char *what, const char *format, ...) {
  begin_line();
  std::fprintf(stderr, "%s: warning: %s: ", program_name, what);
  std::va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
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
