#include "tests/support.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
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
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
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

std::filesystem::path path_of(const std::string &name) {
#ifdef _WIN32
  // A narrow string would be taken in the ANSI code page.
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
#else
  return name;
#endif
}

std::string temp_dir::file(const std::string &name) const {
#ifdef _WIN32
  std::u8string utf8 = (path_ / path_of(name)).u8string();
  return std::string(utf8.begin(), utf8.end());
#else
  return (path_ / name).string();
#endif
}

void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream out(path_of(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out)
    ADD_FAILURE() << "cannot write " << path;
}

std::string read_file(const std::string &path) {
  std::ifstream in(path_of(path), std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string printed(const std::string &text) {
#ifdef _WIN32
  return end_to_end::with_crlf(text);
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

std::uint32_t record_offset(const std::string &index, std::size_t at) {
  std::uint32_t offset = 0;
  for (int i = 3; i >= 0; --i)
    offset = offset << 8 | static_cast<unsigned char>(index.at(at + 24 + i));
  return offset;
}

const std::string full_device_reason = "No space left on device";

std::string long_listing_index(int entries, std::string &listing) {
  std::string index;
  listing.clear();
  for (int number = 1; number <= entries; ++number) {
    int length = number % (23 + 1);
    bool escaped = number % 3 == 0;
    std::string title(static_cast<std::size_t>(length), escaped ? '\x1b' : 'a');
    std::string shown;
    for (int i = 0; i < length; ++i)
      shown += escaped ? "\\x1B" : "a";
    // Offsets from one digit to seven.
    std::uint32_t offset = static_cast<std::uint32_t>(number) *
                               static_cast<std::uint32_t>(number) * 3 +
                           1;
    index += record(title, offset);
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%2d %6u 0x%05X", number,
                  static_cast<unsigned>(offset), static_cast<unsigned>(offset));
    listing += std::string(numbers) + (length > 0 ? " " + shown : "") + "\n";
  }
  index += record("/end/", static_cast<std::uint32_t>(entries) *
                                   static_cast<std::uint32_t>(entries) * 3 +
                               2);
  listing += std::to_string(entries) + " entries\n";
  return index;
}

std::string numbered_pages(int form_feeds) {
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

// The UTF-8 text `text` as Windows takes it, in UTF-16.
std::wstring wide(const std::string &text) {
  if (text.empty())
    return {};
  int count = MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                  static_cast<int>(text.size()), nullptr, 0);
  std::wstring units(static_cast<std::size_t>(count), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      units.data(), count);
  return units;
}

// Reads a pipe to its end.
void drain(HANDLE pipe, std::string &into) {
  char chunk[4096];
  DWORD got;
  while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0)
    into.append(chunk, got);
}

} // namespace

bool other_user_available() { return false; }

run_result run(const std::string &program, const std::vector<std::string> &args,
               const run_options &options) {
  run_result result;
  if (options.terminal || !options.environment.empty() ||
      !options.ignored_signals.empty() || options.file_size_limit > 0 ||
      options.as_other_user) {
    ADD_FAILURE() << "a pseudo-terminal, a changed environment, signals, "
                     "limits and another user are for POSIX runs only";
    return result;
  }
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
    out_write = CreateFileW(wide(options.stdout_path).c_str(), GENERIC_WRITE,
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

  // The wide form, so that names in any script reach the child as they are.
  std::wstring wide_line = wide(line);
  std::wstring wide_dir = wide(options.working_dir);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION process = {};
  // wine's server now and then fails a process start with an internal
  // error when the machine is loaded: the program never ran, so the start
  // is tried again, a few times, before the case fails on it.
  const int attempts = 10;
  BOOL spawned = FALSE;
  for (int attempt = 1;; ++attempt) {
    spawned = CreateProcessW(wide(program).c_str(), wide_line.data(), nullptr,
                             nullptr, TRUE, 0, nullptr,
                             wide_dir.empty() ? nullptr : wide_dir.c_str(),
                             &startup, &process);
    if (spawned || GetLastError() != ERROR_INTERNAL_ERROR ||
        attempt == attempts)
      break;
    Sleep(100);
  }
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

// How long a child may stay quiet on every stream before it counts as hung.
constexpr int QUIET_LIMIT_MS = 30000;
// How often a job's child is looked at, while it is quiet, for a stop.
constexpr int STOP_CHECK_MS = 10;

void close_fd(int &fd) {
  if (fd >= 0)
    close(fd);
  fd = -1;
}

// Our own environment with `changes` made, as NAME=VALUE strings.
std::vector<std::string> child_environment(
    const std::map<std::string, std::optional<std::string>> &changes) {
  std::vector<std::string> env;
  for (char **e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (changes.count(entry.substr(0, entry.find('='))) == 0)
      env.push_back(entry);
  }
  for (const auto &[name, value] : changes)
    if (value)
      env.push_back(name + "=" + *value);
  return env;
}

// The signal that has stopped the child since it was last looked at, or 0.
// WSTOPPED alone reports stops only, and leaves an ending for the last wait.
int stop_of(int pid) {
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WNOHANG) != 0 ||
      info.si_pid != pid)
    return 0;
  return info.si_status;
}

