#include "console/cursor.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <signal.h>
#include <unistd.h>

#include "console/terminal.h"
#include "platform/system.h"

namespace pageidx {

namespace {

// Bit 5 of the start line hides the cursor; bits 0 to 4 are the line itself.
constexpr unsigned HIDDEN_BIT = 0x20;
constexpr unsigned LINE_MASK = 0x1F;
// A cell is 8 scan lines high; a cursor starting in its lower half is drawn
// as an underline, a taller one as a block.
constexpr unsigned FIRST_UNDERLINE_LINE = 4;

// DEC private mode 25 turns the cursor off and on.
constexpr char HIDE[] = "\x1b[?25l";
constexpr char SHOW[] = "\x1b[?25h";
// DECSCUSR, blinking as a PC's text cursor does.
constexpr char XTERM_UNDERLINE[] = "\x1b[3 q";
constexpr char XTERM_BLOCK[] = "\x1b[1 q";
// The Linux console ignores DECSCUSR; its own sequence takes a cell height.
constexpr char LINUX_UNDERLINE[] = "\x1b[?2c";
constexpr char LINUX_BLOCK[] = "\x1b[?6c";

bool set_up = false;
terminal_kind kind = terminal_kind::none;
// Where the escapes go. The signal handler writes there too.
volatile std::sig_atomic_t out_fd = -1;

// The signals that stop the run from the terminal (Ctrl-Z, or a background
// job that reads or writes the terminal), and what each did before the
// cursor was hidden. Those that end it are the platform's interrupt
// service's (platform/system.h): the cursor registers with it to be shown.
constexpr int STOP_SIGNALS[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr int STOP_COUNT = sizeof STOP_SIGNALS / sizeof STOP_SIGNALS[0];
// Held back with the stops while the cursor changes or a stop is handled,
// so that the interrupt service, which shows the cursor, finds it as the
// run left it.
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction saved_actions[STOP_COUNT];
bool replaced[STOP_COUNT] = {};

// What the stop handler needs, made before it can run, so that it calls
// nothing but write, sigaction, sigprocmask and raise: its own action to put
// back after the stop, the default action (stop the process), and each
// signal in a set of its own.
struct sigaction stop_action;
struct sigaction default_action;
sigset_t alone[STOP_COUNT];

// Writes a change in one write(2), straight to the file descriptor: nothing
// is held back in a buffer, so the change shows at once and stays in order
// with messages written the same way. A change that cannot be shown is no
// reason to stop the run, so a failure is let go. The handlers use it too.
void send(const char *bytes, std::size_t count) {
  ssize_t ignored = write(out_fd, bytes, count);
  (void)ignored;
}

// The interrupt service's hook: the run is ending, with the cursor shown.
void show_at_end() { send(SHOW, sizeof SHOW - 1); }

// Shows the cursor, stops the process as the signal would have, and once it
// is continued (SIGCONT, as a shell's fg sends) hides the cursor again and
// takes the signal back. Every caught signal stays blocked meanwhile but the
// one that stops: one that ends the run waits for the cursor to be hidden
// again, so that the interrupt service shows it last. A blocked SIGTTOU also
// lets a background job write the escapes without being stopped for it.
void show_and_stop(int signal_number) {
  int saved_errno = errno;
  int i = 0;
  while (i < STOP_COUNT - 1 && STOP_SIGNALS[i] != signal_number)
    ++i;
  send(SHOW, sizeof SHOW - 1);
  sigaction(signal_number, &default_action, nullptr);
  sigset_t before;
  sigprocmask(SIG_UNBLOCK, &alone[i], &before);
  // The process stops here, and goes on from here when continued. In a
  // process group that no shell holds (an orphaned one) the kernel drops
  // the stop, and the run simply goes on.
  raise(signal_number);
  // Blocked again before the handler is back, so that a second stop waits
  // for it rather than stopping with the cursor shown and nothing to hide
  // it again.
  sigprocmask(SIG_SETMASK, &before, nullptr);
  sigaction(signal_number, &stop_action, nullptr);
  send(HIDE, sizeof HIDE - 1);
  errno = saved_errno;
}

// The signals that stop or end the run, blocked while a handler runs.
sigset_t caught_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int stop : STOP_SIGNALS)
    sigaddset(&set, stop);
  for (int ending : ENDING_SIGNALS)
    sigaddset(&set, ending);
  return set;
}

void install_handlers() {
  // A stopped run goes on where it was: a read or an open that the stop
  // interrupted is restarted rather than failed with EINTR.
  std::memset(&stop_action, 0, sizeof stop_action);
  stop_action.sa_handler = show_and_stop;
  stop_action.sa_flags = SA_RESTART;
  stop_action.sa_mask = caught_set();
  std::memset(&default_action, 0, sizeof default_action);
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);

