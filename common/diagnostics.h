// What the programs say: their fixed messages on standard output, and
// diagnostics on standard error as "PROGRAM: WHAT: REASON", one line each.
#pragma once

#include <cstddef>
#include <initializer_list>

namespace pageidx {

// The name that starts every diagnostic. Each program defines it.
extern const char program_name[];

// Writes `format` to standard output with its one "%s" replaced by `text`,
// in one write when the message fits a line buffer. `text` goes out exactly
// as given. A failure is kept for close_standard_output to report. Returns
// 1, or 0.
int print(const char *format, const char *text = nullptr);

// One piece of a diagnostic line. The program's own words (a plain string)
// go out as they are. A name the user gave, a typed argument or a title may
// hold any byte, and standard error is often a terminal, so such text goes
// out by the rule of show_text (common/shown_text.h).
struct piece {
  piece(const char *words) : text(words) {}
  // The words or the name.
  const char *text = nullptr;
  // For quoted text, its length: it need not end with a zero byte.
  std::size_t length = 0;
  // Or, when count > 0, that many names, each after a blank.
  const char *const *names = nullptr;
  int count = 0;
  bool is_name = false;
  bool is_quoted = false;
};

// `text` as a name, shown by the rule of show_text; an empty name as "" (two
// double quotes), so that a diagnostic shows that it was given.
piece as_name(const char *text);

// Text the user typed, or a title, between double quotes, shown by the
// rule of show_text: `text` up to its zero byte, or the `count` bytes at
// `bytes`.
piece as_quoted(const char *text);
piece as_quoted(const void *bytes, std::size_t count);

// The `count` names at `names`, each shown as as_name shows it, each after
// one blank.
piece as_names(const char *const *names, int count);

// "PROGRAM: " and then `pieces`, one after the other, as one line.
void report(std::initializer_list<piece> pieces);

// "PROGRAM: WHAT: REASON", the reason being the system's text for `code`.
// `what` is shown as a name: a file name, or the program's own words, which
// hold nothing to escape.
void report_error(const char *what, int code);

// "PROGRAM: warning: " and then `pieces`, as one line: for what a run that
// succeeds has had to leave out.
void warn(std::initializer_list<piece> pieces);

// The decimal digits of `value`, in `buffer`; returns `buffer`.
const char *decimal(unsigned long value, char (&buffer)[24]);

// Keeps the failure of a write to standard output other than a message's,
// `code` being the system's reason, as print keeps its own: the first of
// them is reported once, by close_standard_output, however many writes fail.
void keep_output_failure(int code);

// Checks that every message and every other write reached standard output,
// and closes it. Returns 1, or 0 after reporting the first failure.
int close_standard_output();

} // namespace pageidx
