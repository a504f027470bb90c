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
// NO_HANDLE. A regular file is read no further than its size when it was
// opened: what it gains meanwhile, such as the program's own standard output
// appended to it by a path the program cannot tell for it, is never read.
int file_open(const char *name);

// Creates the file `name` for writing, with normal attributes, or opens the
// one that exists, and empties it. A regular file is first held for this run
// alone (where the system can hold files): a second run that writes the same
// file waits until the first has closed it, and only then empties it, so
// that what two runs write at once never mixes. Returns its handle, or
// NO_HANDLE.
int file_create(const char *name);

// What an open handle leads to, as the index's writer tells them apart.
enum class handle_kind {
  // A regular file: held, judged, emptied, written and read back.
  file,
  // A terminal (on Windows a console or a serial port; on DOS the console):
  // a binary file written to it would only garble the screen or the line.
  terminal,
  // Anything else that takes bytes as they come, with nothing to hold or to
  // read back: a FIFO, a pipe, a sink such as /dev/null or NUL, a device.
  other,
};

// The standard input's handle, which the index may not be either.
inline constexpr int STANDARD_INPUT = 0;

// Opens the file `name` for the index: creates it, with normal attributes,
// when it is missing, and opens the one that exists as it is, changing
// nothing in it. A regular file is opened for reading as well, so that the
// run can judge what it holds and read back what it wrote. On Windows,
// where a file is held by being opened for this run alone, a file that
// another program has open is waited for: `waiting` is called with `name`
// once, as the wait begins, unless that other is one of this run's own
// standard streams (see standard_stream_at), whose handle is then returned
// at once, unheld. Returns the handle, or NO_HANDLE.
int index_open(const char *name, void (*waiting)(const char *name));

// What `handle` leads to. Decided on the handle alone: no name is opened to
// look.
handle_kind kind_of(int handle);

// Which of this run's standard streams (STANDARD_INPUT, STANDARD_OUTPUT,
// STANDARD_ERROR) is the file open as `handle`, when that file keeps what is
// written to it: a regular file, a pipe or FIFO, a terminal. -1 when none
// is, and for a sink such as /dev/null, which keeps nothing.
int standard_stream_at(int handle);

// Holds the regular file open as `handle` (by index_open of `name`) for this
// run alone, where the system can hold files: a second run that writes the
// same file waits until the first has closed it, so that what two runs
// write never mixes. While another program holds it, even only to read it,
// the run waits, and `waiting` is called with `name` once as the wait
// begins. When the name has come to lead to another file by the time the
// file is held (a run before removed it, or another file took its name),
// that one is opened and held instead. Returns the handle held, maybe
// another than `handle`, or NO_HANDLE (`handle` is then closed).
int file_hold(int handle, const char *name, void (*waiting)(const char *name));

// Hands what was written to `handle` on to the file itself, where the
// system would otherwise keep it in its buffers until the close (DOS), so
// that a failure to write it shows now, with its reason, and a read then
// reads what the file holds. Returns 1, or 0.
int file_commit(int handle);

// Moves `handle` back to the start of its file. Returns 1, or 0.
int file_rewind(int handle);

// Empties the regular file `handle` that index_open opened as `name` and
// file_hold holds, and makes it the file in writing (see the interrupt
// service below) until it is closed. Leaves the handle at the start of the
// file. Returns 1, or 0.
int file_empty(int handle, const char *name);

// Closes the held file `handle` that file_empty emptied, and removes it: by
// its name, or by the name of the file its name is a symbolic link to, and
// only while that name still leads to this very file, never to one that
// has taken it since. system_error() keeps the reason of the failure before.
void file_discard(int handle, const char *name);

// The interrupt service: what a run ended from outside does (SIGINT,
// SIGTERM, SIGHUP or SIGQUIT on POSIX; Ctrl-C, Ctrl-Break or the console
// closing on Windows; Ctrl-C or Ctrl-Break on DOS) before it ends as it
// would have. First it removes the file in writing: the one that
// file_create or file_empty made last, from the moment file_create holds it
// or file_empty empties it until it is closed, when it is a regular file
// (itself, or the one that a symbolic link of that name leads to); an
// incomplete file never stays behind posing as a whole one. A file that
// another run holds, and this one waits for, is never removed. `name` as
// given to file_create or file_empty must stay as it is until then. Then it
// runs each hook registered here. A signal that was ignored when the program
// started stays ignored. The service is the only code that takes these signals
// and events.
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

// Whether the file open as `handle`, which was opened by `name`, is one that
// opening `name` again finds as it is: a regular file, not reached through a
// name of an open stream (/dev/stdin, /dev/fd/N, <(...)), and not a pipe,
// FIFO or device, whose bytes a later reader would not get.
int is_lasting_file(const char *name, int handle);

// Removes `name` when it is a regular file itself (not a link, a device or
// a folder); anything else is left as it is. system_error() keeps the
// reason of the failure before.
void remove_if_regular_file(const char *name);

// The system's code for the most recent failure of a call above; it is
// kept until the next failure.
int system_error();

// The system's own text for the failure `code`, for a diagnostic.
const char *error_text(int code);

// Whether options must be typed in the case of their letters: 1 on POSIX
// systems and Windows; 0 on DOS, where commands and their switches are
// typed in either case.
int options_are_case_sensitive();

// How many of the `count` bytes at `text`, the first of them 0x80 or above,
// make one character that a name or a title shows as it is: a letter or a
// sign of the system's character set, which a terminal shows rather than
// obeys. 0 when the first byte is to be shown as an escape: no part of a
// character there, or a control. Reads no byte past `count`, nor past the
// first that does not fit. Names are UTF-8 on POSIX systems and Windows
// (platform/utf8.cpp), bytes of the code page on DOS.
std::size_t shown_character(const unsigned char *text, std::size_t count);

} // namespace pageidx
