// Helpers shared by the tests: temporary folders, whole files as byte
// strings, one way to run a program as a child process (on a pseudo-terminal
// if need be), and the texts, records and escapes that many tests expect.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/end_to_end_cases.h"

namespace pageidx::test {

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
class temp_dir {
public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir &) = delete;
  temp_dir &operator=(const temp_dir &) = delete;

  const std::filesystem::path &path() const { return path_; }
  // The path of `name` inside the folder, as a string for a command line.
  std::string file(const std::string &name) const;

private:
  std::filesystem::path path_;
};

// The path that the name `name` leads to. The tests spell names in UTF-8, as
// the programs take them; on POSIX systems a name is its bytes, whatever
// they are.
std::filesystem::path path_of(const std::string &name);

void write_file(const std::string &path, const std::string &bytes);
// The whole file; fails the test when it cannot be read.
std::string read_file(const std::string &path);

// How a child process ended and what it wrote.
struct run_result {
  int exit_status = -1; // -1 when it died by a signal
  int signal = 0;       // the signal that ended it, or 0
  std::string out;      // standard output, when it went to a pipe
  std::string err;      // standard error
  std::string terminal; // every byte that reached the pseudo-terminal
  // With run_options::job_control: the signal that first stopped the child
  // (0 when it never stopped), and what it had written by then.
  int stop_signal = 0;
  std::string terminal_at_stop;
  std::string out_at_stop;
};

struct run_options {
  // Standard output goes to this file when set; otherwise to the terminal
  // when there is one, or to a pipe whose bytes come back as `out`.
  std::string stdout_path;
  // Folder to run in; the test's own when empty.
  std::string working_dir;
  // Variables to set (a value) or to remove (no value) in the environment
  // the child gets, which is otherwise the test's own. For example
  // environment["TERM"] = std::nullopt runs it with TERM unset.
  std::map<std::string, std::optional<std::string>> environment;

  // POSIX only. The child starts as from an interactive shell: every signal
  // at its default action and none blocked, whatever the test process has
  // set, except the signals listed here, which it starts with ignored (as
  // under nohup, or after a shell's trap '' SIGNAL).
  std::vector<int> ignored_signals;
  // POSIX only. When above 0, the largest file in bytes the child may write
  // (RLIMIT_FSIZE, which `ulimit -f` sets), even as root.
  long file_size_limit = 0;

  // POSIX only. The child runs as the session leader of a fresh
  // pseudo-terminal, which is its controlling terminal, its standard input
  // and, unless `stdout_to_pipe` or `stdout_path` says otherwise, its
  // standard output. Echo and output processing are off, so `terminal`
  // holds the child's bytes unchanged. Without a terminal, standard input is
  // empty.
  bool terminal = false;
  bool stdout_to_pipe = false;
  // Typed once on the terminal, as from a keyboard, as soon as it shows
  // `type_after` (at once when that is empty): "\x03" is Ctrl-C.
  std::string typed;
  std::string type_after;
  // Called once, with the child's process id, as soon as the terminal shows
  // `call_after`: to send the child a signal, or feed a FIFO it reads.
  std::function<void(int pid)> call;
  std::string call_after;

  // POSIX only. The child runs as a job that a shell with job control
  // started: in a process group that a stop signal stops, and the runner, as
  // that shell does, notes each stop and continues the child's group with
  // SIGCONT, as fg does. On a terminal, the kernel drops stop signals for a
  // group that has no member with a parent elsewhere in the session, as a
  // session leader's own group has not; so a holder process joins the
  // child's group, as the child of a keeper in another group of the
  // session, and both end with the child.
  bool job_control = false;

  // POSIX only. The child runs as another user, nobody (65534), with no
  // groups, through setpriv: for what only a user without root's power
  // over files meets, such as a file that its mode makes read-only. The
  // files it uses must be open to others.
  bool as_other_user = false;
};

// Whether a run can be as another user (run_options::as_other_user): on
// POSIX systems, when this process is root and setpriv is installed.
bool other_user_available();

// Runs `program` with `args` (argv[1] onwards) and waits for it to end. On
// POSIX systems, a child that stays quiet on every stream for half a minute
// is killed and the test fails: a run that hangs is a failure, not a test
// that never ends.
run_result run(const std::string &program, const std::vector<std::string> &args,
               const run_options &options = {});

