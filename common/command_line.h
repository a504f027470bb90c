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

// Ends a run with `status`: closes standard output, and returns STATUS_FAILED
// instead when a message did not reach it.
int finish(int status);

} // namespace pageidx
