// What both programs do alike with their command lines: the exit statuses,
// --help and --version, the usage message, and the rule for arguments past
// those a program takes. Each program keeps its own words.
#pragma once

namespace pageidx {

// Exit statuses: done, failed, or called in a way the program does not take.
inline constexpr int STATUS_OK = 0;
inline constexpr int STATUS_FAILED = 1;
inline constexpr int STATUS_USAGE = 2;

// What a run is asked for: its work, or --help or --version. Those two count
// only standing alone: with more arguments every one is a name, so that a
// file called --help can be given.
enum class request { run, help, version };
request request_of(int argc, char **argv);

// Prints "PROGRAM VERSION" on standard output, with program_name.
void print_version(const char *version);

// Writes the `usage` text, whole lines, to `stream` (STANDARD_OUTPUT or
// STANDARD_ERROR). Returns STATUS_USAGE.
int show_usage(int stream, const char *usage);

// What a program does with arguments past those it takes.
enum class extra_rule {
  warn,   // warns that it ignores them, and runs
  refuse, // reports them as a usage error
};

// Says so when argv holds more than `taken` arguments after the program's
// own name: a warning "ignoring an extra argument: NAME" (or "ignoring extra
// arguments: NAME NAME"), or under extra_rule::refuse the error "an extra
// argument: NAME" ("extra arguments: ..."). Returns how many there are.
int check_extra_arguments(int argc, char **argv, int taken, extra_rule rule);

// The options of a program that takes them GNU-style (pageidx-list): each
// has a long name, typed after "--", a short letter typed after "-", or
// both.
struct option_spec {
  const char *long_name; // without the "--"; null for none
  char short_name;       // 0 for none
  bool takes_value;      // --NAME=VALUE, --NAME VALUE, -XVALUE, -X VALUE
};

// A walk through a command line by the GNU rules: options and operands in
// any order; a long option shortened to any beginning that names one option
// alone, or written in full; short options grouped ("-ih"); "--" ends the
// options, and "-" alone is an operand. Where the system says so
// (options_are_case_sensitive), options are taken in any letter case. Set it
// up with the program's arguments and options, and call next_argument until
// it gives ARGUMENTS_DONE.
struct option_walk {
  int argc = 0;
  char **argv = nullptr;
  const option_spec *options = nullptr;
  int option_count = 0;
  // The command as the user types it, for "Try 'COMMAND --help' ...".
  const char *command = nullptr;
  // Where the walk stands: the next argument, the rest of a group of short
  // options, and whether "--" has been passed.
  int next = 1;
  const char *group = nullptr;
  bool options_done = false;
};

// What next_argument gives besides the index of an option in `options`.
inline constexpr int OPERAND = -1;
inline constexpr int ARGUMENTS_DONE = -2;
inline constexpr int OPTION_ERROR = -3;

// The next thing on the command line: the index of an option, with its value
// in `value` when it takes one; OPERAND, with the operand in `value`;
// ARGUMENTS_DONE at the end; or OPTION_ERROR after reporting on standard
// error, as GNU programs do, an option that is unknown, ambiguous, lacking
// its value or given one it does not take, followed by the line "Try
// 'COMMAND --help' for more information.".
int next_argument(option_walk &walk, const char *&value);

// Writes "Try 'COMMAND --help' for more information." to standard error:
// the line after a usage error that does not show the usage.
void show_try_help(const char *command);

// Ends a run with `status`: closes standard output, and returns STATUS_FAILED
// instead when a message did not reach it.
int finish(int status);

} // namespace pageidx
