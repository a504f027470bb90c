// The system layer on Windows: the C runtime's file descriptors and errno,
// and the Win32 API where those have no answer.
//
// Windows holds names, and the command line, in UTF-16; the rest of the
// program sees them as UTF-8. The conversion both ways is here and nowhere
// else: the arguments at start_program, each name at the call that takes it,
// and the message text when it goes to a console.

#include "platform/system.h"
#include "platform/utf8.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <initializer_list>
#include <io.h>
#include <share.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <vector>
#include <windows.h>
// After windows.h, whose types it takes.
#include <shellapi.h>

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

// UTF-8 and UTF-16. Windows lets a name hold a surrogate that is not one of
// a pair; such a unit is carried in UTF-8 as the three bytes its value would
// have (ED A0 80 to ED BF BF), so that every name the system gives can be
// given back to it unchanged. utf8_decode (platform/utf8.h) reads them so.

constexpr char32_t REPLACEMENT = 0xFFFD;

// Puts `value` at `to` as one or two UTF-16 units; returns how many.
std::size_t put_utf16(char32_t value, wchar_t *to) {
  if (value < 0x10000) {
    to[0] = static_cast<wchar_t>(value);
    return 1;
  }
  value -= 0x10000;
  to[0] = static_cast<wchar_t>(0xD800 | value >> 10);
  to[1] = static_cast<wchar_t>(0xDC00 | (value & 0x3FF));
  return 2;
}

// The name as Windows holds it; false when `name` is not UTF-8, so that no
// file can have it.
bool wide_name(const char *name, std::wstring &wide) {
  const auto *text = reinterpret_cast<const unsigned char *>(name);
  std::size_t count = std::strlen(name);
  wide.clear();
  for (std::size_t at = 0, length; at < count; at += length) {
    char32_t value = utf8_decode(text + at, count - at, length);
    // A pair is spelt as one character of four bytes, never as its two
    // halves, so that each name has one spelling.
    bool low_half = value >= 0xDC00 && value <= 0xDFFF;
    if (value == NOT_UTF8 || (low_half && !wide.empty() &&
                              wide.back() >= 0xD800 && wide.back() <= 0xDBFF))
      return false;
    wchar_t units[2];
    wide.append(units, put_utf16(value, units));
  }
  return true;
}

