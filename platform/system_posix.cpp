// The system layer on POSIX systems: file descriptors, errno and stat.

#include "platform/system.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <iterator>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pageidx {

namespace {

int last_error = 0;

int failed() {
  last_error = errno;
  return 0;
}

// Writes all `count` bytes, as many times as the descriptor takes them.
int write_all(int fd, const unsigned char *from, std::size_t count) {
  while (count > 0) {
    ssize_t done = write(fd, from, count);
    if (done < 0) {
      if (errno == EINTR)
        continue;
      return failed();
    }
    from += done;
    count -= static_cast<std::size_t>(done);
  }
  return 1;
}

// The interrupt service: the one handler of the signals that end a run from
// outside. While it has something to do (a file in writing is held, or a
// hook is registered) it is installed for each of them that was not ignored
// when it was set; otherwise each signal does what it did before.
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Held back while the handler runs, with the ending signals: a stop would
// leave the run half ended.
constexpr int STOP_SIGNALS[] = {SIGTSTP, SIGTTIN, SIGTTOU};
struct sigaction before_service[std::size(ENDING_SIGNALS)];
bool replaced[std::size(ENDING_SIGNALS)] = {};

// The file in writing: the one that file_create made last, from the moment
// it holds it until it is closed. Kept by its identity too, so that the
// handler removes that one file and not another that took its name since.
// Set with the signals held back.
const char *volatile writing_name = nullptr;
volatile std::sig_atomic_t holding = 0;
int held_fd = -1;
// Whether the file in writing is a regular file, to which a write never
// raises SIGPIPE.
bool held_regular = false;
dev_t held_device = 0;
ino_t held_inode = 0;
// When the name is a symbolic link, the full name of the file it leads to,
// which is the file written and, should the run fail, removed: the link
// itself is left as it is. Empty otherwise.
char held_target[PATH_MAX] = {};

interrupt_hook volatile hooks[4] = {};

sigset_t ending_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int ending : ENDING_SIGNALS)
    sigaddset(&set, ending);
  return set;
}

// The ending signals held back for as long as it lives, so that none meets
// the service half changed.
class signals_held {
public:
  signals_held() {
    sigset_t ending = ending_set();
    sigprocmask(SIG_BLOCK, &ending, &before);
  }
  ~signals_held() { sigprocmask(SIG_SETMASK, &before, nullptr); }
  signals_held(const signals_held &) = delete;
  signals_held &operator=(const signals_held &) = delete;

private:
  sigset_t before;
};

// Whether `path` itself (not a link) is the held file.
bool is_held_file(const char *path) {
  struct stat named;
  return lstat(path, &named) == 0 && S_ISREG(named.st_mode) &&
         named.st_dev == held_device && named.st_ino == held_inode;
}

// Removes the held file, through `name` or the file that the link `name`
// led to when it was held, whichever still leads to the very file held; no
// other file is ever removed. Calls only lstat and unlink, so that a signal
// handler may call it.
void remove_held_file(const char *name) {
  if (holding == 0)
    return;
  if (is_held_file(name))
    unlink(name);
  else if (held_target[0] != '\0' && is_held_file(held_target))
    unlink(held_target);
}

// Removes the held file when the name still leads to it, runs the hooks,
// then hands the signal on: the action from before is put back and the
// signal raised again, to be taken by that action as this handler returns
// (the signal is blocked until then). Calls only lstat, unlink, sigaction
// and raise, and the hooks.
void end_run(int signal_number) {
  int saved_errno = errno;
  remove_held_file(writing_name);
  holding = 0;
  for (interrupt_hook hook : hooks)
    if (hook != nullptr)
      hook();
  for (std::size_t i = 0; i < std::size(ENDING_SIGNALS); ++i)
    if (ENDING_SIGNALS[i] == signal_number && replaced[i])
      sigaction(signal_number, &before_service[i], nullptr);
  raise(signal_number);
  errno = saved_errno;
}

