// The built pageidx on a real pseudo-terminal: the cursor is hidden while it
// works and shown again after, on every path that gets past the argument
// check, and on Ctrl-C; nothing but the messages when the output is not a
// terminal that takes escapes.

#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/support.h"

namespace pageidx {
namespace {

using namespace test::escape;
using test::chapter_text;
using test::complete;
using test::forced_abort;
using test::indexing;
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
  const std::string text = file("t.txt"), missing = file("missing.txt"),
                    index = file("t.idx"), no_folder = file("none/t.idx");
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

} // namespace
} // namespace pageidx
