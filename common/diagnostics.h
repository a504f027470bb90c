// What the programs say: their fixed messages on standard output, and
// diagnostics on standard error as "PROGRAM: WHAT: REASON", one line each.
#pragma once

#include <initializer_list>

namespace pageidx {

// The name that starts every diagnostic. Each program defines it.
extern const char program_name[];

// Writes `format` to standard output with its one "%s" replaced by `text`,
// in one write when the message fits a line buffer. A failure is kept for
// close_standard_output to report. Returns 1, or 0.
int print(const char *format, const char *text = nullptr);

// "PROGRAM: " and then `pieces`, one after the other, as one line.
void report(std::initializer_list<const char *> pieces);

// "PROGRAM: WHAT: REASON", the reason being the system's text for `code`.
void report_error(const char *what, int code);

// "PROGRAM: warning: " and then `pieces`, as one line: for what a run that
// succeeds has had to leave out.
void warn(std::initializer_list<const char *> pieces);

// The decimal digits of `value`, in `buffer`; returns `buffer`.
const char *decimal(unsigned long value, char (&buffer)[24]);

// Checks that every message reached standard output, and closes it. Returns
// 1, or 0 after reporting the failure.
int close_standard_output();

} // namespace pageidx
