// Helpers shared by the tests: temporary folders, whole files as byte
// strings, running a program as a child process, and the texts and records
// that many tests use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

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

void write_file(const std::string &path, const std::string &bytes);
// The whole file; fails the test when it cannot be read.
std::string read_file(const std::string &path);

// How a child process ended and what it wrote.
struct run_result {
  int exit_status = -1; // -1 when it died by a signal
  int signal = 0;       // the signal that ended it, or 0
  std::string out;      // standard output, unless redirected
  std::string err;      // standard error
};

struct run_options {
  // Standard output goes to this file when set, rather than to a pipe.
  std::string stdout_path;
  // Folder to run in; the test's own when empty.
  std::string working_dir;
};

// Runs `program` with `args` (argv[1] onwards), standard input empty, and
// waits for it to end.
run_result run(const std::string &program, const std::vector<std::string> &args,
               const run_options &options = {});

#ifndef _WIN32
// Waits for the child process `pid` to end, and gives its exit status, or
// the signal that ended it.
void wait_for_child(int pid, int &exit_status, int &signal);
#endif

// Runs the built pageidx.
run_result run_pageidx(const std::vector<std::string> &args,
                       const run_options &options = {});

// The bytes a program writes for the message lines `text` through standard
// output or standard error. Both are in text mode, so on Windows each LF goes
// out as CR LF; elsewhere the bytes are the text itself.
std::string printed(const std::string &text);

// The host's own file `name`, such as /dev/full or a file in /proc, by a name
// the programs under test can open. A Windows build runs under wine, which
// shows the host's root folder as drive Z:.
std::string host_file(const std::string &name);

// A fixture for tests that work in a fresh temporary folder.
class in_temp_dir : public testing::Test {
protected:
  std::string file(const std::string &name) const { return dir.file(name); }
  temp_dir dir;
};

// One index record as the file holds it: the title zero-filled to 24 bytes,
// then the offset least significant byte first. Built here byte by byte, so
// that tests do not take the code under test as their own oracle.
std::string record(const std::string &title, std::uint32_t offset);

// "Preface" and then `form_feeds` pages titled "Page 1", "Page 2", ...,
// with CR LF line ends.
std::string paged_text(int form_feeds);

// The smallest text with one page, and its index.
inline const std::string chapter_text = "Intro\r\n\x0c"
                                        "Chapter one\r\nbody\x1a";
inline const std::string chapter_index =
    record("Chapter one", 8) + record("/end/", 25);

} // namespace pageidx::test