void install_service() {
  struct sigaction ours;
  std::memset(&ours, 0, sizeof ours);
  ours.sa_handler = end_run;
  ours.sa_mask = ending_set();
  for (int stop : STOP_SIGNALS)
    sigaddset(&ours.sa_mask, stop);
  for (std::size_t i = 0; i < std::size(ENDING_SIGNALS); ++i) {
    if (replaced[i])
      continue;
    // A signal ignored when we started (nohup, a script's trap) stays
    // ignored: it cannot end the run.
    struct sigaction current;
    if (sigaction(ENDING_SIGNALS[i], nullptr, &current) != 0 ||
        current.sa_handler == SIG_IGN)
      continue;
    replaced[i] = sigaction(ENDING_SIGNALS[i], &ours, &before_service[i]) == 0;
  }
}

void restore_service() {
  for (std::size_t i = 0; i < std::size(ENDING_SIGNALS); ++i) {
    if (replaced[i])
      sigaction(ENDING_SIGNALS[i], &before_service[i], nullptr);
    replaced[i] = false;
  }
}

// Installs the service or puts the actions from before back, by whether it
// has anything to do. Called with the signals held back.
void update_service() {
  bool needed = holding != 0;
  for (interrupt_hook hook : hooks)
    needed = needed || hook != nullptr;
  if (needed)
    install_service();
  else
    restore_service();
}

// Makes the file open as `fd`, `file` by its status, the file in writing;
// through a symbolic link `name`, the file it leads to.
void hold_in_writing(int fd, const char *name, const struct stat &file) {
  signals_held held;
  writing_name = name;
  held_fd = fd;
  held_regular = S_ISREG(file.st_mode);
  held_device = file.st_dev;
  held_inode = file.st_ino;
  held_target[0] = '\0';
  struct stat named;
  if (lstat(name, &named) == 0 && S_ISLNK(named.st_mode) &&
      (realpath(name, held_target) == nullptr || !is_held_file(held_target)))
    held_target[0] = '\0';
  holding = 1;
  update_service();
}

// The file in writing is complete, or removed already: no signal takes it.
void release_in_writing() {
  signals_held held;
  holding = 0;
  held_fd = -1;
  update_service();
}

// The regular files that file_open opened, each with what is left of it to
// read: its size when it was opened, less what has been read. A file that
// grows while it is read, such as one that standard output is appended to
// through a path that shows it as another file (a FUSE mirror), is read no
// further than that: the bytes it gains were never what was asked to be
// read, and reading on into them might never end. A file that the system
// gives as empty, as those of /proc and /sys are, is read to its end. A
// slot with -1 is free; the programs hold two files open at most.
struct opened_file {
  int fd;
  off_t left;
};
opened_file opened_files[4] = {{-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}};

opened_file *opened(int fd) {
  for (opened_file &file : opened_files)
    if (file.fd == fd)
      return &file;
  return nullptr;
}

// Whether the file open as `fd` is still the one that `name` leads to: a run
// that held it before may have removed it, or another file may have taken
// its name, while this one waited.
bool still_named(int fd, const char *name) {
  struct stat open_file;
  struct stat named;
  return fstat(fd, &open_file) == 0 && stat(name, &named) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

} // namespace

void start_program(int &, char **&) {
  // A write past the file-size limit then fails with EFBIG, which is
  // reported, rather than killing the process with a file half written:
  // the index (whose incomplete file is then removed) and standard output
  // sent to a file alike. An ignored signal stays ignored across exec, but
  // pageidx and pageidx-list start no other program, so the setting ends
  // with the process. SIGPIPE is left alone here: standard output on a
  // closed pipe ends the run as usual, and file_write takes care of the
  // index.
  std::signal(SIGXFSZ, SIG_IGN);
}

int file_open(const char *name) {
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    failed();
    return NO_HANDLE;
  }
  struct stat file;
  opened_file *slot = opened(-1);
  if (fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && file.st_size > 0 &&
      slot != nullptr)
    *slot = {fd, file.st_size};
  return fd;
}