  for (int i = 0; i < STOP_COUNT; ++i) {
    sigemptyset(&alone[i]);
    sigaddset(&alone[i], STOP_SIGNALS[i]);
    if (replaced[i])
      continue;
    // A signal ignored when we started (a background job, a script that
    // traps it) stays ignored: it cannot stop the run.
    struct sigaction current;
    if (sigaction(STOP_SIGNALS[i], nullptr, &current) != 0 ||
        current.sa_handler == SIG_IGN)
      continue;
    replaced[i] =
        sigaction(STOP_SIGNALS[i], &stop_action, &saved_actions[i]) == 0;
  }
  add_interrupt_hook(show_at_end);
}

void restore_handlers() {
  remove_interrupt_hook(show_at_end);
  for (int i = 0; i < STOP_COUNT; ++i) {
    if (replaced[i])
      sigaction(STOP_SIGNALS[i], &saved_actions[i], nullptr);
    replaced[i] = false;
  }
}

const char *shape_sequence(unsigned line) {
  bool underline = line >= FIRST_UNDERLINE_LINE;
  if (kind == terminal_kind::linux_console)
    return underline ? LINUX_UNDERLINE : LINUX_BLOCK;
  return underline ? XTERM_UNDERLINE : XTERM_BLOCK;
}

} // namespace

terminal_kind detect_terminal(int fd, const char *term) {
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0 ||
      isatty(fd) == 0)
    return terminal_kind::none;
  // "linux" and its variants such as "linux-16color".
  if (std::strncmp(term, "linux", 5) == 0 &&
      (term[5] == '\0' || term[5] == '-'))
    return terminal_kind::linux_console;
  return terminal_kind::xterm;
}

void setup_cursor(int fd, terminal_kind fd_kind) {
  restore_handlers();
  out_fd = fd;
  kind = fd < 0 ? terminal_kind::none : fd_kind;
  set_up = true;
}

void set_cursor(unsigned start, unsigned end, unsigned flags) {
  // A terminal offers no way to give the cursor's height line by line: the
  // start line alone picks the underline or the block.
  (void)end;
  if (!set_up)
    setup_cursor(STDOUT_FILENO,
                 detect_terminal(STDOUT_FILENO, std::getenv("TERM")));
  if (kind == terminal_kind::none)
    return;

  unsigned line = (start | flags) & 0xFF;
  if ((line & HIDDEN_BIT) != 0) {
    // Handlers first, so that no moment passes with the cursor hidden and
    // nothing to show it again; the signals are held back meanwhile, so that
    // none meets a handler half set up.
    sigset_t caught = caught_set(), before;
    sigprocmask(SIG_BLOCK, &caught, &before);
    install_handlers();
    send(HIDE, sizeof HIDE - 1);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return;
  }
  // The shape and the show go out together, so that the terminal never
  // shows the cursor in its old shape.
  char change[16];
  const char *shape = shape_sequence(line & LINE_MASK);
  std::size_t shape_length = std::strlen(shape);
  std::memcpy(change, shape, shape_length);
  std::memcpy(change + shape_length, SHOW, sizeof SHOW - 1);
  // With the signals held back until their old actions are in place: a stop
  // between the show and the restore would otherwise hide the cursor again
  // as the run goes on, and leave it hidden.
  sigset_t caught = caught_set(), before;
  sigprocmask(SIG_BLOCK, &caught, &before);
  send(change, shape_length + sizeof SHOW - 1);
  restore_handlers();
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

} // namespace pageidx
