// Messages to standard error, one line each, "pageidx: WHAT: REASON".
#pragma once

namespace pageidx {

// The name that starts every message; each program sets its own.
extern const char *program_name;

// "pageidx: WHAT: REASON" with the system's text for `error` as the reason.
void report_error(const char *what, int error);

// "pageidx: MESSAGE", printf-formatted, for a failure that no system error
// describes.
[[gnu::format(printf, 1, 2)]] void report(const char *format, ...);

// "pageidx: warning: WHAT: MESSAGE", MESSAGE printf-formatted, for what the
// run had to leave out.
[[gnu::format(printf, 2, 3)]] void warn(const char *what, const char *format,
                                        ...);

// Sends what is buffered for standard output and checks that every message
// reached it. Returns 1, or 0 after reporting the failure.
int close_standard_output();

} // namespace pageidx