int file_create(const char *name) {
  // How many times a file that lost its name while this run waited is given
  // up for the one the name leads to now. Past that (a file system whose
  // names and open files disagree on identity) the file held is written.
  constexpr int MOST_REOPENS = 100;
  for (int reopens = 0;; ++reopens) {
    // Opened as it is: it is emptied only once held.
    int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      failed();
      return NO_HANDLE;
    }
    struct stat file;
    if (fstat(fd, &file) != 0) {
      failed();
      close(fd);
      return NO_HANDLE;
    }
    // A FIFO or a device takes the bytes as they come, with nothing to
    // empty or to hold.
    if (!S_ISREG(file.st_mode))
      return fd;

    // An advisory lock of the whole file, waited for: every run that writes
    // this index takes it, so the runs follow each other. A file system
    // that keeps no locks gets the file written as before, unheld.
    struct flock whole;
    std::memset(&whole, 0, sizeof whole);
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    int locked;
    while ((locked = fcntl(fd, F_SETLKW, &whole)) != 0 && errno == EINTR)
      continue;
    if (locked != 0 && errno != ENOLCK && errno != EOPNOTSUPP) {
      failed();
      close(fd);
      return NO_HANDLE;
    }
    if (reopens < MOST_REOPENS && !still_named(fd, name)) {
      close(fd);
      continue;
    }

    // Held before it is emptied, so that a signal at the moment the old
    // index goes removes the file that is left.
    hold_in_writing(fd, name, file);
    if (ftruncate(fd, 0) != 0) {
      failed();
      release_in_writing();
      close(fd);
      return NO_HANDLE;
    }
    return fd;
  }
}

int index_open(const char *name, void (*)(const char *)) {
  // How many times a name that came to lead to another file between the two
  // opens below is tried again.
  constexpr int MOST_TRIES = 100;
  for (int tries = 0;; ++tries) {
    // For writing alone first: a FIFO opened for reading too would have this
    // run as its own reader. O_NOCTTY, so that no terminal becomes the
    // controlling one.
    int fd = open(name, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
      failed();
      return NO_HANDLE;
    }
    struct stat file;
    if (fstat(fd, &file) != 0) {
      failed();
      close(fd);
      return NO_HANDLE;
    }
    if (!S_ISREG(file.st_mode))
      return fd;
    // A regular file is opened again for reading and writing, and kept only
    // if it is the same file. The first descriptor goes before any lock is
    // taken: closing it would let go of the locks on the file.
    int both = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (both < 0) {
      failed();
      close(fd);
      return NO_HANDLE;
    }
    close(fd);
    struct stat again;
    if (fstat(both, &again) != 0) {
      failed();
      close(both);
      return NO_HANDLE;
    }
    if ((again.st_dev == file.st_dev && again.st_ino == file.st_ino) ||
        tries == MOST_TRIES)
      return both;
    close(both);
  }
}

handle_kind kind_of(int handle) {
  struct stat file;
  if (fstat(handle, &file) == 0 && S_ISREG(file.st_mode))
    return handle_kind::file;
  return isatty(handle) ? handle_kind::terminal : handle_kind::other;
}

int standard_stream_at(int handle) {
  struct stat file;
  if (fstat(handle, &file) != 0)
    return -1;
  // Standard input last: a terminal is often all three.
  for (int stream : {STANDARD_OUTPUT, STANDARD_ERROR, STANDARD_INPUT}) {
    struct stat open_file;
    if (fstat(stream, &open_file) != 0 || open_file.st_dev != file.st_dev ||
        open_file.st_ino != file.st_ino)
      continue;
    // A device that is not a terminal, such as /dev/null, keeps nothing.
    if (S_ISREG(file.st_mode) || S_ISFIFO(file.st_mode) ||
        S_ISSOCK(file.st_mode) || isatty(stream))
      return stream;
  }
  return -1;
}

