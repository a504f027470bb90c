/*
 * Sorts a command line into options, operands and errors, and turns the outcome into messages and
 * an exit status. One option_walk carries the state from call to call: next_argument takes an
 * argument from it and hands an option to long_option or short_option, which may take the
 * following argument as its value. A group of short options stays in the walk between calls, so
 * one argument can give several results. Option errors are reported before the call returns.
 * finish comes last, since it closes standard output.
 */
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
  // The program's own name does not count: argc 4 with taken 1 leaves 2, named from argv[2] on.
  // Fewer arguments than taken gives a negative number, which passes as none.
  int extra = argc - 1 - taken;
  if (extra <= 0)
    return 0;
  // The error's words are the warning's without "ignoring ".
  const char *words =
      extra == 1 ? "ignoring an extra argument:" : "ignoring extra arguments:";
  void (*say)(std::initializer_list<piece>) = warn;
  if (rule == extra_rule::refuse) {
    // sizeof counts the closing zero byte, so this steps over the nine characters before "an
    // extra" or "extra".
    words += sizeof "ignoring " - 1;
    say = report;
  }
  say({words, as_names(argv + 1 + taken, extra)});
  return extra;
}

namespace {

char folded(char c, bool any_case) {
  return any_case && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a')
                                          : c;
}

// Whether the `length` characters at `typed` begin `name`.
bool begins(const char *name, const char *typed, std::size_t length,
            bool any_case) {
  // The test for the name's end comes first, so a name shorter than the typed text is never read
  // past its zero byte.
  for (std::size_t i = 0; i < length; ++i)
    if (name[i] == '\0' ||
        folded(name[i], any_case) != folded(typed[i], any_case))
      return false;
  return true;
}

int option_error(const option_walk &walk, std::initializer_list<piece> pieces) {
  report(pieces);
  show_try_help(walk.command);
  return OPTION_ERROR;
}

// The long option at `typed` (after its "--"), with its value after a "="
// or in the next argument.
int long_option(option_walk &walk, const char *typed, const char *&value) {
  bool any_case = options_are_case_sensitive() == 0;
  std::size_t length = 0;
  // Only the part before "=" is matched: "in=3" gives length 2, and the value starts after the
  // sign.
  while (typed[length] != '\0' && typed[length] != '=')
    ++length;
  const char *equals = typed[length] == '=' ? typed + length : nullptr;
  // The one option named in full, or else the one option that begins so.
  int found = -1, matches = 0;
  for (int i = 0; i < walk.option_count; ++i) {
    const char *name = walk.options[i].long_name;
    if (name == nullptr || !begins(name, typed, length, any_case))
      continue;
    // A full name wins over longer ones already counted: "list" picks "list" even after "list-all"
    // has matched, so matches goes back to 1.
    if (name[length] == '\0') {
      found = i;
      matches = 1;
      break;
    }
    if (matches++ == 0)
      found = i;
  }
  if (matches == 0)
    return option_error(walk, {"unrecognized option '--",
                               as_shown(typed, std::strlen(typed)), "'"});
  if (matches > 1) {
    // Every option that begins so, as "'--NAME'" after a blank each: the
    // program's own names, which the buffer holds for any program here.
    static char possible[256];
    std::size_t at = 0;
    for (int i = 0; i < walk.option_count; ++i) {
      const char *name = walk.options[i].long_name;
      if (name == nullptr || !begins(name, typed, length, any_case))
        continue;
      std::size_t size = std::strlen(name);
      // Six is the four characters before a name, the quote after it and the final zero byte. The
      // offset moves on by one less, as the zero byte is written once, after the loop.
      if (at + size + 6 > sizeof possible)
        break;
      std::memcpy(possible + at, " '--", 4);
      std::memcpy(possible + at + 4, name, size);
      possible[at + 4 + size] = '\'';
      at += size + 5;
    }
    possible[at] = '\0';
    return option_error(walk, {"option '--", as_shown(typed, length),
                               "' is ambiguous; possibilities:", possible});
  }
  const option_spec &option = walk.options[found];
  if (!option.takes_value) {
    if (equals != nullptr)
      return option_error(walk, {"option '--", option.long_name,
                                 "' doesn't allow an argument"});
    return found;
  }
  if (equals != nullptr) {
    value = equals + 1;
    return found;
  }
  // next already stands past the option itself. The argument there becomes the value even when it
  // starts with "-".
  if (walk.next >= walk.argc)
    return option_error(
        walk, {"option '--", option.long_name, "' requires an argument"});
  value = walk.argv[walk.next++];
  return found;
}

// The next short option of the group that walk.group points into.
int short_option(option_walk &walk, const char *&value) {
  bool any_case = options_are_case_sensitive() == 0;
  char letter = *walk.group++;
  for (int i = 0; i < walk.option_count; ++i) {
    const option_spec &option = walk.options[i];
    if (option.short_name == '\0' ||
        folded(option.short_name, any_case) != folded(letter, any_case))
      continue;
    if (!option.takes_value) {
      // At the group's end the pointer must become null, or the next call would take the zero byte
      // for a letter.
      if (*walk.group == '\0')
        walk.group = nullptr;
      return i;
    }
    if (*walk.group != '\0') {
      // The whole rest of the group is the value, an "=" included: "-n5" gives "5", "-n=5" gives
      // "=5".
      value = walk.group;
    } else if (walk.next < walk.argc) {
      value = walk.argv[walk.next++];
    } else {
      walk.group = nullptr;
      return option_error(walk, {"option requires an argument -- '",
                                 as_shown(&option.short_name, 1), "'"});
    }
    walk.group = nullptr;
    return i;
  }
  // Drops the rest of the group, so the walk can go on at the next argument.
  walk.group = nullptr;
  return option_error(walk, {"invalid option -- '", as_shown(&letter, 1), "'"});
}

} // namespace

int next_argument(option_walk &walk, const char *&value) {
  value = nullptr;
  // A group is finished before argv is looked at again.
  if (walk.group != nullptr)
    return short_option(walk, value);
  if (walk.next >= walk.argc)
    return ARGUMENTS_DONE;
  const char *argument = walk.argv[walk.next++];
  if (walk.options_done || argument[0] != '-' || argument[1] == '\0') {
    value = argument;
    return OPERAND;
  }
  if (argument[1] == '-') {
    if (argument[2] == '\0') {
      walk.options_done = true;
      // Goes one level deep at most: with options_done set, the next argument is an operand, even
      // a second "--".
      return next_argument(walk, value);
    }
    return long_option(walk, argument + 2, value);
  }
  walk.group = argument + 1;
  return short_option(walk, value);
}

void show_try_help(const char *command) {
  write_line(STANDARD_ERROR,
             {"Try '", command, " --help' for more information.\n"});
}

int finish(int status) {
  return close_standard_output() == 0 ? STATUS_FAILED : status;
}

} // namespace pageidx
