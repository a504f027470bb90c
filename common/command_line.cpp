#include "common/command_line.h"

#include <cstddef>
#include <initializer_list>

#include "common/diagnostics.h"
#include "platform/system.h"

namespace pageidx {

namespace {

std::size_t length_of(const char *text) {
  std::size_t length = 0;
  while (text[length] != '\0')
    ++length;
  return length;
}

} // namespace

bool same_text(const char *a, const char *b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

request request_of(int argc, char **argv) {
  if (argc != 2)
    return request::run;
  if (same_text(argv[1], "--help"))
    return request::help;
  if (same_text(argv[1], "--version"))
    return request::version;
  return request::run;
}

void print_version(const char *version) {
  // "NAME VERSION", gathered first so that the line goes out in one write.
  char line[64];
  std::size_t length = 0;
  for (const char *from : {program_name, " ", version})
    for (; *from != '\0' && length + 2 < sizeof line; ++from)
      line[length++] = *from;
  line[length++] = '\n';
  line[length] = '\0';
  print(line);
}

int show_usage(int stream, const char *usage) {
  if (stream == STANDARD_OUTPUT)
    print("%s", usage);
  else
    write_message(stream, usage, length_of(usage));
  return STATUS_USAGE;
}

int check_extra_arguments(int argc, char **argv, int taken, extra_rule rule) {
  int extra = argc - 1 - taken;
  if (extra <= 0)
    return 0;
  piece names = as_names(argv + 1 + taken, extra);
  if (rule == extra_rule::warn)
    warn({extra == 1 ? "ignoring an extra argument:"
                     : "ignoring extra arguments:",
          names});
  else
    report({extra == 1 ? "an extra argument:" : "extra arguments:", names});
  return extra;
}

int finish(int status) {
  return close_standard_output() == 0 ? STATUS_FAILED : status;
}

} // namespace pageidx