// The UTF-16 text `wide`, up to its zero, in UTF-8.
std::string utf8_of(const wchar_t *wide) {
  std::string text;
  for (const wchar_t *p = wide; *p != 0; ++p) {
    char32_t value = static_cast<char16_t>(*p);
    if (value >= 0xD800 && value <= 0xDBFF && p[1] >= 0xDC00 &&
        p[1] <= 0xDFFF) {
      ++p;
      value = 0x10000 + ((value - 0xD800) << 10) +
              (static_cast<char16_t>(*p) - 0xDC00);
    }
    if (value < 0x80) {
      text += static_cast<char>(value);
    } else if (value < 0x800) {
      text += static_cast<char>(0xC0 | value >> 6);
      text += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
      text += static_cast<char>(0xE0 | value >> 12);
      text += static_cast<char>(0x80 | (value >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (value & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | value >> 18);
      text += static_cast<char>(0x80 | (value >> 12 & 0x3F));
      text += static_cast<char>(0x80 | (value >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (value & 0x3F));
    }
  }
  return text;
}

// What a name that is no UTF-8, and so names no file, gives for a handle.
int not_a_name() {
  last_error = EILSEQ;
  return NO_HANDLE;
}

// Writes the UTF-16 `units` to the console `console`, all of them.
int write_units(HANDLE console, const wchar_t *units, std::size_t count) {
  while (count > 0) {
    DWORD done = 0;
    if (WriteConsoleW(console, units, static_cast<DWORD>(count), &done,
                      nullptr) == 0 ||
        done == 0) {
      last_error = EIO;
      return 0;
    }
    units += done;
    count -= done;
  }
  return 1;
}

// Message text to a console, which takes UTF-16 whatever its code page:
// each LF as CR LF, as the text mode of a file does, and each broken UTF-8
// sequence as U+FFFD, so that it shows as broken rather than vanishing.
// Each byte gives at most two units, so a text of up to 512 bytes, a whole
// message line, goes out in one call.
int write_console(HANDLE console, const unsigned char *text,
                  std::size_t count) {
  wchar_t units[1024];
  std::size_t used = 0;
  for (std::size_t at = 0, length; at < count; at += length) {
    // The most one character adds: a surrogate pair, or CR LF.
    if (sizeof units / sizeof *units - used < 2) {
      if (write_units(console, units, used) == 0)
        return 0;
      used = 0;
    }
    char32_t value = utf8_decode(text + at, count - at, length);
    if (value == NOT_UTF8)
      value = REPLACEMENT;
    if (value == '\n')
      units[used++] = L'\r';
    used += put_utf16(value, units + used);
  }
  return write_units(console, units, used);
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

// The identity of the file `name` leads to, a folder too; false when there
// is none.
bool identify_name(const char *name, BY_HANDLE_FILE_INFORMATION &info) {
  std::wstring wide;
  if (!wide_name(name, wide))
    return false;
  HANDLE file = CreateFileW(
      wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  bool known = identify(file, info);
  if (file != INVALID_HANDLE_VALUE)
    CloseHandle(file);
  return known;
}

// Marks the open file `file` to be removed when it is closed: the very file
// held, whatever name or link led to it, and while it is still held, so
// that no run that waits for it can write it in between. Needs the handle
// to have been opened with DELETE access; false when it was not.
bool remove_on_close(HANDLE file) {
  FILE_DISPOSITION_INFO remove = {TRUE};
  return SetFileInformationByHandle(file, FileDispositionInfo, &remove,
                                    sizeof remove) != 0;
}

// errno for the Win32 error `code` of a failed open.
int errno_of(DWORD code) {
  switch (code) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
  case ERROR_INVALID_DRIVE:
  case ERROR_BAD_NETPATH:
  case ERROR_BAD_NET_NAME:
    return ENOENT;
  case ERROR_ACCESS_DENIED:
  case ERROR_WRITE_PROTECT:
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION:
    return EACCES;
  case ERROR_TOO_MANY_OPEN_FILES:
    return EMFILE;
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL:
    return ENOSPC;
  case ERROR_FILE_EXISTS:
  case ERROR_ALREADY_EXISTS:
    return EEXIST;
  case ERROR_NOT_ENOUGH_MEMORY:
  case ERROR_OUTOFMEMORY:
    return ENOMEM;
  case ERROR_BROKEN_PIPE:
  case ERROR_NO_DATA:
    return EPIPE;
  case ERROR_PIPE_BUSY:
    return EBUSY;
  default:
    return EINVAL;
  }
}

// Whether the open file `file` is one that this run's standard stream
// `stream` has open too.
bool is_standard_stream(HANDLE file, int stream) {
  BY_HANDLE_FILE_INFORMATION open_file;
  BY_HANDLE_FILE_INFORMATION standard;
  return identify(file, open_file) &&
         identify(reinterpret_cast<HANDLE>(_get_osfhandle(stream)), standard) &&
         same_identity(open_file, standard);
}

// The interrupt service: the one console control handler. It is installed
// while it has something to do (a file in writing is held, or a hook is
// registered), and reads what follows on a thread of its own.
//
// The file in writing: the one that file_create made last, once it holds
// it, and its descriptor, until it is closed.
std::wstring writing_name;
volatile LONG holding = 0;
volatile int held_fd = -1;
interrupt_hook volatile hooks[4] = {};
bool handler_installed = false;

// Ctrl-C, Ctrl-Break or the console closing: the held file is closed and
// removed, the hooks run, and then the system's own handler ends the
// process as it would have.
BOOL WINAPI end_run(DWORD) {
  if (InterlockedExchange(&holding, 0) != 0) {
    HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(held_fd));
    bool marked = remove_on_close(file);
    CloseHandle(file);
    if (!marked)
      DeleteFileW(writing_name.c_str());
  }
  for (interrupt_hook hook : hooks)
    if (hook != nullptr)
      hook();
  return FALSE;
}

// Installs the handler or takes it away, by whether it has anything to do.
void update_service() {
  bool needed = holding != 0;
  for (interrupt_hook hook : hooks)
    needed = needed || hook != nullptr;
  if (needed && !handler_installed)
    handler_installed = SetConsoleCtrlHandler(end_run, TRUE) != 0;
  else if (!needed && handler_installed) {
    SetConsoleCtrlHandler(end_run, FALSE);
    handler_installed = false;
  }
}

// Whether `wide` is a name that Windows keeps for the console in every
// folder: CONOUT$ or CONIN$, or CON with any extension and blanks before it
// (con.txt, "CON ", con., "CON .txt"), in any case, also as \\.\CON or
// CON:. Decided on the name alone: opening it would fail in a run that has
// no console, and reach the screen in one that has.
bool console_name(std::wstring wide) {
  if (!wide.empty() && wide.back() == L':')
    wide.pop_back();
  std::size_t separator = wide.find_last_of(L"\\/:");
  std::wstring last =
      separator == std::wstring::npos ? wide : wide.substr(separator + 1);
  for (const wchar_t *device : {L"CONOUT$", L"CONIN$"})
    if (_wcsicmp(last.c_str(), device) == 0)
      return true;
  std::wstring base = last.substr(0, last.find(L'.'));
  while (!base.empty() && base.back() == L' ')
    base.pop_back();
  return _wcsicmp(base.c_str(), L"CON") == 0;
}

// A handle that index_open gave for a console name, which stands for the
// console: NUL, never written, which kind_of knows for a terminal.
int console_stand_in = -1;

// The files on disk that file_open opened, each with what is left of it to
// read: its size when it was opened, less what has been read. A file that
// grows while it is read, such as one that standard output is appended to
// by a path that shows it as another file, is read no further than that:
// the bytes it gains were never what was asked to be read, and reading on
// into them might never end. A file that the system gives as empty (under
// wine, a host file of /proc) is read to its end. A slot with -1 is free;
// the programs hold two files open at most.
struct opened_file {
  int fd;
  long long left;
};
opened_file opened_files[4] = {{-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}};

opened_file *opened(int fd) {
  for (opened_file &file : opened_files)
    if (file.fd == fd)
      return &file;
  return nullptr;
}

// The arguments in UTF-8, kept for the run.
std::vector<std::string> argument_text;
std::vector<char *> arguments;

} // namespace

void start_program(int &argc, char **&argv) {
  // The C runtime's own argv has the arguments in the ANSI code page, where
  // a character outside it is lost as "?". The command line as Windows holds
  // it has them all.
  int count = 0;
  wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr)
    return;
  for (int i = 0; i < count; ++i)
    argument_text.push_back(utf8_of(wide[i]));
  LocalFree(wide);
  for (std::string &argument : argument_text)
    arguments.push_back(argument.data());
  arguments.push_back(nullptr);
  argc = count;
  argv = arguments.data();
}

int file_open(const char *name) {
  std::wstring wide;
  if (!wide_name(name, wide))
    return not_a_name();
  int fd = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    failed();
    return NO_HANDLE;
  }
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  LARGE_INTEGER size;
  opened_file *slot = opened(-1);
  if (GetFileType(handle) == FILE_TYPE_DISK &&
      GetFileSizeEx(handle, &size) != 0 && size.QuadPart > 0 && slot != nullptr)
    *slot = {fd, size.QuadPart};
  return fd;
}

