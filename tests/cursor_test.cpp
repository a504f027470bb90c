// Each cursor change is exactly the escape bytes of its terminal's dialect,
// or nothing at all; while the cursor is hidden, a signal that ends the
// process shows it first.

#include "console/cursor.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support.h"

namespace pageidx {
namespace {

const std::string hide = "\x1b[?25l";
const std::string show = "\x1b[?25h";
const std::string xterm_underline = "\x1b[3 q";
const std::string xterm_block = "\x1b[1 q";
const std::string linux_underline = "\x1b[?2c";
const std::string linux_block = "\x1b[?6c";

// Each test writes into a memory stream of its own, and the setup is undone
// after it so that no handler stays installed in the test process.
class Cursor : public testing::Test {
protected:
  void SetUp() override {
    sink = open_memstream(&buffer, &size);
    ASSERT_NE(sink, nullptr);
  }
  void TearDown() override {
    setup_cursor(nullptr, terminal_kind::none);
    std::fclose(sink);
    std::free(buffer);
  }
  std::string written() {
    std::fflush(sink);
    return {buffer, size};
  }

  std::FILE *sink = nullptr;
  char *buffer = nullptr;
  std::size_t size = 0;
};

TEST_F(Cursor, WritesEachChangeInTheTerminalsDialect) {
  struct call {
    unsigned start, end, flags;
  };
  const call hidden{6, 7, 0x20}, final_shape{6, 7, 7};
  struct {
    const char *name;
    terminal_kind kind;
    call change;
    std::string expected;
  } cases[] = {
      {"xterm: the run's hide", terminal_kind::xterm, hidden, hide},
      {"xterm: the run's final shape", terminal_kind::xterm, final_shape,
       xterm_underline + show},
      {"xterm: hidden by the start line alone",
       terminal_kind::xterm,
       {0x26, 7, 0},
       hide},
      {"xterm: start 4 is still the underline",
       terminal_kind::xterm,
       {4, 7, 0},
       xterm_underline + show},
      {"xterm: start 3 is the block",
       terminal_kind::xterm,
       {3, 7, 0},
       xterm_block + show},
      {"xterm: a full cell is the block",
       terminal_kind::xterm,
       {0, 7, 0},
       xterm_block + show},
      {"xterm: only the low byte counts",
       terminal_kind::xterm,
       {6, 7, 0x100},
       xterm_underline + show},
      {"linux: the run's hide", terminal_kind::linux_console, hidden, hide},
      {"linux: the run's final shape", terminal_kind::linux_console,
       final_shape, linux_underline + show},
      {"linux: a full cell is the block",
       terminal_kind::linux_console,
       {0, 7, 0},
       linux_block + show},
      {"none: no hide", terminal_kind::none, hidden, ""},
      {"none: no shape", terminal_kind::none, final_shape, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t before = written().size();
    setup_cursor(sink, c.kind);
    set_cursor(c.change.start, c.change.end, c.change.flags);
    EXPECT_EQ(written().substr(before), c.expected);
  }
}

TEST_F(Cursor, ARunWritesHideThenShapeAndShow) {
  setup_cursor(sink, terminal_kind::xterm);
  set_cursor(6, 7, 0x20);
  std::fputs("Indexing the file t.txt\n", sink);
  set_cursor(6, 7, 7);
  EXPECT_EQ(written(),
            hide + "Indexing the file t.txt\n" + xterm_underline + show);
}

TEST(DetectTerminal, NeedsATerminalAndATermThatTakesEscapes) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0)
      << std::strerror(errno);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  int null_fd = open("/dev/null", O_WRONLY);
  ASSERT_GE(null_fd, 0);

  struct {
    const char *name;
    int fd;
    const char *term;
    terminal_kind expected;
  } cases[] = {
      {"terminal, xterm", slave, "xterm-256color", terminal_kind::xterm},
      {"terminal, screen", slave, "screen", terminal_kind::xterm},
      {"terminal, linux", slave, "linux", terminal_kind::linux_console},
      {"terminal, linux variant", slave, "linux-16color",
       terminal_kind::linux_console},
      {"terminal, a name that only starts with linux", slave, "linuxish",
       terminal_kind::xterm},
      {"terminal, dumb", slave, "dumb", terminal_kind::none},
      {"terminal, TERM unset", slave, nullptr, terminal_kind::none},
      {"terminal, TERM empty", slave, "", terminal_kind::none},
      {"pipe", pipe_ends[1], "xterm", terminal_kind::none},
      {"device that is no terminal", null_fd, "xterm", terminal_kind::none},
      {"closed descriptor", -1, "xterm", terminal_kind::none},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detect_terminal(c.fd, c.term), c.expected);
  }
  for (int fd : {master, slave, pipe_ends[0], pipe_ends[1], null_fd})
    close(fd);
}

// What a child that set the cursor through a pipe wrote, and how it ended.
struct child_end {
  std::string out;
  int exit_status = -1;
  int signal = 0;
};

// Runs `body` in a child whose cursor changes go to a pipe as to an xterm.
template <typename Body> child_end in_child(Body body) {
  child_end result;
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(pipe_ends[0]);
    // SIGQUIT would leave a core file behind.
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    std::FILE *out = fdopen(pipe_ends[1], "w");
    setup_cursor(out, terminal_kind::xterm);
    body();
    _exit(0);
  }
  close(pipe_ends[1]);
  char chunk[256];
  ssize_t got;
  while ((got = read(pipe_ends[0], chunk, sizeof chunk)) > 0 ||
         (got < 0 && errno == EINTR))
    if (got > 0)
      result.out.append(chunk, static_cast<std::size_t>(got));
  close(pipe_ends[0]);
  test::wait_for_child(pid, result.exit_status, result.signal);
  return result;
}

TEST(CursorSignals, ASignalWhileHiddenShowsTheCursorAndStillKills) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal_number));
    auto r = in_child([signal_number] {
      set_cursor(6, 7, 0x20);
      raise(signal_number);
    });
    EXPECT_EQ(r.out, hide + show);
    EXPECT_EQ(r.signal, signal_number);
  }
}

TEST(CursorSignals, OnceShownASignalKillsWithNothingMore) {
  auto r = in_child([] {
    set_cursor(6, 7, 0x20);
    set_cursor(6, 7, 7);
    raise(SIGTERM);
  });
  EXPECT_EQ(r.out, hide + xterm_underline + show);
  EXPECT_EQ(r.signal, SIGTERM);
}

TEST(CursorSignals, ASignalIgnoredAtStartStaysIgnored) {
  // As under nohup: a hangup must not end the run.
  auto r = in_child([] {
    signal(SIGHUP, SIG_IGN);
    set_cursor(6, 7, 0x20);
    raise(SIGHUP);
    set_cursor(6, 7, 7);
  });
  EXPECT_EQ(r.out, hide + xterm_underline + show);
  EXPECT_EQ(r.exit_status, 0);
}

} // namespace
} // namespace pageidx
