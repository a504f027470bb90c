// The system layer on Windows: the C runtime's file descriptors and errno,
// and the Win32 API where those have no answer.

#include "platform/system.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <initializer_list>
#include <io.h>
#include <sys/stat.h>
#include <system_error>
#include <windows.h>

namespace pageidx {

namespace {

int last_error = 0;

int failed() {
  last_error = errno;
  return 0;
}

int write_all(int fd, const unsigned char *from, std::size_t count) {
  while (count > 0) {
    unsigned part = count > 0x40000000 ? 0x40000000 : unsigned(count);
    int done = _write(fd, from, part);
    if (done < 0)
      return failed();
    from += done;
    count -= static_cast<std::size_t>(done);
  }
  return 1;
}

// The volume and file number of an open file, which name it alone.
bool identify(HANDLE handle, BY_HANDLE_FILE_INFORMATION &info) {
  return handle != INVALID_HANDLE_VALUE && handle != nullptr &&
         GetFileInformationByHandle(handle, &info) != 0;
}

bool same_identity(const BY_HANDLE_FILE_INFORMATION &a,
                   const BY_HANDLE_FILE_INFORMATION &b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

} // namespace

void start_program(int &, char **&) {}

int file_open(const char *name) {
  int fd = _open(name, _O_RDONLY | _O_BINARY);
  if (fd < 0)
    failed();
  return fd < 0 ? NO_HANDLE : fd;
}

int file_create(const char *name) {
  int fd = _open(name, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                 _S_IREAD | _S_IWRITE);
  if (fd < 0)
    failed();
  return fd < 0 ? NO_HANDLE : fd;
}

long file_read(int handle, unsigned char *into, std::size_t count) {
  int got = _read(handle, into, static_cast<unsigned>(count));
  if (got < 0)
    return failed() - 1;
  return got;
}

int file_write(int handle, const unsigned char *from, std::size_t count) {
  return write_all(handle, from, count);
}

int file_close(int handle) { return _close(handle) == 0 ? 1 : failed(); }

int write_message(int stream, const char *text, std::size_t count) {
  // The standard streams are in text mode: the C runtime writes each LF as
  // CR LF.
  return write_all(stream, reinterpret_cast<const unsigned char *>(text),
                   count);
}

int write_raw(int stream, const unsigned char *from, std::size_t count) {
  // Binary for this write only: the messages that follow keep their CR LF.
  int mode = _setmode(stream, _O_BINARY);
  if (mode == -1)
    return failed();
  int result = write_all(stream, from, count);
  _setmode(stream, mode);
  return result;
}

int same_file(const char *a, const char *b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

int standard_stream_of(const char *name) {
  HANDLE file = CreateFileA(
      name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION named;
  bool known = identify(file, named);
  if (file != INVALID_HANDLE_VALUE)
    CloseHandle(file);
  if (!known)
    return 0;
  for (int stream : {STANDARD_OUTPUT, STANDARD_ERROR}) {
    BY_HANDLE_FILE_INFORMATION open_file;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(stream));
    if (identify(handle, open_file) && same_identity(named, open_file))
      return stream;
  }
  return 0;
}

void remove_if_regular_file(const char *name) {
  std::error_code error;
  if (std::filesystem::symlink_status(name, error).type() ==
      std::filesystem::file_type::regular)
    std::filesystem::remove(name, error);
}

int system_error() { return last_error; }

const char *error_text(int code) { return std::strerror(code); }

} // namespace pageidx