int file_hold(int handle, const char *name, void (*waiting)(const char *name)) {
  // How many times a file that lost its name while this run waited is given
  // up for the one the name leads to now. Past that (a file system whose
  // names and open files disagree on identity) the file held is written.
  constexpr int MOST_REOPENS = 100;
  bool said = false;
  for (int reopens = 0;; ++reopens) {
    // An advisory lock of the whole file: every run that writes this index
    // takes it, so the runs follow each other. Tried first without waiting,
    // so that a wait is said before it begins. A file system that keeps no
    // locks gets the file written as before, unheld.
    struct flock whole;
    std::memset(&whole, 0, sizeof whole);
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    int locked = fcntl(handle, F_SETLK, &whole);
    if (locked != 0 && (errno == EAGAIN || errno == EACCES)) {
      if (!said && waiting != nullptr)
        waiting(name);
      said = true;
      while ((locked = fcntl(handle, F_SETLKW, &whole)) != 0 && errno == EINTR)
        continue;
    }
    if (locked != 0 && errno != ENOLCK && errno != EOPNOTSUPP) {
      failed();
      close(handle);
      return NO_HANDLE;
    }
    if (reopens == MOST_REOPENS || still_named(handle, name))
      return handle;
    close(handle);
    handle = index_open(name, nullptr);
    if (handle == NO_HANDLE || kind_of(handle) != handle_kind::file)
      return handle;
  }
}

int file_commit(int) {
  // Every read of the file reads what was written, from the page cache;
  // a failure to write it back is reported by the close where it can be.
  return 1;
}

int file_rewind(int handle) {
  return lseek(handle, 0, SEEK_SET) == 0 ? 1 : failed();
}

int file_empty(int handle, const char *name) {
  struct stat file;
  if (fstat(handle, &file) != 0)
    return failed();
  // Held in writing before it is emptied, so that a signal at the moment the
  // old index goes removes the file that is left.
  hold_in_writing(handle, name, file);
  if (ftruncate(handle, 0) != 0 || lseek(handle, 0, SEEK_SET) != 0)
    return failed();
  return 1;
}

void file_discard(int handle, const char *name) {
  int saved = last_error;
  // Removed while it is still held, so that no run that waits for it can
  // have written it in between.
  if (handle == held_fd) {
    signals_held held;
    remove_held_file(name);
    holding = 0;
    held_fd = -1;
    update_service();
  }
  close(handle);
  last_error = saved;
}

int add_interrupt_hook(interrupt_hook hook) {
  signals_held held;
  interrupt_hook volatile *free_slot = nullptr;
  for (interrupt_hook volatile &slot : hooks) {
    if (slot == hook)
      return 1;
    if (slot == nullptr && free_slot == nullptr)
      free_slot = &slot;
  }
  if (free_slot == nullptr)
    return 0;
  *free_slot = hook;
  update_service();
  return 1;
}

void remove_interrupt_hook(interrupt_hook hook) {
  for (interrupt_hook volatile &slot : hooks)
    if (slot == hook) {
      signals_held held;
      slot = nullptr;
      update_service();
    }
}

long file_read(int handle, unsigned char *into, std::size_t count) {
  opened_file *file = opened(handle);
  if (file != nullptr && static_cast<off_t>(count) > file->left)
    count = static_cast<std::size_t>(file->left);
  if (count == 0)
    return 0;
  for (;;) {
    ssize_t got = read(handle, into, count);
    if (got >= 0) {
      if (file != nullptr)
        file->left -= got;
      return static_cast<long>(got);
    }
    if (errno != EINTR)
      return failed() - 1;
  }
}

int file_write(int handle, const unsigned char *from, std::size_t count) {
  // A pipe or FIFO whose reader has gone makes the write fail with EPIPE,
  // reported like any failed write; SIGPIPE would end the process first.
  // The file in writing, a regular file, raises none: its writes, a whole
  // index's many, go without the two calls.
  if (handle == held_fd && held_regular)
    return write_all(handle, from, count);
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  struct sigaction before;
  bool replaced = sigaction(SIGPIPE, &ignore, &before) == 0;
  int result = write_all(handle, from, count);
  if (replaced)
    sigaction(SIGPIPE, &before, nullptr);
  return result;
}

