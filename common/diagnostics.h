// What the programs say: their fixed messages on standard output, and
// diagnostics on standard error as "PROGRAM: WHAT: REASON", one line each.
#pragma once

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
// go out as they are. A name the user gave may hold any byte, and standard
// error is often a terminal, so a name goes out with every byte that could
// act on a terminal, or that is not text, escaped (see as_name).
struct piece {
  piece(const char *words) : text(words) {}
  // The words or the name.
  const char *text = nullptr;
  // Or, when count > 0, that many names, each after a blank.
  const char *const *names = nullptr;
  int count = 0;
  bool is_name = false;
};

// `text` as a name: shown as it is, but for a control byte (below 0x20, and
// 0x7F), a C1 control (U+0080 to U+009F in UTF-8) and every byte that is no
// part of a valid UTF-8 sequence, each shown as "\xHH" with two upper-case
// hex digits. Valid UTF-8 characters beyond those stay as typed. A backslash
// is shown as "\\" where it could be read as the start of an escape (before
// an "x", another backslash or an escaped byte); elsewhere, as in a Windows
// path, it stays single.
piece as_name(const char *text);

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

// Checks that every message reached standard output, and closes it. Returns
// 1, or 0 after reporting the failure.
int close_standard_output();

} // namespace pageidx