// Runs the built pageidx, or the built pageidx-list. When whole_runs(),
// pageidx is run with --whole before two arguments or more.
run_result run_pageidx(const std::vector<std::string> &args,
                       const run_options &options = {});
run_result run_list(const std::vector<std::string> &args,
                    const run_options &options = {});

// Whether this run of the suite indexes whole with every run of pageidx
// (PAGEIDX_TEST_WHOLE set and not empty): the tests of a default run's
// failures run once more that way, and must meet them alike.
bool whole_runs();

#ifndef _WIN32
// A child that a test forked itself, to run code of the test process in it:
// its process id and the read ends of the pipes it writes to (-1 for none).
struct child_process {
  int pid = -1;
  int out = -1;
  int err = -1;
};

// A FUSE mirror of the folder `from` at `at` (made when missing), by
// bindfs, for as long as the object lives: the same files, with the same
// inode numbers, under another device number, which no comparison of
// identities tells for the originals, and whose locks are not those of the
// files they mirror.
class fuse_mirror {
public:
  fuse_mirror(const std::string &from, const std::string &at);
  ~fuse_mirror();
  fuse_mirror(const fuse_mirror &) = delete;
  fuse_mirror &operator=(const fuse_mirror &) = delete;
  bool mounted() const { return mounted_; }

private:
  std::string at_;
  bool mounted_ = false;
};

// Reads the child's pipes to their end, closes them, and waits for the
// child to end, as run does. With `job_control`, the child must have put
// itself in a process group of its own.
run_result collect(const child_process &child, const run_options &options = {});
#endif

// The bytes a program writes for the message lines `text` through standard
// output or standard error. Both are in text mode, so on Windows each LF goes
// out as CR LF; elsewhere the bytes are the text itself.
std::string printed(const std::string &text);

// The host's own file `name`, such as /dev/full or a file in /proc, by a name
// the programs under test can open. A Windows build runs under wine, which
// shows the host's root folder as drive Z:.
std::string host_file(const std::string &name);

// The reason that both programs give when standard output is a full device.
extern const std::string full_device_reason;

// A fixture for tests that work in a fresh temporary folder.
class in_temp_dir : public testing::Test {
protected:
  std::string file(const std::string &name) const { return dir.file(name); }
  temp_dir dir;
};

// What pageidx writes to standard output, as its lines stand (see printed
// for the bytes): its usage, and the messages of a run, as the shared
// end-to-end cases write them down. indexing(TEXT) comes before the text is
// read, complete(INDEX) after the index is written, and forced_abort, with
// no line end after it, when the text cannot be opened.
using end_to_end::complete;
using end_to_end::forced_abort;
using end_to_end::indexing;
using end_to_end::usage;

// The escapes that pageidx writes to a terminal for the cursor.
namespace escape {
// DEC private mode 25 off and on.
inline const std::string hide = "\x1b[?25l";
inline const std::string show = "\x1b[?25h";
// The shapes: DECSCUSR for xterm and its kin, the Linux console's own.
inline const std::string xterm_underline = "\x1b[3 q";
inline const std::string xterm_block = "\x1b[1 q";
inline const std::string linux_underline = "\x1b[?2c";
inline const std::string linux_block = "\x1b[?6c";
} // namespace escape

// One index record as the file holds it: the title cut to 23 bytes and
// zero-filled to 24, then the offset least significant byte first. Built
// byte by byte, so that tests do not take the code under test as their own
// oracle.
using end_to_end::record;
// The offset of the record that starts at byte `at` of `index`, read back
// the same way.
std::uint32_t record_offset(const std::string &index, std::size_t at);

// "Preface" and then `form_feeds` pages titled "Page 1", "Page 2", ...,
// with CR LF line ends.
std::string numbered_pages(int form_feeds);

// An index of `entries` entries whose listing lines take every length a
// line can have: titles of each length from none to 23 bytes, plain or all
// escaped (four characters a byte), offsets and entry numbers of every
// width up to seven digits. Returns the index; `listing` is what
// pageidx-list prints for it, line ends as written (see printed).
std::string long_listing_index(int entries, std::string &listing);

// The bytes that a name or title, as the programs show it, stands for, read
// as a user would: "\xHH" after an odd number of backslashes in a row is an
// escaped byte, and before such an escape each two backslashes are one;
// everything else is as it stands.
std::string read_back(const std::string &shown);

// The smallest text with one page, and its index.
using end_to_end::chapter_index;
using end_to_end::chapter_text;

} // namespace pageidx::test
