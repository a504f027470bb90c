// The index is written whole or not at all, whatever happens around the
// run: two runs on one index follow each other rather than mix, a run that
// waits for another touches nothing of it, a run ended by a signal while it
// holds the index leaves no incomplete file behind, and no terminal takes
// the binary index. All on the built pageidx, with real signals, a real
// tracer holding the run at the moment the old index is emptied, and real
// pseudo-terminals.

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <pty.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support.h"

extern char **environ;

namespace pageidx {
namespace {

using test::chapter_index;
using test::chapter_text;
using test::read_file;
using test::run_options;
using test::write_file;
namespace fs = std::filesystem;
using namespace test::escape;

class IndexWrite : public test::in_temp_dir {
protected:
  // A long text and a short one, whose indexes differ in size: a mixture of
  // the two is the short index followed by the long one's tail.
  void SetUp() override {
    write_file(file("many.txt"), test::numbered_pages(59));
    write_file(file("short.txt"), chapter_text);
    auto r = test::run_pageidx({file("many.txt"), file("many.idx")});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    many_index = read_file(file("many.idx"));
    ASSERT_GT(many_index.size(), chapter_index.size());
  }

  // Starts pageidx on TEXT and INDEX with its messages sent nowhere.
  int start(const std::string &text, const std::string &index) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char *> argv = {const_cast<char *>(PAGEIDX_EXE),
                                const_cast<char *>(text.c_str()),
                                const_cast<char *>(index.c_str()), nullptr};
    pid_t pid = -1;
    int failed =
        posix_spawn(&pid, PAGEIDX_EXE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(failed, 0) << std::strerror(failed);
    return failed == 0 ? pid : -1;
  }

  static int status_of(int pid) {
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
      return -1;
    return WEXITSTATUS(status);
  }

  // Holds a write lock on all of `name`, as a run of pageidx writing it
  // does, until release(). The lock is this test process's own.
  void hold(const std::string &name) {
    held = open(name.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0) << std::strerror(errno);
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(held, F_SETLK, &whole), 0) << std::strerror(errno);
  }
  void release() {
    if (held >= 0)
      close(held);
    held = -1;
  }
  void TearDown() override { release(); }

  std::string many_index;
  int held = -1;
};

// Waits until some process waits for a lock that another holds, as
// /proc/locks shows with a "->" line; ten seconds at most.
bool someone_waits_for_a_lock() {
  for (int tries = 0; tries < 1000; ++tries) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line))
      if (line.find("->") != std::string::npos)
        return true;
    usleep(10000);
  }
  return false;
}

// Waits until `name` is empty; ten seconds at most.
bool emptied(const std::string &name) {
  struct stat file;
  for (int tries = 0; tries < 1000; ++tries) {
    if (stat(name.c_str(), &file) == 0 && file.st_size == 0)
      return true;
    usleep(10000);
  }
  return false;
}

TEST_F(IndexWrite, TwoRunsAtOnceLeaveOneWholeIndex) {
  // Started together, over and over: the short run's index, once written,
  // must not be followed by what the long run wrote before it, nor the long
  // one cut by the short one's emptying. Both succeed, one after the other.
  const std::string index = file("r.idx");
  for (int round = 0; round < 300; ++round) {
    int long_run = start(file("many.txt"), index);
    int short_run = start(file("short.txt"), index);
    int long_status = status_of(long_run);
    int short_status = status_of(short_run);
    ASSERT_EQ(long_status, 0) << "round " << round;
    ASSERT_EQ(short_status, 0) << "round " << round;
    std::string result = read_file(index);
    ASSERT_TRUE(result == many_index || result == chapter_index)
        << "round " << round << ": a mixture of " << result.size() << " bytes";
  }
}

TEST_F(IndexWrite, ARunWaitsForTheIndexAnotherHoldsAndThenWritesItInPlace) {
  // The index is written in place: the same file, its other names and its
  // mode stay. While another holds it, not a byte of it changes.
  const std::string index = file("t.idx");
  write_file(index, many_index);
  ASSERT_EQ(chmod(index.c_str(), 0640), 0);
  fs::create_hard_link(index, file("other-name.idx"));
  hold(index);
  run_options options;
  options.terminal = true;
  options.call = [&](int) {
    ASSERT_TRUE(someone_waits_for_a_lock());
    EXPECT_EQ(read_file(index), many_index);
    release();
  };
  auto r = test::run_pageidx({file("short.txt"), index}, options);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(index), chapter_index);
  EXPECT_EQ(read_file(file("other-name.idx")), chapter_index);
  EXPECT_EQ(fs::status(index).permissions(), fs::perms::owner_read |
                                                 fs::perms::owner_write |
                                                 fs::perms::group_read);
}

