// The POSIX cursor's view of the terminal: which escapes it takes, and where
// the cursor's changes go. The cursor sets itself up for standard output on
// its first change; tests set it up for a file descriptor of their own.
#pragma once

namespace pageidx {

// The escape dialect a cursor change is written in.
enum class terminal_kind {
  none,          // not a terminal, or one that takes no escapes: write nothing
  xterm,         // DECSCUSR for the shape (xterm, VTE, tmux, ...)
  linux_console, // the Linux console, whose shapes are its own sequences
};

// The kind of terminal `fd` is, given the value of TERM (null when unset):
// none unless `fd` is a terminal and TERM is set, non-empty and not "dumb".
terminal_kind detect_terminal(int fd, const char *term);

// Sends the cursor changes that follow to the file descriptor `fd` in the
// dialect of `kind`, each change in one write(2), and forgets any earlier
// setup (restoring the signal actions it replaced). Without it, the first
// set_cursor sets up for standard output, detected from its file descriptor
// and TERM.
void setup_cursor(int fd, terminal_kind kind);

} // namespace pageidx
