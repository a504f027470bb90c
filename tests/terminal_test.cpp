// The built pageidx on a real pseudo-terminal: the cursor is hidden while it
// works and shown again after, on every path that gets past the argument
// check, and on Ctrl-C; nothing but the messages when the output is not a
// terminal that takes escapes.

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "tests/support.h"

extern char **environ;

namespace pageidx {
namespace {

using test::chapter_text;

using test::temp_dir;
using test::write_file;

const std::string hide = "\x1b[?25l";
const std::string show = "\x1b[?25h";
const std::string xterm_underline = "\x1b[3 q";
const std::string linux_underline = "\x1b[?2c";
const std::string usage =
    "Give me a file to index\n  In the form file.txt file.idx\n";

std::string indexing(const std::string &name) {
  return "Indexing the file " + name + "\n";
}

std::string complete(const std::string &index) {
  return "Index File " + index + " Write Complete!\n";
}

struct terminal_options {
  const char *term = "xterm-256color"; // TERM for the child; null: unset
  bool stdout_to_pipe = false; // standard output to a pipe, not the terminal
  std::string interrupt_after; // types Ctrl-C once the terminal shows this
};

struct terminal_run {
  std::string terminal; // every byte that reached the terminal
  std::string piped;    // standard output, when sent to a pipe
  std::string err;      // standard error, always a pipe
  int exit_status = -1; // -1 when it died by a signal
  int signal = 0;
};

// Runs the built pageidx as the session leader of a fresh pseudo-terminal,
// which is its controlling terminal, standard input and (unless piped)
// standard output. Output processing and echo are off, so the terminal
// receives the program's bytes unchanged.
terminal_run run_on_terminal(const std::vector<std::string> &args,
                             const terminal_options &options = {}) {
  terminal_run result;
  std::vector<std::string> env_strings;
  for (char **e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "TERM=", 5) != 0)
      env_strings.emplace_back(*e);
  if (options.term != nullptr)
    env_strings.push_back(std::string("TERM=") + options.term);
  std::vector<char *> envp;
  for (std::string &s : env_strings)
    envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string program = PAGEIDX_EXE;
  std::vector<char *> argv{program.data()};
  std::vector<std::string> arg_copies = args;
  for (std::string &a : arg_copies)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  int err_pipe[2];
  int out_pipe[2] = {-1, -1};
  if (pipe(err_pipe) != 0 || (options.stdout_to_pipe && pipe(out_pipe) != 0)) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  int master;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) {
    ADD_FAILURE() << "forkpty: " << std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    termios modes;
    tcgetattr(STDIN_FILENO, &modes);
    modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    dup2(err_pipe[1], STDERR_FILENO);
    if (options.stdout_to_pipe)
      dup2(out_pipe[1], STDOUT_FILENO);
    for (int fd : {err_pipe[0], err_pipe[1], out_pipe[0], out_pipe[1]})
      if (fd > 2)
        close(fd);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(err_pipe[1]);
  if (out_pipe[1] >= 0)
    close(out_pipe[1]);

  pollfd fds[3] = {
      {master, POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {out_pipe[0], POLLIN, 0}};
  std::string *sinks[3] = {&result.terminal, &result.err, &result.piped};
  int open_count = options.stdout_to_pipe ? 3 : 2;
  bool interrupted = options.interrupt_after.empty();
  while (open_count > 0) {
    // A run that hangs is a failure, not a test that never ends.
    int ready = poll(fds, 3, 20000);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0) {
      ADD_FAILURE() << "pageidx did not finish; terminal so far: "
                    << testing::PrintToString(result.terminal);
      kill(pid, SIGKILL);
      break;
    }
    for (int i = 0; i < 3; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0)
        continue;
      char chunk[4096];
      ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // The terminal reads EIO once the child's side is closed.
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
    if (!interrupted &&
        result.terminal.find(options.interrupt_after) != std::string::npos) {
      // ^C through the line discipline, as a user's keyboard sends it.
      interrupted = write(master, "\x03", 1) == 1;
    }
  }
  for (const pollfd &p : fds)
    if (p.fd >= 0)
      close(p.fd);
  test::wait_for_child(pid, result.exit_status, result.signal);
  return result;
}

class Terminal : public test::in_temp_dir {};

TEST_F(Terminal, HidesTheCursorWhileItWorksOnEveryPathPastTheArguments) {
  write_file(file("t.txt"), chapter_text);
  const std::string text = file("t.txt"), missing = file("missing.txt"),
                    index = file("t.idx"), no_folder = file("none/t.idx");
  struct {
    const char *name;
    const char *term;
    std::vector<std::string> args;
    std::string terminal;
    int exit_status;
  } cases[] = {
      {"indexed",
       "xterm-256color",
       {text, index},
       hide + indexing(text) + complete(index) + xterm_underline + show,
       0},
      {"indexed on the Linux console",
       "linux",
       {text, index},
       hide + indexing(text) + complete(index) + linux_underline + show,
       0},
      {"text missing",
       "xterm-256color",
       {missing, index},
       hide + indexing(missing) + "Forced abort - file missing" +
           xterm_underline + show,
       1},
      {"text missing on the Linux console",
       "linux",
       {missing, index},
       hide + indexing(missing) + "Forced abort - file missing" +
           linux_underline + show,
       1},
      {"index cannot be created",
       "xterm-256color",
       {text, no_folder},
       hide + indexing(text) + xterm_underline + show,
       1},
      {"text is its own index",
       "xterm-256color",
       {text, text},
       hide + indexing(text) + xterm_underline + show,
       1},
      {"usage", "xterm-256color", {text}, usage, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    terminal_options options;
    options.term = c.term;
    auto r = run_on_terminal(c.args, options);
    EXPECT_EQ(r.terminal, c.terminal);
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_EQ(r.exit_status, c.exit_status);
  }
}

TEST_F(Terminal, WritesNoEscapeWhereTheyCannotBeUnderstood) {
  write_file(file("t.txt"), chapter_text);
  const std::string text = file("t.txt"), index = file("t.idx");
  const std::string messages = indexing(text) + complete(index);
  struct {
    const char *name;
    const char *term;
    bool stdout_to_pipe;
  } cases[] = {
      {"TERM=dumb", "dumb", false},
      {"TERM unset", nullptr, false},
      {"TERM empty", "", false},
      {"standard output a pipe", "xterm-256color", true},
      {"standard output a pipe, Linux console", "linux", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    terminal_options options;
    options.term = c.term;
    options.stdout_to_pipe = c.stdout_to_pipe;
    auto r = run_on_terminal({text, index}, options);
    EXPECT_EQ(c.stdout_to_pipe ? r.piped : r.terminal, messages);
    if (c.stdout_to_pipe) {
      EXPECT_EQ(r.terminal, "");
    }
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 0);
  }
}

TEST_F(Terminal, CtrlCWhileBlockedShowsTheCursorAndDiesBySigint) {
  // Opening a FIFO that no one writes blocks until the user gives up.
  const std::string fifo = file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  terminal_options options;
  options.interrupt_after = hide + indexing(fifo);
  auto r = run_on_terminal({fifo, file("t.idx")}, options);
  EXPECT_EQ(r.terminal, hide + indexing(fifo) + show);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.signal, SIGINT);
  EXPECT_EQ(r.exit_status, -1);
}

} // namespace
} // namespace pageidx
