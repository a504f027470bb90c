// The index is written whole or not at all, whatever happens around the
// run: two runs on one index follow each other rather than mix, a run that
// waits for another says so and touches nothing of it, a run ended by a
// signal or a failed write leaves no incomplete file behind (through a
// symbolic link too) and removes no file but its own, a file system that
// lets two runs write at once is caught by the read-back, a file that is
// not an index is never replaced, and no terminal takes the binary index.
// All on the built pageidx, with real signals, a real tracer holding the
// run at a system call, a real FUSE mirror, and real pseudo-terminals.

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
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

  // Holds a lock on all of `name` until release(): a write lock, as a run
  // of pageidx writing it does, or a read lock, as a reader may take. The
  // lock is this test process's own.
  void hold(const std::string &name, short type = F_WRLCK) {
    held = open(name.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0) << std::strerror(errno);
    struct flock whole = {};
    whole.l_type = type;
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

// Waits until some process waits for a lock on `name` that another holds,
// as /proc/locks shows with a "->" line that ends the device with the
// file's inode number; ten seconds at most. The list is the whole
// system's: other programs' locks are not taken for this one.
bool someone_waits_for_a_lock(const std::string &name) {
  struct stat file;
  if (stat(name.c_str(), &file) != 0)
    return false;
  const std::string inode = ":" + std::to_string(file.st_ino) + " ";
  for (int tries = 0; tries < 1000; ++tries) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line))
      if (line.find("->") != std::string::npos &&
          line.find(inode) != std::string::npos)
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
  // mode stay. While another holds it, even a reader with a shared lock,
  // not a byte of it changes, and the run says once that it waits.
  struct {
    const char *name;
    short lock;
  } cases[] = {
      {"another run's write lock", F_WRLCK},
      {"a reader's shared lock", F_RDLCK},
  };
  const std::string index = file("t.idx");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file("other-name.idx"));
    write_file(index, many_index);
    ASSERT_EQ(chmod(index.c_str(), 0640), 0);
    fs::create_hard_link(index, file("other-name.idx"));
    hold(index, c.lock);
    run_options options;
    options.terminal = true;
    options.call = [&](int) {
      ASSERT_TRUE(someone_waits_for_a_lock(index));
      EXPECT_EQ(read_file(index), many_index);
      release();
    };
    auto r = test::run_pageidx({file("short.txt"), index}, options);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err,
              "pageidx: " + index + ": waiting: another program holds it\n");
    EXPECT_EQ(read_file(index), chapter_index);
    EXPECT_EQ(read_file(file("other-name.idx")), chapter_index);
    EXPECT_EQ(fs::status(index).permissions(), fs::perms::owner_read |
                                                   fs::perms::owner_write |
                                                   fs::perms::group_read);
  }
}

TEST_F(IndexWrite, ASignalWhileWaitingLeavesTheOtherRunsIndexAlone) {
  const std::string index = file("t.idx");
  write_file(index, many_index);
  hold(index);
  run_options options;
  options.terminal = true;
  options.call = [&](int pid) {
    ASSERT_TRUE(someone_waits_for_a_lock(index));
    kill(pid, SIGTERM);
  };
  auto r = test::run_pageidx({file("short.txt"), index}, options);
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_EQ(read_file(index), many_index);
}