TEST_F(IndexWrite, ASignalWhileWaitingLeavesTheOtherRunsIndexAlone) {
  const std::string index = file("t.idx");
  write_file(index, many_index);
  hold(index);
  run_options options;
  options.terminal = true;
  options.call = [&](int pid) {
    ASSERT_TRUE(someone_waits_for_a_lock());
    kill(pid, SIGTERM);
  };
  auto r = test::run_pageidx({file("short.txt"), index}, options);
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_EQ(read_file(index), many_index);
}

// The process id of the one child of `pid`, as /proc has it; -1 for none.
int child_of(int pid) {
  std::string task = std::to_string(pid);
  std::ifstream children("/proc/" + task + "/task/" + task + "/children");
  int child = -1;
  children >> child;
  return child;
}

TEST_F(IndexWrite, ASignalOnceTheOldIndexIsEmptiedRemovesTheFile) {
  // strace holds the run for a while on its way back from emptying the
  // index: the old index is gone, the new one not yet written. The signal,
  // sent then, is taken as the run goes on.
  struct {
    int signal_number;
    bool cursor; // standard output the terminal, or a pipe
  } cases[] = {
      {SIGINT, true},
      {SIGTERM, true},
      {SIGHUP, false},
      {SIGQUIT, true},
  };
  if (!fs::exists(STRACE_COMMAND))
    GTEST_SKIP() << "strace is missing (Debian: strace)";
  const std::string index = file("t.idx");
  const std::string log = file("strace.log");
  for (const auto &c : cases) {
    SCOPED_TRACE(strsignal(c.signal_number));
    write_file(index, many_index);
    run_options options;
    options.terminal = true;
    options.stdout_to_pipe = !c.cursor;
    options.environment["TERM"] = "xterm-256color";
    // A core file, should SIGQUIT leave one, goes with the folder.
    options.working_dir = dir.path().string();
    int traced = -1;
    options.call = [&](int pid) {
      ASSERT_TRUE(emptied(index));
      for (int tries = 0; tries < 1000 && traced < 0; ++tries, usleep(1000))
        traced = child_of(pid);
      ASSERT_GT(traced, 0);
      kill(traced, c.signal_number);
    };
    auto r = test::run(STRACE_COMMAND,
                       {"-f", "-qq", "-o", log, "-e", "trace=ftruncate", "-e",
                        "inject=ftruncate:delay_exit=500000", PAGEIDX_EXE,
                        file("short.txt"), index},
                       options);
    EXPECT_FALSE(fs::exists(index));
    EXPECT_NE(read_file(log).find("+++ killed by SIG" +
                                  std::string(sigabbrev_np(c.signal_number))),
              std::string::npos)
        << read_file(log);
    if (c.cursor) {
      EXPECT_EQ(r.terminal, hide + test::indexing(file("short.txt")) + show);
    } else {
      EXPECT_EQ(r.out, test::indexing(file("short.txt")));
    }
    EXPECT_EQ(r.err, "");
    fs::remove(file("core"));
  }
}

TEST_F(IndexWrite, NoTerminalTakesTheIndex) {
  // Another pseudo-terminal than the run's own, by its name, and the run's
  // own as /dev/tty while standard output goes elsewhere.
  int controller = -1, other = -1;
  char other_name[256];
  ASSERT_EQ(openpty(&controller, &other, other_name, nullptr, nullptr), 0)
      << std::strerror(errno);
  struct {
    const char *name;
    std::string index;
    bool stdout_to_pipe;
  } cases[] = {
      {"another terminal", other_name, false},
      {"another terminal, output to a pipe", other_name, true},
      {"its own terminal as /dev/tty", "/dev/tty", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    run_options options;
    options.terminal = true;
    options.stdout_to_pipe = c.stdout_to_pipe;
    options.environment["TERM"] = std::nullopt;
    auto r = test::run_pageidx({file("short.txt"), c.index}, options);
    EXPECT_EQ(r.err, "pageidx: " + c.index + ": is a terminal\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out + r.terminal, test::indexing(file("short.txt")));
  }
  // Nothing reached the other terminal.
  fcntl(controller, F_SETFL, O_NONBLOCK);
  char byte;
  EXPECT_EQ(read(controller, &byte, 1), -1);
  close(other);
  close(controller);
}

} // namespace
} // namespace pageidx