int file_close(int handle) {
  // Closed, the file is complete or already removed: no signal takes it now.
  if (handle == held_fd)
    release_in_writing();
  if (opened_file *file = opened(handle); file != nullptr && handle >= 0)
    file->fd = -1;
  return close(handle) == 0 ? 1 : failed();
}

int write_message(int stream, const char *text, std::size_t count) {
  return write_all(stream, reinterpret_cast<const unsigned char *>(text),
                   count);
}

int write_raw(int stream, const unsigned char *from, std::size_t count) {
  return write_all(stream, from, count);
}

namespace {

// Whether `path` lies in the folders that hold names of the process's open
// streams and devices, whose meaning is a given process's.
bool names_a_stream(const char *path) {
  return std::strncmp(path, "/dev/", 5) == 0 ||
         std::strncmp(path, "/proc/", 6) == 0;
}

// Puts `count` bytes of `from` at `at` in `path`, which holds `size`, and
// a zero byte after them, keeping what fits. Returns the length it meant to
// make, which may be more than fits.
std::size_t put_path(char *path, std::size_t size, std::size_t at,
                     const char *from, std::size_t count) {
  if (at < size) {
    std::size_t room = size - 1 - at;
    std::size_t kept = count < room ? count : room;
    std::memcpy(path + at, from, kept);
    path[at + kept] = '\0';
  }
  return at + count;
}

} // namespace

int is_lasting_file(const char *name, int handle) {
  struct stat info;
  if (fstat(handle, &info) != 0 || !S_ISREG(info.st_mode))
    return 0;
  // The name and every link on the way from it, as absolute paths. The
  // system finds no file by a path of PATH_MAX bytes or more: such a path
  // is no link that leads on.
  char path[PATH_MAX];
  std::size_t length = 0;
  if (name[0] != '/') {
    if (getcwd(path, sizeof path) == nullptr)
      return 0;
    length = put_path(path, sizeof path, std::strlen(path), "/", 1);
  }
  length = put_path(path, sizeof path, length, name, std::strlen(name));
  for (int hops = 0; hops < 40; ++hops) {
    if (names_a_stream(path))
      return 0;
    if (length >= sizeof path)
      return 1;
    char target[PATH_MAX];
    ssize_t got = readlink(path, target, sizeof target - 1);
    if (got < 0)
      return 1;
    std::size_t count = static_cast<std::size_t>(got);
    if (target[0] == '/') {
      length = put_path(path, sizeof path, 0, target, count);
    } else {
      std::size_t folder = std::strrchr(path, '/') + 1 - path;
      length = put_path(path, sizeof path, folder, target, count);
    }
  }
  return 0;
}

int same_file(const char *a, const char *b) {
  // stat follows symbolic links, so a link and its target are one file.
  struct stat first;
  struct stat second;
  return stat(a, &first) == 0 && stat(b, &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

int standard_stream_of(const char *name) {
  struct stat file;
  if (stat(name, &file) != 0)
    return 0;
  for (int stream : {STANDARD_OUTPUT, STANDARD_ERROR}) {
    struct stat open_file;
    if (fstat(stream, &open_file) != 0 || open_file.st_dev != file.st_dev ||
        open_file.st_ino != file.st_ino)
      continue;
    // A device that is not a terminal, such as /dev/null, keeps nothing.
    if (S_ISREG(file.st_mode) || S_ISFIFO(file.st_mode) ||
        S_ISSOCK(file.st_mode) || isatty(stream))
      return stream;
  }
  return 0;
}

void remove_if_regular_file(const char *name) {
  // lstat, so that a link to a regular file is not taken for one.
  int saved = last_error;
  struct stat status;
  if (lstat(name, &status) == 0 && S_ISREG(status.st_mode))
    unlink(name);
  last_error = saved;
}

int system_error() { return last_error; }

const char *error_text(int code) { return std::strerror(code); }

int options_are_case_sensitive() { return 1; }

} // namespace pageidx
