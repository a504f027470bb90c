// What pageidx asks of the operating system, and nothing more: start-up,
// files by handle, the standard streams, what a run ended from outside does
// (the interrupt service), the reason for the last failure, and which
// characters of a name its terminals show. Each system has one file that
// implements this header (system_posix.cpp, system_windows.cpp,
// system_dos.cpp), picked by the build, with what two of them share beside
// it (utf8.cpp). Only the cursor (console/) and the form of the text memory
// (core/text_memory.h) are picked by the system too; nothing else in the
// program knows which system it runs on.
//
// Every call reports as the rest of the program does: 1 (or a count) for
// success, 0 (or -1) for failure, with the system's reason for the failure
// kept for system_error().
#pragma once

#include <cstddef>

namespace pageidx {

// The handles of the standard streams, open when the program starts.
inline constexpr int STANDARD_OUTPUT = 1;
inline constexpr int STANDARD_ERROR = 2;
// What a failed open or create gives instead of a handle.
inline constexpr int NO_HANDLE = -1;

// Called first by each program, before anything else here. Puts the
// arguments into the form the program works in: each one a zero-terminated
// string of the bytes the user typed (UTF-8 where the system holds names in
// another form), and sets up what the system needs for a run to report its
// failures rather than die of them.
void start_program(int &argc, char **&argv);

// Opens the existing file `name` for reading only. Returns its handle, or
// NO_HANDLE.
int file_open(const char *name);

// Creates the file `name` for writing, with normal attributes, or opens the
// one that exists, and empties it. A regular file is first held for this run
// alone (where the system can hold files): a second run that writes the same
// file waits until the first has closed it, and only then empties it, so
// that what two runs write at once never mixes. Returns its handle, or
// NO_HANDLE.
int file_create(const char *name);

// The interrupt service: what a run ended from outside does (SIGINT,
// SIGTERM, SIGHUP or SIGQUIT on POSIX; Ctrl-C, Ctrl-Break or the console
// closing on Windows; Ctrl-C or Ctrl-Break on DOS) before it ends as it
// would have. First it removes the file in writing: the one that
// file_create made last, from the moment file_create holds it until it is
// closed, when it is a regular file itself; an incomplete file never stays
// behind posing as a whole one. A file that another run holds, and this one
// waits for, is never removed. `name` as given to file_create must stay as
// it is until then. Then it runs each hook registered here. A signal that
// was ignored when the program started stays ignored. The service is the
// only code that takes these signals and events.
//
// A hook runs where the interrupt finds the run (in a signal handler on
// POSIX, on a thread of its own on Windows, within a DOS call on DOS), so
// it does only what is safe there. add_interrupt_hook returns 1, or 0 when
// there is no room for `hook`; a hook added twice runs once.
using interrupt_hook = void (*)();
int add_interrupt_hook(interrupt_hook hook);
void remove_interrupt_hook(interrupt_hook hook);

// Reads up to `count` bytes into `into`. Returns the count read (0 at the
// end of the file), or -1. A read interrupted by a signal is retried.
long file_read(int handle, unsigned char *into, std::size_t count);

// Writes the `count` bytes at `from`, all of them unless a write fails.
// Returns 1, or 0; a write that can take no more is a failure (a full
// disk), never a signal that ends the program.
int file_write(int handle, const unsigned char *from, std::size_t count);

// Closes `handle`. Returns 1, or 0 when the system reports a failure (some
// file systems report a failed write only here).
int file_close(int handle);

// Writes `count` bytes of message text to STANDARD_OUTPUT or STANDARD_ERROR
// in one piece, each LF as the system ends a line on a console (CR LF on
// DOS and Windows). Returns 1, or 0.
int write_message(int stream, const char *text, std::size_t count);

// Writes the `count` bytes at `from` to STANDARD_OUTPUT or STANDARD_ERROR
// exactly as they are, with no line-end translation: the bytes of a file,
// not message text. Returns 1, or 0.
int write_raw(int stream, const unsigned char *from, std::size_t count);

// Whether the names `a` and `b` lead to one and the same file: the same
// name, another path to it, a hard or symbolic link. 0 when either is
// missing.
int same_file(const char *a, const char *b);

// Whether `name` is the file that standard output or standard error is
// (1 or 2, the stream's handle), when that file keeps what is written to
// it: a regular file, a pipe or FIFO, a terminal. 0 otherwise, and for a
// sink such as /dev/null.
int standard_stream_of(const char *name);

// Whether `name` is a terminal (on Windows, a console): one that a binary
// file written to it would only garble. 0 for anything else, a sink such as
// /dev/null or NUL included, and when `name` cannot be opened.
int is_terminal(const char *name);

// Removes `name` when it is a regular file itself (not a link, a device or
// a folder); anything else is left as it is. system_error() keeps the
// reason of the failure before.
void remove_if_regular_file(const char *name);

// The system's code for the most recent failure of a call above; it is
// kept until the next failure.
int system_error();

// The system's own text for the failure `code`, for a diagnostic.
const char *error_text(int code);

// How many of the `count` bytes at `text`, the first of them 0x80 or above,
// make one character that a name or a title shows as it is: a letter or a
// sign of the system's character set, which a terminal shows rather than
// obeys. 0 when the first byte is to be shown as an escape: no part of a
// character there, or a control. Reads no byte past `count`, nor past the
// first that does not fit. Names are UTF-8 on POSIX systems and Windows
// (platform/utf8.cpp), bytes of the code page on DOS.
std::size_t shown_character(const unsigned char *text, std::size_t count);

} // namespace pageidx
