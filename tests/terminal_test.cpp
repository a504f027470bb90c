// The built pageidx on a real pseudo-terminal: the cursor is hidden while it
// works and shown again after, on every path that gets past the argument
// check, and on Ctrl-C; shown while Ctrl-Z has it stopped; nothing but the
// messages when the output is not a terminal that takes escapes.

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support.h"

namespace pageidx {
namespace {

using namespace test::escape;
using test::chapter_index;
using test::chapter_text;
using test::complete;
using test::forced_abort;
using test::indexing;
using test::read_file;
using test::run_options;
using test::run_pageidx;
using test::usage;
using test::write_file;

// Runs the built pageidx on a fresh pseudo-terminal with TERM set to `term`,
// or unset when it is null.
test::run_result run_on_terminal(const std::vector<std::string> &args,
                                 const char *term, run_options options = {}) {
  options.terminal = true;
  options.environment["TERM"] =
      term != nullptr ? std::optional<std::string>(term) : std::nullopt;
  return run_pageidx(args, options);
}

class Terminal : public test::in_temp_dir {};

TEST_F(Terminal, HidesTheCursorWhileItWorksOnEveryPathPastTheArguments) {
  write_file(file("t.txt"), chapter_text);
  write_file(file("other.txt"), chapter_text);
  const std::string text = file("t.txt"), missing = file("missing.txt"),
                    index = file("t.idx"), no_folder = file("none/t.idx"),
                    other_text = file("other.txt");
  struct {
    const char *name;
    const char *term;
    std::vector<std::string> args;
    std::string terminal;
    int exit_status;
  } cases[] = {
      {"indexed",
       "xterm-256color",
       {text, index},
       hide + indexing(text) + complete(index) + xterm_underline + show,
       0},
      {"indexed on the Linux console",
       "linux",
       {text, index},
       hide + indexing(text) + complete(index) + linux_underline + show,
       0},
      {"text missing",
       "xterm-256color",
       {missing, index},
       hide + indexing(missing) + forced_abort + xterm_underline + show,
       1},
      {"text missing on the Linux console",
       "linux",
       {missing, index},
       hide + indexing(missing) + forced_abort + linux_underline + show,
       1},
      {"index cannot be created",
       "xterm-256color",
       {text, no_folder},
       hide + indexing(text) + xterm_underline + show,
       1},
      {"text is its own index",
       "xterm-256color",
       {text, text},
       hide + indexing(text) + xterm_underline + show,
       1},
      {"index is not a page index",
       "xterm-256color",
       {text, other_text},
       hide + indexing(text) + xterm_underline + show,
       1},
      {"usage", "xterm-256color", {text}, usage, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run_on_terminal(c.args, c.term);
    EXPECT_EQ(r.terminal, c.terminal);
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_EQ(r.exit_status, c.exit_status);
  }
}

TEST_F(Terminal, WritesNoEscapeWhereTheyCannotBeUnderstood) {
  write_file(file("t.txt"), chapter_text);
  const std::string text = file("t.txt"), index = file("t.idx");
  const std::string messages = indexing(text) + complete(index);
  struct {
    const char *name;
    const char *term;
    bool stdout_to_pipe;
  } cases[] = {
      {"TERM=dumb", "dumb", false},
      {"TERM unset", nullptr, false},
      {"TERM empty", "", false},
      {"standard output a pipe", "xterm-256color", true},
      {"standard output a pipe, Linux console", "linux", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    run_options options;
    options.stdout_to_pipe = c.stdout_to_pipe;
    auto r = run_on_terminal({text, index}, c.term, options);
    EXPECT_EQ(c.stdout_to_pipe ? r.out : r.terminal, messages);
    if (c.stdout_to_pipe) {
      EXPECT_EQ(r.terminal, "");
    }
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 0);
  }
}

TEST_F(Terminal, AListingGoesOutWholeLineAfterLine) {
  // pageidx-list writes a terminal each line as it is made: every line
  // whole and in order, and nothing else.
  std::string listing;
  write_file(file("long.idx"), test::long_listing_index(300, listing));
  run_options options;
  options.terminal = true;
  auto r = test::run_list({file("long.idx")}, options);
  EXPECT_EQ(r.terminal, listing);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
}

TEST_F(Terminal, CtrlCWhileBlockedShowsTheCursorAndDiesBySigint) {
  // Opening a FIFO that no one writes blocks until the user gives up.
  const std::string fifo = file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  run_options options;
  // ^C, as a user's keyboard sends it.
  options.typed = "\x03";
  options.type_after = hide + indexing(fifo);
  auto r = run_on_terminal({fifo, file("t.idx")}, "xterm-256color", options);
  EXPECT_EQ(r.terminal, hide + indexing(fifo) + show);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.signal, SIGINT);
  EXPECT_EQ(r.exit_status, -1);
}

// A FIFO that pageidx reads as its text, and waits on, with the cursor
// hidden, until the test writes the text into it.
class TextFifo : public Terminal {
protected:
  void SetUp() override {
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  }
  void TearDown() override {
    if (writer >= 0)
      close(writer);
  }
  // Opens the FIFO for writing ahead of pageidx, which then opens it at once
  // and waits in its read. (Opened for writing alone, a FIFO waits for a
  // reader: one is held here for the moment.)
  void hold_open() {
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0) << std::strerror(errno);
    writer = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    close(reader);
    ASSERT_GE(writer, 0) << std::strerror(errno);
  }
  // Writes the text and closes the FIFO once pageidx has opened it, so that
  // pageidx reads the text to its end (closed before that, the FIFO would
  // drop it). Waits ten seconds at most, lest a pageidx that gave up leave
  // the test waiting.
  void feed_text() {
    for (int tries = 0; tries < 10000 && !has_reader(); ++tries)
      usleep(1000);
    ASSERT_TRUE(has_reader()) << "pageidx never opened the text";
    EXPECT_EQ(write(writer, chapter_text.data(), chapter_text.size()),
              static_cast<ssize_t>(chapter_text.size()));
    close(writer);
    writer = -1;
  }
  bool has_reader() {
    if (writer < 0) {
      // Fails with ENXIO while no one has the FIFO open for reading.
      writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      return writer >= 0;
    }
    // The write end of a FIFO without a reader polls as an error.
    pollfd end = {writer, POLLOUT, 0};
    return poll(&end, 1, 0) == 1 && (end.revents & POLLERR) == 0;
  }

