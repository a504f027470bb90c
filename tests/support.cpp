#include "tests/support.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

#ifdef _WIN32
#include <random>
#include <thread>
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;
#endif

namespace pageidx::test {

#ifdef _WIN32

temp_dir::temp_dir() {
  // Windows has no mkdtemp; a folder that create_directory makes is ours
  // alone, so try random names until one is new.
  std::random_device seed;
  std::mt19937_64 random(seed() ^ GetCurrentProcessId());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate =
        std::filesystem::temp_directory_path() /
        ("pageidx-test-" + std::to_string(random() % 1000000000));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
  }
  ADD_FAILURE() << "cannot make a temporary folder";
}

#else

temp_dir::temp_dir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "pageidx-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
  path_ = pattern;
}

#endif

temp_dir::~temp_dir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string temp_dir::file(const std::string &name) const {
  return (path_ / name).string();
}

void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out)
    ADD_FAILURE() << "cannot write " << path;
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string printed(const std::string &text) {
#ifdef _WIN32
  std::string lines;
  for (char c : text) {
    if (c == '\n')
      lines += '\r';
    lines += c;
  }
  return lines;
#else
  return text;
#endif
}

std::string host_file(const std::string &name) {
#ifdef _WIN32
  std::string on_drive = "Z:" + name;
  for (char &c : on_drive)
    if (c == '/')
      c = '\\';
  return on_drive;
#else
  return name;
#endif
}

std::string record(const std::string &title, std::uint32_t offset) {
  std::string r = title;
  r.resize(24, '\0');
  for (int i = 0; i < 4; ++i)
    r += static_cast<char>((offset >> (8 * i)) & 0xFF);
  return r;
}

std::string paged_text(int form_feeds) {
  std::string text = "Preface\r\n";
  for (int i = 1; i <= form_feeds; ++i)
    text += "\x0cPage " + std::to_string(i) + "\r\nbody\r\n";
  return text;
}

#ifdef _WIN32

namespace {

// One argument as the C runtime's command-line parser will split it back out:
// quoted when it holds a blank or a quote or is empty, with the backslashes
// before a quote, or before the closing quote, doubled.
void append_argument(std::string &line, const std::string &arg) {
  if (!line.empty())
    line += ' ';
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
    line += arg;
    return;
  }
  line += '"';
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, '\\');
  line += '"';
}

std::string last_error() { return "error " + std::to_string(GetLastError()); }

// Reads a pipe to its end.
void drain(HANDLE pipe, std::string &into) {
  char chunk[4096];
  DWORD got;
  while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0)
    into.append(chunk, got);
}

} // namespace

run_result run(const std::string &program, const std::vector<std::string> &args,
               const run_options &options) {
  run_result result;
  // The child's ends are inherited; ours are not.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE out_read = nullptr, out_write = nullptr;
  HANDLE err_read = nullptr, err_write = nullptr;
  if (!CreatePipe(&err_read, &err_write, &inherit, 0) ||
      !SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0)) {
    ADD_FAILURE() << "CreatePipe: " << last_error();
    return result;
  }
  if (options.stdout_path.empty()) {
    if (!CreatePipe(&out_read, &out_write, &inherit, 0) ||
        !SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0)) {
      ADD_FAILURE() << "CreatePipe: " << last_error();
      return result;
    }
  } else {
    out_write = CreateFileA(options.stdout_path.c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out_write == INVALID_HANDLE_VALUE) {
      ADD_FAILURE() << "cannot open " << options.stdout_path << ": "
                    << last_error();
      return result;
    }
  }
  HANDLE in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ, &inherit,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);

  std::string line;
  append_argument(line, program);
  for (const std::string &arg : args)
    append_argument(line, arg);

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION process = {};
  BOOL spawned = CreateProcessA(
      program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
      options.working_dir.empty() ? nullptr : options.working_dir.c_str(),
      &startup, &process);
  std::string spawn_error = spawned ? "" : last_error();
  for (HANDLE h : {in, out_write, err_write})
    if (h != nullptr && h != INVALID_HANDLE_VALUE)
      CloseHandle(h);

  if (spawned) {
    // Both pipes at once, so that a child filling one never blocks while
    // we wait on the other.
    std::thread errors([&] { drain(err_read, result.err); });
    if (out_read != nullptr)
      drain(out_read, result.out);
    errors.join();
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status;
    if (GetExitCodeProcess(process.hProcess, &status))
      result.exit_status = static_cast<int>(status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    ADD_FAILURE() << "cannot run " << program << ": " << spawn_error;
  }
  if (out_read != nullptr)
    CloseHandle(out_read);
  CloseHandle(err_read);
  return result;
}

#else

namespace {

// Reads both pipes to their end together, so that a child filling one of
// them never blocks while we wait on the other.
void drain(int out_fd, int err_fd, std::string &out, std::string &err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string *sinks[2] = {&out, &err};
  int open_count = (out_fd >= 0) + (err_fd >= 0);
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0)
        continue;
      char chunk[4096];
      ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

} // namespace

void wait_for_child(int pid, int &exit_status, int &signal) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status))
    exit_status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    signal = WTERMSIG(status);
}

run_result run(const std::string &program, const std::vector<std::string> &args,
               const run_options &options) {
  run_result result;
  int out_pipe[2] = {-1, -1};
  int err_pipe[2];
  if (pipe(err_pipe) != 0 ||
      (options.stdout_path.empty() && pipe(out_pipe) != 0)) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.stdout_path.empty())
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, options.stdout_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
    if (fd > 2)
      posix_spawn_file_actions_addclose(&actions, fd);
  if (!options.working_dir.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());

  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const std::string &arg : args)
    argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr,
                            argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (out_pipe[1] >= 0)
    close(out_pipe[1]);
  close(err_pipe[1]);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot run " << program << ": " << std::strerror(spawned);
    if (out_pipe[0] >= 0)
      close(out_pipe[0]);
    close(err_pipe[0]);
    return result;
  }

  drain(out_pipe[0], err_pipe[0], result.out, result.err);
  wait_for_child(pid, result.exit_status, result.signal);
  return result;
}

#endif

run_result run_pageidx(const std::vector<std::string> &args,
                       const run_options &options) {
  return run(PAGEIDX_EXE, args, options);
}

} // namespace pageidx::test
