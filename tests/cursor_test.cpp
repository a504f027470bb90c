// Each cursor change is exactly the escape bytes of its terminal's dialect,
// or nothing at all; while the cursor is hidden, a signal that ends the
// process shows it first, and one that stops it shows it for the stop.

#include "console/cursor.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "console/terminal.h"
#include "tests/support.h"

namespace pageidx {
namespace {

using namespace test::escape;

// Each test sends the changes to a file of its own, and the setup is undone
// after it so that no handler stays installed in the test process.
class Cursor : public test::in_temp_dir {
protected:
  void SetUp() override {
    fd = open(file("cursor").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
              0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
  }
  void TearDown() override {
    setup_cursor(-1, terminal_kind::none);
    close(fd);
  }
  std::string written() { return test::read_file(file("cursor")); }

  int fd = -1;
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
    setup_cursor(fd, c.kind);
    set_cursor(c.change.start, c.change.end, c.change.flags);
    EXPECT_EQ(written().substr(before), c.expected);
  }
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

// Runs `body` in a child whose cursor changes go to a pipe as to an xterm:
// the cursor's own code, in a process that a signal may end, or, with
// `job_control`, stop (the runner then continues it).
template <typename Body>
test::run_result in_child(Body body, const test::run_options &options = {}) {
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  pid_t pid = fork();
  if (pid == 0) {
    // SIGQUIT would leave a core file behind.
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    // In a group of its own, whose parent (this process) is in the same
    // session, as a shell's job is: a stop signal stops it.
    if (options.job_control)
      setpgid(0, 0);
    setup_cursor(pipe_ends[1], terminal_kind::xterm);
    body();
    _exit(0);
  }
  close(pipe_ends[1]);
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    close(pipe_ends[0]);
    return {};
  }
  return test::collect({pid, pipe_ends[0]}, options);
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

TEST(CursorSignals, AStopWhileHiddenShowsTheCursorUntilContinued) {
  test::run_options job;
  job.job_control = true;
  for (int signal_number : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(strsignal(signal_number));
    auto r = in_child(
        [signal_number] {
          set_cursor(6, 7, 0x20);
          raise(signal_number);
          // Taken again after the stop: a second one shows it again too.
          raise(signal_number);
          set_cursor(6, 7, 7);
        },
        job);
    EXPECT_EQ(r.stop_signal, signal_number);
    EXPECT_EQ(r.out_at_stop, hide + show);
    EXPECT_EQ(r.out, hide + show + hide + show + hide + xterm_underline + show);
    EXPECT_EQ(r.exit_status, 0);
  }
}

TEST(CursorSignals, OnceShownASignalDoesWhatItDidBefore) {
  test::run_options job;
  job.job_control = true;
  struct {
    int signal_number;
    int stop_signal;
    int end_signal;
  } cases[] = {{SIGTERM, 0, SIGTERM}, {SIGTSTP, SIGTSTP, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(strsignal(c.signal_number));
    auto r = in_child(
        [&c] {
          set_cursor(6, 7, 0x20);
          set_cursor(6, 7, 7);
          raise(c.signal_number);
        },
        job);
    EXPECT_EQ(r.out, hide + xterm_underline + show);
    EXPECT_EQ(r.out_at_stop, c.stop_signal != 0 ? r.out : "");
    EXPECT_EQ(r.stop_signal, c.stop_signal);
    EXPECT_EQ(r.signal, c.end_signal);
  }
}

TEST(CursorSignals, ASignalIgnoredAtStartStaysIgnored) {
  // As under nohup a hangup must not end the run, nor a stop signal that a
  // script traps stop it.
  test::run_options job;
  job.job_control = true;
  for (int signal_number : {SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(strsignal(signal_number));
    auto r = in_child(
        [signal_number] {
          signal(signal_number, SIG_IGN);
          set_cursor(6, 7, 0x20);
          raise(signal_number);
          set_cursor(6, 7, 7);
        },
        job);
    EXPECT_EQ(r.out, hide + xterm_underline + show);
    EXPECT_EQ(r.stop_signal, 0);
    EXPECT_EQ(r.exit_status, 0);
  }
}

} // namespace
} // namespace pageidx
