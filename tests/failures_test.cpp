// Failures are reported, with exit status 1 and no "Write Complete!", and
// nothing is lost: not the text, not an old index, not a device. Limits that
// cut the text short are kept but not silently. And the slow or stuck runs
// that could pass for failures: a text from a slow FIFO is read to its end,
// and a run killed while it waits to open its text has said what it was
// indexing. The failures that DOS can meet as well run with the cases that
// every system runs (end_to_end_cases.h).

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tests/support.h"

namespace pageidx {
namespace {

using test::chapter_text;
using test::numbered_pages;

using test::host_file;
using test::printed;
using test::read_file;
using test::run_options;
using test::run_pageidx;
using test::write_file;
namespace fs = std::filesystem;

// The messages as they reach standard output.
std::string indexing(const std::string &name) {
  return printed(test::indexing(name));
}

std::string complete(const std::string &index) {
  return printed(test::complete(index));
}

// Windows opens no folder as a file: the open itself is refused, and the
// text counts as one that cannot be opened.
#ifdef _WIN32
const char *const folder_reason = "Permission denied";
const std::string folder_abort = test::forced_abort;
#else
const char *const folder_reason = "Is a directory";
const std::string folder_abort;
#endif

class Failures : public test::in_temp_dir {};

TEST_F(Failures, AnUnreadableTextLeavesTheIndexAlone) {
  write_file(file("old.idx"), "old contents");
  fs::create_directory(file("folder"));
  for (const char *index : {"old.idx", "new.idx"}) {
    SCOPED_TRACE(index);
    auto r = run_pageidx({file("folder"), file(index)});
    EXPECT_EQ(r.out, indexing(file("folder")) + folder_abort);
    EXPECT_EQ(r.err, printed("pageidx: " + file("folder") + ": " +
                             folder_reason + "\n"));
    EXPECT_EQ(r.exit_status, 1);
  }
  EXPECT_EQ(read_file(file("old.idx")), "old contents");
  EXPECT_FALSE(fs::exists(file("new.idx")));
}

TEST_F(Failures, AnIndexThatCannotBeWrittenIsReported) {
  write_file(file("t.txt"), chapter_text);
  fs::create_directory(file("folder"));
  struct {
    const char *name;
    std::string index;
    std::string reason;
  } cases[] = {
      {"a folder", file("folder"), folder_reason},
      {"a file even root may not write", host_file("/proc/sys/kernel/ostype"),
       "Permission denied"},
      {"a full disk", host_file("/dev/full"), "No space left on device"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run_pageidx({file("t.txt"), c.index});
    EXPECT_EQ(r.out, indexing(file("t.txt")));
    EXPECT_EQ(r.err, printed("pageidx: " + c.index + ": " + c.reason + "\n"));
    EXPECT_EQ(r.exit_status, 1);
  }
#ifndef _WIN32
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
#endif
  EXPECT_TRUE(fs::is_directory(file("folder")));
  EXPECT_EQ(read_file(file("t.txt")), chapter_text);
}

TEST_F(Failures, TheTextIsNeverItsOwnIndex) {
  write_file(file("t.txt"), chapter_text);
  fs::create_hard_link(file("t.txt"), file("hard.idx"));
  std::vector<std::string> indexes = {"t.txt", "./t.txt", "hard.idx"};
#ifdef _WIN32
  // Windows takes either slash and any case for one name. wine makes no
  // symbolic links, so those are tried on POSIX systems alone.
  indexes.push_back("T.TXT");
#else
  fs::create_symlink("t.txt", file("soft.idx"));
  indexes.push_back("soft.idx");
#endif
  run_options in_dir;
  in_dir.working_dir = dir.path().string();
  for (const std::string &index : indexes) {
    SCOPED_TRACE(index);
    auto r = run_pageidx({"t.txt", index}, in_dir);
    EXPECT_EQ(r.out, indexing("t.txt"));
    EXPECT_EQ(r.err,
              printed("pageidx: t.txt and " + index + " are the same file\n"));
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(read_file(file("t.txt")), chapter_text);
  }
}

#ifndef _WIN32
// File size limits, signals and FIFOs are POSIX's own.

// A FIFO that has a reader when pageidx opens it, and whose reader goes as
// soon as pageidx has it open for writing. The FIFO is filled first, so
// pageidx's write waits for room and cannot be done before the reader has
// gone: the write then fails with EPIPE, and SIGPIPE is sent.
class reader_that_leaves {
public:
  explicit reader_that_leaves(const std::string &fifo) {
    if (mkfifo(fifo.c_str(), 0600) != 0) {
      ADD_FAILURE() << "mkfifo: " << std::strerror(errno);
      return;
    }
    reader_ = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader_ < 0 || writer < 0) {
      ADD_FAILURE() << "open " << fifo << ": " << std::strerror(errno);
      return;
    }
    char block[4096] = {};
    while (write(writer, block, sizeof block) > 0) {
    }
    while (write(writer, block, 1) > 0) {
    }
    close(writer);
    // With no writer left, the reader sees a hang-up; it ends once pageidx
    // has opened the FIFO. The bound only keeps a broken run from holding
    // the test: the runner's own limit then fails it.
    watcher_ = std::thread([this] {
      for (int waited = 0; waited < 40000; ++waited) {
        pollfd hang_up = {reader_, POLLIN, 0};
        if (poll(&hang_up, 1, 0) == 1 && (hang_up.revents & POLLHUP) == 0)
          break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      close(reader_);
    });
  }
  ~reader_that_leaves() {
    if (watcher_.joinable())
      watcher_.join();
  }
  reader_that_leaves(const reader_that_leaves &) = delete;
  reader_that_leaves &operator=(const reader_that_leaves &) = delete;

private:
  int reader_ = -1;
  std::thread watcher_;
};

TEST_F(Failures, AFailedWriteIsReportedWhateverTheSignalsAtStart) {
  // 70 pages make a 1,708-byte index. Under a file size limit of 1,024
  // bytes (`ulimit -f 1` in bash) the write stops part way with EFBIG, even
  // for root, and SIGXFSZ is sent; a FIFO whose reader has gone refuses it
  // with EPIPE and SIGPIPE. Each run is on a terminal, whose cursor must be
  // shown again.
  write_file(file("t.txt"), numbered_pages(70));
  // An old index of 60 pages, which the run empties before it writes.
  write_file(file("old.idx"),
             end_to_end::first_sixty_index(end_to_end::many_pages(60)));
  fs::create_symlink("/dev/full", file("full.idx"));
  const std::string fifo = file("index.fifo");
  struct {
    const char *name;
    std::string index;
    std::vector<int> ignored_signals;
    std::string reason;
  } cases[] = {
      {"new index over the size limit", file("new.idx"), {}, "File too large"},
      {"old index over the size limit", file("old.idx"), {}, "File too large"},
      {"SIGXFSZ ignored at start",
       file("new.idx"),
       {SIGXFSZ},
       "File too large"},
      {"link to a full device",
       file("full.idx"),
       {},
       "No space left on device"},
      {"FIFO whose reader has gone", fifo, {}, "Broken pipe"},
      {"SIGPIPE ignored at start", fifo, {SIGPIPE}, "Broken pipe"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<reader_that_leaves> reader;
    if (c.index == fifo) {
      fs::remove(fifo);
      reader.emplace(fifo);
    }
    run_options options;
    options.terminal = true;
    options.environment["TERM"] = "xterm-256color";
    options.file_size_limit = 1024;
    options.ignored_signals = c.ignored_signals;
    auto r = run_pageidx({file("t.txt"), c.index}, options);
    reader.reset();
    EXPECT_EQ(r.terminal, test::escape::hide + indexing(file("t.txt")) +
                              test::escape::xterm_underline +
                              test::escape::show);
    EXPECT_EQ(r.err, "pageidx: " + c.index + ": " + c.reason + "\n");
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(c.index)));
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(file("new.idx"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(file("old.idx"))));
  // Only regular files are removed: the link, the device and the FIFO stay.
  EXPECT_TRUE(fs::is_symlink(file("full.idx")));
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(read_file(file("t.txt")), numbered_pages(70));
}

TEST_F(Failures, TheStartLineIsOutBeforeTheTextIsOpened) {
  // Opening a FIFO that no one writes waits for ever; the run is killed
  // while it waits, with no chance to write anything on its way out. The
  // start line must be in the log all the same, whatever standard output
  // is: here a regular file.
  const std::string fifo = file("text.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  run_options to_log;
  to_log.stdout_path = file("log");
  auto r = test::run("/bin/sh",
                     {"-c", "exec timeout -s KILL 1 \"$0\" \"$@\"", PAGEIDX_EXE,
                      fifo, file("t.idx")},
                     to_log);
  // timeout passes the kill on: it ends by SIGKILL itself, or with 137.
  EXPECT_TRUE(r.signal == SIGKILL || r.exit_status == 128 + SIGKILL) << r.err;
  EXPECT_EQ(read_file(file("log")), indexing(fifo));
  EXPECT_FALSE(fs::exists(file("t.idx")));
}

TEST_F(Failures, TheIndexIsNeverTheProgramsOwnOutput) {
  // Standard output or standard error named as the index, through the
  // shell's redirections as users write them: the index would be written
  // over the messages, or they into it. Refused before anything is created.
  write_file(file("t.txt"), chapter_text);
  const std::string old_index = test::chapter_index;
  const std::string is_stdout =
      "pageidx: /dev/stdout: is the same file as standard output\n";
  const std::string is_stderr =
      "pageidx: /dev/stderr: is the same file as standard error\n";
  const std::string cursor_and = test::escape::hide + indexing("t.txt");
  const std::string cursor_back =
      test::escape::xterm_underline + test::escape::show;
  struct {
    const char *name;
    std::string redirection; // after the command in sh; none: the runner's
    std::string index;
    bool terminal;
    bool stdout_to_pipe; // with a terminal, standard output to a pipe
    std::string out;     // standard output, when the runner reads it
    std::string err;     // standard error, when the runner reads it
    std::string on_terminal;
    std::string file; // out.idx afterwards
  } cases[] = {
      {"standard output a new file", "> out.idx", "/dev/stdout", false, false,
       "", is_stdout, "", indexing("t.txt")},
      {"standard output appended to", ">> out.idx", "/dev/stdout", false, false,
       "", is_stdout, "", old_index + indexing("t.txt")},
      {"standard output by its own name", "> out.idx", "out.idx", false, false,
       "", "pageidx: out.idx: is the same file as standard output\n", "",
       indexing("t.txt")},
      {"standard output a pipe", "", "/dev/stdout", false, false,
       indexing("t.txt"), is_stdout, "", old_index},
      {"standard error a new file", "2> out.idx", "/dev/stderr", false, false,
       indexing("t.txt"), "", "", is_stderr},
      {"standard error appended to", "2>> out.idx", "/dev/stderr", false, false,
       indexing("t.txt"), "", "", old_index + is_stderr},
      {"standard error a pipe", "", "/dev/stderr", false, false,
       indexing("t.txt"), is_stderr, "", old_index},
      // A file read as standard input is never written either, and on
      // Windows the run would wait for its own handle.
      {"standard input the index", "< out.idx", "out.idx", false, false,
       indexing("t.txt"),
       "pageidx: out.idx: is the same file as standard input\n", "", old_index},
      {"standard input as /dev/stdin", "< out.idx", "/dev/stdin", false, false,
       indexing("t.txt"),
       "pageidx: /dev/stdin: is the same file as standard input\n", "",
       old_index},
      {"standard output a terminal", "", "/dev/stdout", true, false, "",
       is_stdout, cursor_and + cursor_back, old_index},
      // Standard input is the terminal too.
      {"standard error a terminal", "2>&0", "/dev/stderr", true, true,
       indexing("t.txt"), "", is_stderr, old_index},
  };
  run_options options;
  options.working_dir = dir.path().string();
  options.environment["TERM"] = "xterm-256color";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(file("out.idx"), old_index);
    options.terminal = c.terminal;
    options.stdout_to_pipe = c.stdout_to_pipe;
    auto r = test::run("/bin/sh",
                       {"-c", "exec \"$0\" \"$@\" " + c.redirection,
                        PAGEIDX_EXE, "t.txt", c.index},
                       options);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.terminal, c.on_terminal);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(read_file(file("out.idx")), c.file);
  }
  EXPECT_EQ(read_file(file("t.txt")), chapter_text);

  // A sink that keeps nothing may take both the index and the messages.
  for (const char *redirection :
       {"/dev/null > /dev/null 2> /dev/null", "/dev/stdout > /dev/null",
        "/dev/stderr 2> /dev/null"}) {
    SCOPED_TRACE(redirection);
    options.terminal = false;
    auto r = test::run(
        "/bin/sh",
        {"-c", std::string("exec \"$0\" t.txt ") + redirection, PAGEIDX_EXE},
        options);
    EXPECT_EQ(r.exit_status, 0) << r.err;
  }
}
#else
TEST_F(Failures, TheIndexIsNeverTheProgramsOwnOutput) {
  // Windows has no /dev/stdout; the file that standard output goes to is
  // named by its own name.
  write_file(file("t.txt"), chapter_text);
  run_options to_file;
  to_file.stdout_path = file("out.idx");
  auto r = run_pageidx({file("t.txt"), file("out.idx")}, to_file);
  EXPECT_EQ(r.err, printed("pageidx: " + file("out.idx") +
                           ": is the same file as standard output\n"));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(read_file(file("out.idx")), indexing(file("t.txt")));

  r = run_pageidx({file("t.txt"), "NUL"});
  EXPECT_EQ(r.exit_status, 0) << r.err;

  // The console, by each of its names, whether or not the run has one: the
  // binary index would garble the screen. One diagnostic, naming it (how a
  // backslash in a name is shown is the diagnostics' own rule).
  for (const char *console :
       {"CON", "con", "CONOUT$", "\\\\.\\CON", "\\\\.\\CONOUT$",
        "CON:", "con.txt", "CON ", "con.", "CON .txt", "CONIN$"}) {
    SCOPED_TRACE(console);
    r = run_pageidx({file("t.txt"), console});
    const std::string reason = printed(": is a terminal\n");
    EXPECT_TRUE(r.err.starts_with("pageidx: ") && r.err.ends_with(reason) &&
                r.err.find('\n') == r.err.size() - 1)
        << r.err;
    EXPECT_EQ(r.out, indexing(file("t.txt")));
    EXPECT_EQ(r.exit_status, 1);
  }
}
#endif

TEST_F(Failures, AFullStandardOutputIsReported) {
  write_file(file("t.txt"), chapter_text);
  struct {
    const char *name;
    std::vector<std::string> args;
    std::string before; // the diagnostics before the one for the output
  } cases[] = {
      {"success", {file("t.txt"), file("t.idx")}, ""},
      {"missing text",
       {file("absent"), file("t.idx")},
       "pageidx: " + file("absent") + ": No such file or directory\n"},
      {"usage", {}, ""},
      {"version", {"--version"}, ""},
  };
  run_options full;
  full.stdout_path = host_file("/dev/full");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run_pageidx(c.args, full);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, printed(c.before + "pageidx: standard output: " +
                             test::full_device_reason + "\n"));
  }
  EXPECT_EQ(read_file(file("t.idx")).size(), 56u) << "the index is whole";
}