// Reads the child's streams to their end, typing on its terminal when it
// shows what the options wait for, then waits for the child to end. Takes
// over the file descriptors and closes them.
run_result finish(int pid, int out_fd, int err_fd, int terminal_fd,
                  const run_options &options) {
  run_result result;
  pollfd fds[3] = {
      {terminal_fd, POLLIN, 0}, {out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string *sinks[3] = {&result.terminal, &result.out, &result.err};
  int open_count = 0;
  for (const pollfd &p : fds)
    open_count += p.fd >= 0;
  bool typed = terminal_fd < 0 || options.typed.empty();
  bool called = terminal_fd < 0 || !options.call;
  int quiet_ms = 0;
  while (open_count > 0) {
    if (!typed &&
        result.terminal.find(options.type_after) != std::string::npos) {
      // Through the terminal's line discipline, as a keyboard sends it.
      typed = write(terminal_fd, options.typed.data(), options.typed.size()) ==
              static_cast<ssize_t>(options.typed.size());
    }
    if (!called &&
        result.terminal.find(options.call_after) != std::string::npos) {
      called = true;
      options.call(pid);
    }
    int wait_ms = options.job_control ? STOP_CHECK_MS : QUIET_LIMIT_MS;
    int ready = poll(fds, 3, wait_ms);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready == 0 && (quiet_ms += wait_ms) < QUIET_LIMIT_MS) {
      int stop_signal = stop_of(pid);
      if (stop_signal == 0)
        continue;
      // All it wrote before it stopped, read without waiting: a read that
      // finds nothing first has the terminal pass on what it still holds,
      // so nothing written is missed. What ends is left for the loop.
      for (pollfd &p : fds) {
        if (p.fd < 0)
          continue;
        int flags = fcntl(p.fd, F_GETFL);
        fcntl(p.fd, F_SETFL, flags | O_NONBLOCK);
        char chunk[4096];
        ssize_t got;
        while ((got = read(p.fd, chunk, sizeof chunk)) > 0)
          sinks[&p - fds]->append(chunk, static_cast<std::size_t>(got));
        fcntl(p.fd, F_SETFL, flags);
      }
      if (result.stop_signal == 0) {
        result.stop_signal = stop_signal;
        result.terminal_at_stop = result.terminal;
        result.out_at_stop = result.out;
      }
      kill(getpgid(pid) == pid ? -pid : pid, SIGCONT);
      quiet_ms = 0;
      continue;
    }
    if (ready <= 0) {
      ADD_FAILURE() << "the child did not finish; terminal so far: "
                    << testing::PrintToString(result.terminal)
                    << ", standard output so far: "
                    << testing::PrintToString(result.out);
      kill(pid, SIGKILL);
      break;
    }
    quiet_ms = 0;
    for (pollfd &p : fds) {
      if (p.fd < 0 || p.revents == 0)
        continue;
      char chunk[4096];
      ssize_t got = read(p.fd, chunk, sizeof chunk);
      if (got > 0) {
        sinks[&p - fds]->append(chunk, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // A terminal reads EIO, not an end of file, once the child's side
        // is closed.
        close_fd(p.fd);
        --open_count;
      }
    }
  }
  for (pollfd &p : fds)
    close_fd(p.fd);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status))
    result.exit_status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.signal = WTERMSIG(status);
  return result;
}

