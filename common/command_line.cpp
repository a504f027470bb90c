#include "common/command_line.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "common/diagnostics.h"
#include "platform/system.h"

namespace pageidx {

request request_of(int argc, char **argv) {
  if (argc != 2)
    return request::run;
  if (std::strcmp(argv[1], "--help") == 0)
    return request::help;
  if (std::strcmp(argv[1], "--version") == 0)
    return request::version;
  return request::run;
}

void print_version(const char *version) {
  print({program_name, " ", version, "\n"});
}

int show_usage(int stream, const char *usage) {
  write_line(stream, {usage});
  return STATUS_USAGE;
}

int check_extra_arguments(int argc, char **argv, int taken, extra_rule rule) {
  int extra = argc - 1 - taken;
  if (extra <= 0)
    return 0;
  // The error's words are the warning's without "ignoring ".
  const char *words =
      extra == 1 ? "ignoring an extra argument:" : "ignoring extra arguments:";
  void (*say)(std::initializer_list<piece>) = warn;
  if (rule == extra_rule::refuse) {
    words += sizeof "ignoring " - 1;
    say = report;
  }
  say({words, as_names(argv + 1 + taken, extra)});
  return extra;
}

int finish(int status) {
  return close_standard_output() == 0 ? STATUS_FAILED : status;
}

} // namespace pageidx