  const std::string fifo = file("fifo"), index = file("t.idx");
  int writer = -1;
};

TEST_F(TextFifo, CtrlZShowsTheCursorWhileStoppedAndTheRunGoesOnAfter) {
  // Stopped while it waits to open the text, or to read it: either call
  // goes on after the stop as if nothing had happened.
  for (bool held_open : {false, true}) {
    SCOPED_TRACE(held_open ? "waiting in the read" : "waiting in the open");
    if (held_open)
      hold_open();
    // Run as a shell runs a job: the shell's fg continues it.
    run_options options;
    options.job_control = true;
    // ^Z, the terminal's suspend character: the line discipline sends
    // SIGTSTP to the foreground process group.
    options.typed = "\x1a";
    options.type_after = hide + indexing(fifo);
    options.call_after = hide + indexing(fifo) + show + hide;
    options.call = [this](int) { feed_text(); };
    auto r = run_on_terminal({fifo, index}, "xterm-256color", options);
    EXPECT_EQ(r.stop_signal, SIGTSTP);
    EXPECT_EQ(r.terminal_at_stop, hide + indexing(fifo) + show);
    EXPECT_EQ(r.terminal, hide + indexing(fifo) + show + hide +
                              complete(index) + xterm_underline + show);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(read_file(index), chapter_index);
  }
}

TEST_F(TextFifo, AStopSignalIgnoredAtStartStaysIgnored) {
  // As a script that traps it, or nohup, leaves it for the programs it
  // starts. The signal goes by kill(2), which drops an ignored signal there and
  // then: by the time the text is written, it has been dealt with.
  struct {
    int signal_number;
    const char *name;
  } cases[] = {{SIGTSTP, "TSTP"}, {SIGTTIN, "TTIN"}, {SIGTTOU, "TTOU"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    run_options options;
    options.job_control = true;
    options.ignored_signals = {c.signal_number};
    options.call_after = hide + indexing(fifo);
    options.call = [&](int pid) {
      kill(pid, c.signal_number);
      feed_text();
    };
    auto r = run_on_terminal({fifo, index}, "xterm-256color", options);
    EXPECT_EQ(r.stop_signal, 0);
    EXPECT_EQ(r.terminal,
              hide + indexing(fifo) + complete(index) + xterm_underline + show);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(read_file(index), chapter_index);
  }
}

} // namespace
} // namespace pageidx
