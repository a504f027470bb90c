// The text cursor of the terminal that standard output is.
#pragma once

#include <cstdio>

namespace pageidx {

#ifndef _WIN32
// The escape dialect a cursor change is written in.
enum class terminal_kind {
  none,          // not a terminal, or one that takes no escapes: write nothing
  xterm,         // DECSCUSR for the shape (xterm, VTE, tmux, ...)
  linux_console, // the Linux console, whose shapes are its own sequences
};

// The kind of terminal `fd` is, given the value of TERM (null when unset):
// none unless `fd` is a terminal and TERM is set, non-empty and not "dumb".
terminal_kind detect_terminal(int fd, const char *term);

// Sends the cursor changes that follow to `sink` in the dialect of `kind`,
// and forgets any earlier setup (restoring the signal actions it replaced).
// Without it, the first set_cursor sets up for standard output, detected
// from its file descriptor and TERM.
void setup_cursor(std::FILE *sink, terminal_kind kind);
#endif

// Sets the cursor's shape from the scan lines of its character cell, `start`
// to `end` (0 to 7); bit 5 of `start | flags` hides it instead. While it is
// hidden, SIGINT, SIGTERM, SIGHUP and SIGQUIT show it again before the
// process dies by them.
void set_cursor(unsigned start, unsigned end, unsigned flags);

} // namespace pageidx