int file_create(const char *name) {
  std::wstring wide;
  if (!wide_name(name, wide))
    return not_a_name();
  // Opened as it is, shared with no one: a second run that writes the same
  // file finds it in use and waits until the first has closed it, and only
  // then empties it.
  int fd;
  for (;;) {
    fd = -1;
    errno = _wsopen_s(&fd, wide.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY,
                      _SH_DENYRW, _S_IREAD | _S_IWRITE);
    if (fd >= 0)
      break;
    if (GetLastError() != ERROR_SHARING_VIOLATION) {
      failed();
      return NO_HANDLE;
    }
    Sleep(10);
  }
  // A device such as NUL has nothing to empty.
  if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) !=
      FILE_TYPE_DISK)
    return fd;
  // Held before it is emptied, so that an interrupt at the moment the old
  // index goes removes the file that is left. A file held before is let go
  // first: the handler reads the name of the held one.
  InterlockedExchange(&holding, 0);
  writing_name = wide;
  held_fd = fd;
  InterlockedExchange(&holding, 1);
  update_service();
  if (_chsize_s(fd, 0) != 0) {
    errno = EIO;
    failed();
    InterlockedExchange(&holding, 0);
    held_fd = -1;
    update_service();
    _close(fd);
    return NO_HANDLE;
  }
  return fd;
}