// Runs `args` under strace. LeakSanitizer, in a sanitizer build, cannot
// look at a process that a tracer holds: its leak check, and only that, is
// left out of the traced run.
test::run_result run_traced(const std::vector<std::string> &args,
                            run_options options) {
  const char *asan = std::getenv("ASAN_OPTIONS");
  options.environment["ASAN_OPTIONS"] =
      std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
  return test::run(STRACE_COMMAND, args, options);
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

TEST_F(IndexWrite, ATerminalThatTheUserMayOnlyWriteIsKnownForOne) {
  // A login terminal is the user's, group tty, mode 0620: others of group
  // tty may write to it (as write(1) does) but not read it. pageidx run as
  // such a user, by setpriv, must still know it for a terminal, and write
  // nothing to it.
  if (!fs::exists(SETPRIV_COMMAND))
    GTEST_SKIP() << "setpriv is missing (Debian: util-linux)";
  struct group *tty = getgrnam("tty");
  ASSERT_NE(tty, nullptr) << "no group tty";
  int controller = -1, terminal = -1;
  char name[256];
  ASSERT_EQ(openpty(&controller, &terminal, name, nullptr, nullptr), 0)
      << std::strerror(errno);
  ASSERT_EQ(chown(name, 0, tty->gr_gid), 0) << std::strerror(errno);
  ASSERT_EQ(chmod(name, 0620), 0) << std::strerror(errno);
  // The other user reads the text; the folder is the test's.
  fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(file("short.txt"), fs::perms::others_read,
                  fs::perm_options::add);
  auto r = test::run(SETPRIV_COMMAND,
                     {"--reuid=65534", "--regid=" + std::to_string(tty->gr_gid),
                      "--clear-groups", PAGEIDX_EXE, file("short.txt"), name});
  EXPECT_EQ(r.err, std::string("pageidx: ") + name + ": is a terminal\n");
  EXPECT_EQ(r.out, test::indexing(file("short.txt")));
  EXPECT_EQ(r.exit_status, 1);
  fcntl(controller, F_SETFL, O_NONBLOCK);
  char byte;
  EXPECT_EQ(read(controller, &byte, 1), -1) << "the terminal got the index";
  close(terminal);
  close(controller);
}

TEST_F(IndexWrite, NoFileButAnIndexIsReplacedThroughAFuseMirrorEither) {
  // The mirror's path and the folder's lead to one file that same_file
  // cannot tell for one (another device): the text is still not replaced,
  // as it is not an index. Each way round, each file byte for byte as it
  // was.
  if (!fs::exists(BINDFS_COMMAND))
    GTEST_SKIP() << "bindfs is missing (Debian: bindfs)";
  fs::create_directory(file("src"));
  write_file(file("src/t.txt"), test::numbered_pages(3));
  test::fuse_mirror mirror(file("src"), file("mnt"));
  ASSERT_TRUE(mirror.mounted());
  struct {
    std::string text, index;
  } cases[] = {
      {file("src/t.txt"), file("mnt/t.txt")},
      {file("mnt/t.txt"), file("src/t.txt")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.index);
    auto r = test::run_pageidx({c.text, c.index});
    EXPECT_EQ(r.err,
              "pageidx: " + c.index + ": is not a page index; not replaced\n");
    EXPECT_EQ(r.out, test::indexing(c.text));
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(read_file(file("src/t.txt")), test::numbered_pages(3));
  }
}

TEST_F(IndexWrite, ARunWhoseIndexChangedWhileWrittenDoesNotSaySoIsComplete) {
  // One file by two paths, the folder's and a FUSE mirror's, whose locks
  // are not shared: two runs write it at once. strace holds the first
  // between its write and its read-back (the second lseek, back to the
  // start) while the second writes the short index whole. The first reads
  // back what it did not write: a failure, not "Write Complete!".
  if (!fs::exists(BINDFS_COMMAND) || !fs::exists(STRACE_COMMAND))
    GTEST_SKIP() << "bindfs or strace is missing (Debian: bindfs, strace)";
  fs::create_directory(file("src"));
  test::fuse_mirror mirror(file("src"), file("mnt"));
  ASSERT_TRUE(mirror.mounted());
  const std::string index = file("src/t.idx");
  const std::string log = file("strace.log");
  test::run_result second;
  run_options options;
  options.terminal = true;
  options.stdout_to_pipe = true;
  options.call = [&](int) {
    for (int tries = 0; tries < 1000; ++tries, usleep(10000))
      if (fs::exists(index) && fs::file_size(index) == many_index.size())
        break;
    second = test::run_pageidx({file("short.txt"), file("mnt/t.idx")});
  };
  auto first = run_traced({"-qq", "-o", log, "-e", "trace=lseek", "-e",
                           "inject=lseek:delay_enter=1000000:when=2",
                           PAGEIDX_EXE, file("many.txt"), index},
                          options);
  EXPECT_EQ(second.exit_status, 0) << second.err;
  EXPECT_EQ(second.out, test::indexing(file("short.txt")) +
                            test::complete(file("mnt/t.idx")));
  EXPECT_EQ(first.err, "pageidx: " + index +
                           ": changed while it was written: it reads back "
                           "otherwise\n")
      << read_file(log);
  EXPECT_EQ(first.out, test::indexing(file("many.txt")));
  EXPECT_EQ(first.exit_status, 1);
  // What the second run wrote is its whole index, and stays.
  EXPECT_EQ(read_file(index), chapter_index);
}

TEST_F(IndexWrite, AFailedWriteRemovesNoFileButItsOwn) {
  // The run's write fails at a file size limit; strace holds it there, at
  // its way out of that write or at its unlink. Meanwhile another run
  // writes the index whole, or another file is renamed onto its name: the
  // failed run removes neither, and the other run's index or the file
  // that took the name stays as it was.
  if (!fs::exists(STRACE_COMMAND))
    GTEST_SKIP() << "strace is missing (Debian: strace)";
  const std::string index = file("t.idx");
  const std::string log = file("strace.log");
  struct {
    const char *name;
    std::vector<std::string> hold; // where strace holds the failing run
    std::function<void()> meanwhile;
    std::string left; // what the index's name holds at the end
  } cases[] = {
      {"another run writes the index",
       {"-e", "trace=unlink,unlinkat", "-e",
        "inject=unlink,unlinkat:delay_enter=1000000"},
       [&] {
         int other = start(file("short.txt"), index);
         EXPECT_EQ(status_of(other), 0);
       },
       chapter_index},
      {"a file is renamed onto its name",
       {"-e", "trace=write", "-e", "inject=write:delay_exit=1000000:when=3"},
       [&] {
         write_file(file("other"), "another file");
         fs::rename(file("other"), index);
       },
       "another file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(index, chapter_index);
    run_options options;
    options.terminal = true;
    options.stdout_to_pipe = true;
    options.file_size_limit = 1024;
    options.call = [&](int) {
      for (int tries = 0; tries < 1000; ++tries, usleep(10000))
        if (fs::file_size(index) == 1024)
          break;
      ASSERT_EQ(fs::file_size(index), 1024u) << "the write did not fail";
      c.meanwhile();
    };
    std::vector<std::string> args = {"-qq", "-o", log};
    args.insert(args.end(), c.hold.begin(), c.hold.end());
    args.insert(args.end(), {PAGEIDX_EXE, file("many.txt"), index});
    auto r = run_traced(args, options);
    EXPECT_EQ(r.err, "pageidx: " + index + ": File too large\n")
        << read_file(log);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(fs::exists(index));
    if (fs::exists(index)) {
      EXPECT_EQ(read_file(index), c.left);
    }
  }
}

TEST_F(IndexWrite, ThroughASymbolicLinkNothingEmptyOrPartialStaysBehind) {
  // The index named by a link: a write cut by a file size limit, and a
  // signal once the old index is emptied (strace holds the run there).
  // The file the link leads to is removed, as the file itself would be;
  // the link stays, leading nowhere.
  if (!fs::exists(STRACE_COMMAND))
    GTEST_SKIP() << "strace is missing (Debian: strace)";
  const std::string link = file("link.idx");
  const std::string target = file("target.idx");
  fs::create_symlink("target.idx", link);
  struct {
    const char *name;
    bool signal; // or a write past the size limit
  } cases[] = {{"a write cut by a file size limit", false},
               {"SIGTERM once the old index is emptied", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(target, many_index);
    run_options options;
    options.terminal = true;
    options.stdout_to_pipe = true;
    std::vector<std::string> args = {PAGEIDX_EXE, file("many.txt"), link};
    if (c.signal) {
      args.insert(args.begin(), {"-f", "-qq", "-o", file("strace.log"), "-e",
                                 "trace=ftruncate", "-e",
                                 "inject=ftruncate:delay_exit=500000"});
      options.call = [&](int pid) {
        ASSERT_TRUE(emptied(target));
        int traced = -1;
        for (int tries = 0; tries < 1000 && traced < 0; ++tries, usleep(1000))
          traced = child_of(pid);
        ASSERT_GT(traced, 0);
        kill(traced, SIGTERM);
      };
    } else {
      options.file_size_limit = 1024;
    }
    auto r = c.signal ? run_traced(args, options)
                      : test::run_pageidx({file("many.txt"), link}, options);
    EXPECT_EQ(r.err, c.signal ? "" : "pageidx: " + link + ": File too large\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    EXPECT_TRUE(fs::is_symlink(link));
  }
}

} // namespace
} // namespace pageidx
