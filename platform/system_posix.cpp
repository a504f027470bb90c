// The system layer on POSIX systems: file descriptors, errno and stat.

#include "platform/system.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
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
  if (fd < 0)
    failed();
  return fd < 0 ? NO_HANDLE : fd;
}

int file_create(const char *name) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0)
    failed();
  return fd < 0 ? NO_HANDLE : fd;
}

long file_read(int handle, unsigned char *into, std::size_t count) {
  for (;;) {
    ssize_t got = read(handle, into, count);
    if (got >= 0)
      return static_cast<long>(got);
    if (errno != EINTR)
      return failed() - 1;
  }
}

int file_write(int handle, const unsigned char *from, std::size_t count) {
  // A pipe or FIFO whose reader has gone makes the write fail with EPIPE,
  // reported like any failed write; SIGPIPE would end the process first.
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

int file_close(int handle) { return close(handle) == 0 ? 1 : failed(); }

int write_message(int stream, const char *text, std::size_t count) {
  return write_all(stream, reinterpret_cast<const unsigned char *>(text),
                   count);
}

int write_raw(int stream, const unsigned char *from, std::size_t count) {
  return write_all(stream, from, count);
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

} // namespace pageidx