int index_open(const char *name, void (*waiting)(const char *name)) {
  std::wstring wide;
  if (!wide_name(name, wide))
    return not_a_name();
  // Shared with no one: that holds the file. DELETE access, so that a failed
  // run removes it through its handle; reading, to judge it and read it
  // back. What does not take them (a pipe that only takes bytes, a device)
  // is opened for writing alone.
  constexpr DWORD ACCESSES[] = {GENERIC_READ | GENERIC_WRITE | DELETE,
                                GENERIC_READ | GENERIC_WRITE, GENERIC_WRITE};
  if (console_name(wide)) {
    HANDLE sink = CreateFileW(L"NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    int fd = sink == INVALID_HANDLE_VALUE
                 ? -1
                 : _open_osfhandle(reinterpret_cast<intptr_t>(sink), _O_BINARY);
    if (fd < 0) {
      last_error = EINVAL;
      return NO_HANDLE;
    }
    console_stand_in = fd;
    return fd;
  }
  bool said = false;
  for (;;) {
    DWORD error = 0;
    for (DWORD access : ACCESSES) {
      HANDLE file = CreateFileW(wide.c_str(), access, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
        if (fd < 0) {
          CloseHandle(file);
          failed();
          return NO_HANDLE;
        }
        return fd;
      }
      error = GetLastError();
      if (error == ERROR_SHARING_VIOLATION || error == ERROR_FILE_NOT_FOUND ||
          error == ERROR_PATH_NOT_FOUND)
        break;
    }
    if (error != ERROR_SHARING_VIOLATION) {
      last_error = errno_of(error);
      return NO_HANDLE;
    }
    // Another handle has the file open. A handle of this run's own standard
    // streams would never let go: the file, opened with no access at all,
    // which takes no part in sharing, is handed back for the run to refuse.
    HANDLE look = CreateFileW(
        wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (look != INVALID_HANDLE_VALUE) {
      for (int stream : {STANDARD_INPUT, STANDARD_OUTPUT, STANDARD_ERROR})
        if (is_standard_stream(look, stream)) {
          int fd = _open_osfhandle(reinterpret_cast<intptr_t>(look),
                                   _O_RDONLY | _O_BINARY);
          if (fd >= 0)
            return fd;
          break;
        }
      CloseHandle(look);
    }
    if (!said && waiting != nullptr)
      waiting(name);
    said = true;
    Sleep(10);
  }
}

handle_kind kind_of(int handle) {
  if (handle == console_stand_in)
    return handle_kind::terminal;
  HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(handle));
  switch (GetFileType(file)) {
  case FILE_TYPE_DISK:
    return handle_kind::file;
  case FILE_TYPE_CHAR: {
    // A console, by any of its names (CON, CON.TXT, CONOUT$, \\.\CON), or
    // a serial port (COM1, AUX): the handle says which. NUL is neither.
    DWORD mode;
    DCB line;
    if (GetConsoleMode(file, &mode) != 0 || GetCommState(file, &line) != 0)
      return handle_kind::terminal;
    return handle_kind::other;
  }
  default:
    return handle_kind::other;
  }
}

int standard_stream_at(int handle) {
  HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(handle));
  for (int stream : {STANDARD_OUTPUT, STANDARD_ERROR, STANDARD_INPUT})
    if (is_standard_stream(file, stream))
      return stream;
  return -1;
}