TEST_F(Failures, CutTextsAreIndexedWithAWarning) {
  std::string long_tail = numbered_pages(3) + std::string(130000, 'x');
  struct {
    const char *name;
    std::string text;
    std::vector<std::string> warnings;
  } cases[] = {
      {"exactly 128000 bytes, no form feed",
       std::string(128000, 'y'),
       {"no form feed, so the index has no page"}},
      {"longer than 128000 bytes",
       long_tail,
       {"only the first 128000 bytes are indexed"}},
      {"61 pages", numbered_pages(61), {"only the first 60 pages are indexed"}},
      {"61st page after the end mark",
       numbered_pages(60) + "\x1a" + numbered_pages(5),
       {}},
      {"0x1A at offset 4, then 200000 bytes",
       "abc\x0c\x1a" + std::string(200000, 'v'),
       {}},
      {"0x1A as the last byte read",
       std::string(127999, 'u') + "\x1a" + numbered_pages(3),
       {"no form feed, so the index has no page"}},
      {"0x1A as the first byte left out",
       std::string(128000, 't') + "\x1a" + numbered_pages(3),
       {"only the first 128000 bytes are indexed",
        "no form feed, so the index has no page"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(file("t.txt"), c.text);
    auto r = run_pageidx({file("t.txt"), file("t.idx")});
    EXPECT_EQ(r.out, indexing(file("t.txt")) + complete(file("t.idx")));
    std::string warned;
    for (const std::string &warning : c.warnings)
      warned += "pageidx: warning: " + file("t.txt") + ": " + warning + "\n";
    EXPECT_EQ(r.err, printed(warned));
    EXPECT_EQ(r.exit_status, 0);
  }
}

TEST_F(Failures, BothLimitsAreWarnedOf) {
  std::string text = numbered_pages(80) + std::string(130000, 'z');
  write_file(file("t.txt"), text);
  auto r = run_pageidx({file("t.txt"), file("t.idx")});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err,
            printed("pageidx: warning: " + file("t.txt") +
                    ": only the first 128000 bytes are indexed\n"
                    "pageidx: warning: " +
                    file("t.txt") + ": only the first 60 pages are indexed\n"));
  EXPECT_EQ(read_file(file("t.idx")).size(), 1708u);
}

#ifndef _WIN32
TEST_F(Failures, ASlowFifoIsReadToItsEnd) {
  // The writer sends the text in pieces with pauses, so each read sees only
  // part of it; the index must hold the pages of every piece.
  std::string fifo = file("text.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string text =
      numbered_pages(40) + std::string(90000, 'w') + "\x0cLast page\r\n";
  std::thread writer([&] {
    std::FILE *out = std::fopen(fifo.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::setvbuf(out, nullptr, _IONBF, 0);
    for (std::size_t at = 0; at < text.size(); at += 7000) {
      std::fwrite(text.data() + at, 1,
                  std::min<std::size_t>(7000, text.size() - at), out);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::fclose(out);
  });
  auto r = run_pageidx({fifo, file("t.idx")});
  writer.join();
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  write_file(file("t.txt"), text);
  auto from_file = run_pageidx({file("t.txt"), file("file.idx")});
  ASSERT_EQ(from_file.exit_status, 0);
  std::string index = read_file(file("t.idx"));
  EXPECT_EQ(index.size(), 28u * 42);
  EXPECT_TRUE(index == read_file(file("file.idx")));
}
#endif

} // namespace
} // namespace pageidx
