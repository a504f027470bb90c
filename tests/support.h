// Helpers shared by the tests: temporary folders, whole files as byte
// strings, and running a program as a child process.
#pragma once

#include <filesystem>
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

// Bytes written out in a test as the file would hold them.
std::string bytes(std::initializer_list<unsigned char> list);

} // namespace pageidx::test
