// A signal that ends the run goes through the system layer's interrupt
// service: the file in writing is removed first, then each hook runs, and
// the process still dies by that signal. Without a file held or a hook, the
// signal does what it did before, and one ignored at start stays ignored.

#include "platform/system.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "tests/support.h"

namespace pageidx {
namespace {

// Where the child's hooks report, and the file they look for.
int report_fd = -1;
const char *looked_for = nullptr;

void say(const char *what) {
  ssize_t ignored = write(report_fd, what, std::strlen(what));
  (void)ignored;
}

// Says whether the file in writing is still there when the hook runs.
void first_hook() { say(access(looked_for, F_OK) == 0 ? "there;" : "gone;"); }
void second_hook() { say("second;"); }

// Runs `body` in a child whose hooks report to a pipe, read back as the
// child's standard output.
template <typename Body> test::run_result in_child(Body body) {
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
    report_fd = pipe_ends[1];
    body();
    say("lived;");
    _exit(0);
  }
  close(pipe_ends[1]);
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    close(pipe_ends[0]);
    return {};
  }
  return test::collect({pid, pipe_ends[0]});
}

class Interrupt : public test::in_temp_dir {};

TEST_F(Interrupt, RemovesTheFileInWritingThenRunsTheHooksAndStillKills) {
  const std::string name = file("t.idx");
  looked_for = name.c_str();
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal_number));
    test::write_file(name, "an old index");
    auto r = in_child([&] {
      add_interrupt_hook(first_hook);
      add_interrupt_hook(second_hook);
      // Added twice, run once.
      add_interrupt_hook(second_hook);
      if (file_create(looked_for) == NO_HANDLE)
        say("no file;");
      raise(signal_number);
    });
    EXPECT_EQ(r.out, "gone;second;");
    EXPECT_EQ(r.signal, signal_number);
    EXPECT_FALSE(std::filesystem::exists(name));
  }
}

TEST_F(Interrupt, WhatTheServiceTakesIsLetGoAtTheClose) {
  const std::string name = file("t.idx");
  looked_for = name.c_str();
  struct {
    const char *name;
    bool remove_hook;
    std::string expected;
  } cases[] = {
      // Closed, the file is whole: it stays, and the hook still runs.
      {"closed, hook kept", false, "there;"},
      // Nothing left to do: the signal acts as before, running nothing.
      {"closed, hook removed", true, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto r = in_child([&] {
      add_interrupt_hook(first_hook);
      int handle = file_create(looked_for);
      const unsigned char byte = 'x';
      if (handle == NO_HANDLE || file_write(handle, &byte, 1) == 0 ||
          file_close(handle) == 0)
        say("no file;");
      if (c.remove_hook)
        remove_interrupt_hook(first_hook);
      raise(SIGTERM);
    });
    EXPECT_EQ(r.out, c.expected);
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(test::read_file(name), "x");
  }
}

TEST_F(Interrupt, ASignalIgnoredAtStartStaysIgnored) {
  // As under nohup: the hangup neither ends the run nor takes its file.
  const std::string name = file("t.idx");
  looked_for = name.c_str();
  auto r = in_child([&] {
    signal(SIGHUP, SIG_IGN);
    add_interrupt_hook(first_hook);
    int handle = file_create(looked_for);
    raise(SIGHUP);
    if (handle == NO_HANDLE || file_close(handle) == 0)
      say("no file;");
  });
  EXPECT_EQ(r.out, "lived;");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_TRUE(std::filesystem::exists(name));
}

} // namespace
} // namespace pageidx