// For the keeper and the holder of a job's process group: holds no file
// descriptor, so that no stream of the child stays open through it, takes no
// signal but SIGKILL, and waits for the one that PR_SET_PDEATHSIG sends when
// its parent ends.
[[noreturn]] void wait_for_parent_to_end() {
  close_range(0, ~0U, 0);
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, nullptr);
  for (;;)
    pause();
}

// In the child, as the session leader it has just become: makes its process
// group one that stop signals stop (see run_options::job_control). Returns
// once the holder is in the group.
bool hold_process_group() {
  pid_t group = getpid();
  int ready[2];
  if (pipe(ready) != 0)
    return false;
  if (fork() == 0) {
    // The keeper: the parent, elsewhere in the session, of the holder.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    setpgid(0, 0);
    if (fork() == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (setpgid(0, group) == 0) {
        ssize_t ignored = write(ready[1], "", 1);
        (void)ignored;
      }
    }
    wait_for_parent_to_end();
  }
  close(ready[1]);
  // At its end, unread, when the keeper or the holder failed.
  char byte;
  ssize_t got;
  while ((got = read(ready[0], &byte, 1)) < 0 && errno == EINTR) {
  }
  close(ready[0]);
  return got == 1;
}

// In the child, between fork and exec: only calls that are safe there. On a
// failure, sends errno through `report` and ends.
[[noreturn]] void start_child(const char *program, char *const argv[],
                              char *const envp[], const char *stdout_path,
                              const char *working_dir, int terminal, int out,
                              int err, int report, const run_options &options) {
  // Handlers do not survive the exec, but ignored signals and the signal
  // mask do: set both as a shell would hand them over.
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  for (int number = 1; number < NSIG; ++number) {
    action.sa_handler = SIG_DFL;
    for (int ignored : options.ignored_signals)
      if (ignored == number)
        action.sa_handler = SIG_IGN;
    sigaction(number, &action, nullptr); // fails for SIGKILL and SIGSTOP
  }
  sigset_t none;
  sigemptyset(&none);
  bool failed = sigprocmask(SIG_SETMASK, &none, nullptr) != 0;
  if (options.file_size_limit > 0) {
    rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                 static_cast<rlim_t>(options.file_size_limit)};
    failed = failed || setrlimit(RLIMIT_FSIZE, &limit) != 0;
  }
  if (!failed && terminal >= 0) {
    failed = setsid() < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0 ||
             dup2(terminal, STDIN_FILENO) < 0 ||
             (options.job_control && !hold_process_group());
  } else if (!failed) {
    // Without a terminal, a group of its own in our session is one that a
    // stop signal stops.
    int empty = open("/dev/null", O_RDONLY | O_CLOEXEC);
    failed = empty < 0 || dup2(empty, STDIN_FILENO) < 0 ||
             (options.job_control && setpgid(0, 0) != 0);
  }
  if (!failed && *stdout_path != '\0') {
    int file =
        open(stdout_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    failed = file < 0 || dup2(file, STDOUT_FILENO) < 0;
  } else if (!failed) {
    failed = dup2(out >= 0 ? out : terminal, STDOUT_FILENO) < 0;
  }
  failed = failed || dup2(err, STDERR_FILENO) < 0 ||
           (*working_dir != '\0' && chdir(working_dir) != 0);
  if (!failed)
    execve(program, argv, envp);
  int error = errno;
  ssize_t ignored = write(report, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

} // namespace

bool other_user_available() {
  return geteuid() == 0 && *SETPRIV_COMMAND != '\0' &&
         access(SETPRIV_COMMAND, X_OK) == 0;
}

run_result run(const std::string &program, const std::vector<std::string> &args,
               const run_options &options) {
  if (options.as_other_user) {
    std::vector<std::string> setpriv_args = {"--reuid=65534", "--regid=65534",
                                             "--clear-groups", program};
    setpriv_args.insert(setpriv_args.end(), args.begin(), args.end());
    run_options as_root = options;
    as_root.as_other_user = false;
    return run(SETPRIV_COMMAND, setpriv_args, as_root);
  }
  std::vector<std::string> env = child_environment(options.environment);
  std::vector<char *> envp;
  for (std::string &entry : env)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_strings = args;
  arg_strings.insert(arg_strings.begin(), program);
  std::vector<char *> argv;
  for (std::string &arg : arg_strings)
    argv.push_back(arg.data());
  argv.push_back(nullptr);

  // Every descriptor is opened close-on-exec: the child keeps only the
  // copies it makes as its standard streams, and no other child started
  // meanwhile inherits a stray end that would keep a pipe open.
  int master = -1, slave = -1;
  int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1}, report[2] = {-1, -1};
  bool stdout_piped = options.stdout_path.empty() &&
                      (!options.terminal || options.stdout_to_pipe);
  if (options.terminal) {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty: " << std::strerror(errno);
      return {};
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    // The terminal's modes belong to the device, so they are set here once
    // for the child.
    termios modes;
    tcgetattr(slave, &modes);
    modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(slave, TCSANOW, &modes);
  }
  if (pipe2(err_pipe, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0 ||
      (stdout_piped && pipe2(out_pipe, O_CLOEXEC) != 0)) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    for (int *fd : {&master, &slave, &out_pipe[0], &out_pipe[1], &err_pipe[0],
                    &err_pipe[1], &report[0], &report[1]})
      close_fd(*fd);
    return {};
  }

  pid_t pid = fork();
  if (pid == 0)
    start_child(program.c_str(), argv.data(), envp.data(),
                options.stdout_path.c_str(), options.working_dir.c_str(), slave,
                out_pipe[1], err_pipe[1], report[1], options);
  int fork_error = errno;
  for (int *fd : {&slave, &out_pipe[1], &err_pipe[1], &report[1]})
    close_fd(*fd);
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(fork_error);
    for (int *fd : {&master, &out_pipe[0], &err_pipe[0], &report[0]})
      close_fd(*fd);
    return {};
  }

  // The report pipe closes unread when the exec succeeds.
  int child_error = 0;
  ssize_t got;
  while ((got = read(report[0], &child_error, sizeof child_error)) < 0 &&
         errno == EINTR) {
  }
  close_fd(report[0]);
  run_result result = finish(pid, out_pipe[0], err_pipe[0], master, options);
  if (got > 0)
    ADD_FAILURE() << "cannot run " << program << ": "
                  << std::strerror(child_error);
  return result;
}