int file_hold(int handle, const char *, void (*)(const char *)) {
  // index_open holds the file already: it is shared with no one.
  return handle;
}

int file_commit(int) {
  // Every read of the file reads what was written, from the system's cache;
  // a failure to write it back is reported by the close where it can be.
  return 1;
}

int file_rewind(int handle) {
  return _lseeki64(handle, 0, SEEK_SET) == 0 ? 1 : failed();
}

int file_empty(int handle, const char *name) {
  std::wstring wide;
  if (!wide_name(name, wide)) {
    last_error = EILSEQ;
    return 0;
  }
  // Held in writing before it is emptied, so that an interrupt at the moment
  // the old index goes removes the file that is left. A file held before is
  // let go first: the handler reads the name of the held one.
  InterlockedExchange(&holding, 0);
  writing_name = wide;
  held_fd = handle;
  InterlockedExchange(&holding, 1);
  update_service();
  if (_chsize_s(handle, 0) != 0) {
    errno = EIO;
    return failed();
  }
  return file_rewind(handle);
}

void file_discard(int handle, const char *name) {
  int saved = last_error;
  bool held = handle == held_fd;
  bool marked = false;
  if (held) {
    InterlockedExchange(&holding, 0);
    held_fd = -1;
    update_service();
    marked = remove_on_close(reinterpret_cast<HANDLE>(_get_osfhandle(handle)));
  }
  _close(handle);
  // Opened without DELETE access: removed by its name once closed, as the
  // only way left.
  if (held && !marked)
    remove_if_regular_file(name);
  last_error = saved;
}

int add_interrupt_hook(interrupt_hook hook) {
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
      slot = nullptr;
      update_service();
    }
}

long file_read(int handle, unsigned char *into, std::size_t count) {
  opened_file *file = opened(handle);
  if (file != nullptr && static_cast<long long>(count) > file->left)
    count = static_cast<std::size_t>(file->left);
  if (count == 0)
    return 0;
  int got = _read(handle, into, static_cast<unsigned>(count));
  if (got < 0)
    return failed() - 1;
  if (file != nullptr)
    file->left -= got;
  return got;
}

int file_write(int handle, const unsigned char *from, std::size_t count) {
  return write_all(handle, from, count);
}

int file_close(int handle) {
  // Closed, the file is complete or about to be removed: the handler leaves
  // it alone.
  if (handle == held_fd) {
    InterlockedExchange(&holding, 0);
    held_fd = -1;
    update_service();
  }
  if (handle == console_stand_in)
    console_stand_in = -1;
  if (opened_file *file = opened(handle); file != nullptr && handle >= 0)
    file->fd = -1;
  return _close(handle) == 0 ? 1 : failed();
}

int write_message(int stream, const char *text, std::size_t count) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(text);
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(stream));
  DWORD mode;
  if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0)
    return write_console(handle, bytes, count);
  // A file or a pipe gets the UTF-8 bytes as they are. The standard streams
  // are in text mode: the C runtime writes each LF as CR LF.
  return write_all(stream, bytes, count);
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

int is_lasting_file(const char *, int handle) {
  HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(handle));
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileType(file) == FILE_TYPE_DISK && identify(file, info) &&
                 (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0
             ? 1
             : 0;
}

int same_file(const char *a, const char *b) {
  BY_HANDLE_FILE_INFORMATION first;
  BY_HANDLE_FILE_INFORMATION second;
  return identify_name(a, first) && identify_name(b, second) &&
         same_identity(first, second);
}

int standard_stream_of(const char *name) {
  BY_HANDLE_FILE_INFORMATION named;
  if (!identify_name(name, named))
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
  std::wstring wide;
  if (!wide_name(name, wide))
    return;
  std::filesystem::path path(wide);
  std::error_code error;
  if (std::filesystem::symlink_status(path, error).type() ==
      std::filesystem::file_type::regular)
    std::filesystem::remove(path, error);
}

int system_error() { return last_error; }

const char *error_text(int code) { return std::strerror(code); }

// Options are GNU-style, as on POSIX systems: --page, not --PAGE.
int options_are_case_sensitive() { return 1; }

} // namespace pageidx