run_result collect(const child_process &child, const run_options &options) {
  return finish(child.pid, child.out, child.err, -1, options);
}

fuse_mirror::fuse_mirror(const std::string &from, const std::string &at)
    : at_(at) {
  std::error_code ignored;
  std::filesystem::create_directory(at, ignored);
  auto r = run(BINDFS_COMMAND, {from, at});
  mounted_ = r.exit_status == 0;
  EXPECT_TRUE(mounted_) << "bindfs: " << r.err;
}

fuse_mirror::~fuse_mirror() {
  if (mounted_) {
    EXPECT_EQ(run(FUSERMOUNT_COMMAND, {"-u", at_}).exit_status, 0);
  }
}

#endif

bool whole_runs() {
  const char *whole = std::getenv("PAGEIDX_TEST_WHOLE");
  return whole != nullptr && *whole != '\0';
}

run_result run_pageidx(const std::vector<std::string> &args,
                       const run_options &options) {
  if (!whole_runs() || args.size() < 2 || args[0] == "--whole")
    return run(PAGEIDX_EXE, args, options);
  std::vector<std::string> whole = args;
  whole.insert(whole.begin(), "--whole");
  return run(PAGEIDX_EXE, whole, options);
}

run_result run_list(const std::vector<std::string> &args,
                    const run_options &options) {
  return run(PAGEIDX_LIST_EXE, args, options);
}

std::string read_back(const std::string &shown) {
  auto hex = [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c));
  };
  auto value = [](char c) { return c <= '9' ? c - '0' : (c & 0x0F) + 9; };
  std::string bytes;
  for (std::size_t i = 0; i < shown.size();) {
    std::size_t run = 0;
    while (i + run < shown.size() && shown[i + run] == '\\')
      ++run;
    if (run == 0) {
      bytes += shown[i++];
      continue;
    }
    std::size_t after = i + run;
    bool escape_follows = after + 2 < shown.size() && shown[after] == 'x' &&
                          hex(shown[after + 1]) && hex(shown[after + 2]);
    if (!escape_follows) {
      bytes.append(run, '\\');
    } else {
      bytes.append(run / 2, '\\');
      if (run % 2 == 1) {
        bytes += static_cast<char>(value(shown[after + 1]) << 4 |
                                   value(shown[after + 2]));
        after += 3;
      }
    }
    i = after;
  }
  return bytes;
}

} // namespace pageidx::test
