// The system layer on MS-DOS: int 21h services and DOS's error codes.
//
// The program is one 64 KB segment (see platform/dos/dos.ld), and its
// pointers are offsets in it: every name, buffer and message is passed to
// DOS as DS:DX or DS:SI with DS left as it is. Memory outside that segment
// is obtained here and read into here (platform/dos/system_dos.h), and
// reached otherwise only through platform/dos/far_memory.h.

#include "platform/system.h"

#include <cstring>
#include <initializer_list>

#include "platform/dos/real_mode.h"
#include "platform/dos/system_dos.h"

// The interrupt handlers' entry points are written in assembly at the end of
// this file; they call these.
extern "C" {
[[noreturn]] void dos_on_break();
extern volatile unsigned char dos_critical_code;
void dos_break_entry();
void dos_critical_error_entry();
}

namespace pageidx {

namespace {

using real_mode::near;
using real_mode::piece_of;

// DOS's error codes, the ones a run may meet.
constexpr int ERROR_FILE_NOT_FOUND = 2;
constexpr int ERROR_PATH_NOT_FOUND = 3;
constexpr int ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr int ERROR_ACCESS_DENIED = 5;
constexpr int ERROR_INVALID_HANDLE = 6;
constexpr int ERROR_MEMORY_DAMAGED = 7;
constexpr int ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr int ERROR_INVALID_DRIVE = 15;
constexpr int ERROR_WRITE_PROTECTED = 19;
constexpr int ERROR_NOT_READY = 21;
constexpr int ERROR_DISK_FULL = 39;
constexpr int ERROR_FILE_EXISTS = 80;
constexpr int ERROR_CANNOT_MAKE = 82;
constexpr int ERROR_FAIL_ON_INT24 = 83;
// Not DOS's: a name with a wildcard, refused before DOS sees it.
constexpr int ERROR_WILDCARD = 0x100;

// A critical error (int 24h) carries its own code, 0 to 12, which DOS's
// extended error codes number from 19 (write-protected) on.
constexpr int FIRST_CRITICAL_ERROR = ERROR_WRITE_PROTECTED;

struct error_name {
  int code;
  const char *text;
};

constexpr error_name ERROR_TEXTS[] = {
    {1, "invalid function"},
    {ERROR_FILE_NOT_FOUND, "file not found"},
    {ERROR_PATH_NOT_FOUND, "path not found"},
    {ERROR_TOO_MANY_OPEN_FILES, "too many open files"},
    {ERROR_ACCESS_DENIED, "access denied"},
    {ERROR_INVALID_HANDLE, "invalid handle"},
    {ERROR_MEMORY_DAMAGED, "memory control blocks destroyed"},
    {ERROR_NOT_ENOUGH_MEMORY, "insufficient memory"},
    {12, "invalid access code"},
    {ERROR_INVALID_DRIVE, "invalid drive"},
    {ERROR_WRITE_PROTECTED, "disk write-protected"},
    {20, "unknown unit"},
    {ERROR_NOT_READY, "drive not ready"},
    {22, "unknown command"},
    {23, "data error"},
    {24, "bad request structure length"},
    {25, "seek error"},
    {26, "unknown media type"},
    {27, "sector not found"},
    {28, "printer out of paper"},
    {29, "write fault"},
    {30, "read fault"},
    {31, "general failure"},
    {32, "sharing violation"},
    {33, "lock violation"},
    {ERROR_DISK_FULL, "disk full"},
    {ERROR_FILE_EXISTS, "file exists"},
    {ERROR_CANNOT_MAKE, "cannot make directory entry"},
    {ERROR_FAIL_ON_INT24, "critical error"},
    {ERROR_WILDCARD, "a wildcard (* or ?) is not a file name"},
};

// File attributes that say a name is not a plain file.
constexpr unsigned ATTRIBUTE_VOLUME = 0x08;
constexpr unsigned ATTRIBUTE_DIRECTORY = 0x10;
// Device information (IOCTL 4400h): the handle is a device, not a file.
constexpr unsigned INFO_DEVICE = 0x80;
constexpr unsigned INFO_NUL_DEVICE = 0x04;
constexpr unsigned INFO_CONSOLE_INPUT = 0x01;
constexpr unsigned INFO_CONSOLE_OUTPUT = 0x02;

int last_error = 0;

// The interrupt service, int 23h, installed for the whole run: the file in
// writing, the one that file_create made last, by its name and its handle
// until it is closed, is removed if the run is broken off meanwhile, and
// then the hooks run: room for two, as every byte of the one segment counts
// (the cursor's is the one there is).
constinit const char *writing_name = nullptr;
constinit int created_handle = NO_HANDLE;
constinit interrupt_hook hooks[2] = {};

// A device read as the text that has given its 0x1A: it has no more.
constinit int ended_device = NO_HANDLE;

// The files that file_open opened, each with what is left of it to read:
// its size when it was opened, less what has been read. DOS runs one
// program at a time, so while it is open a file grows only by this
// program's own writes through another handle, as when COMMAND.COM's ">>"
// adds standard output to the very file being read: those bytes were never
// what was asked to be read, and reading on into them would never end. A
// slot with NO_HANDLE is free; a device takes none.
struct opened_file {
  int handle;
  std::uint32_t left;
};
constinit opened_file opened_files[4] = {
    {NO_HANDLE, 0}, {NO_HANDLE, 0}, {NO_HANDLE, 0}, {NO_HANDLE, 0}};

struct registers {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
  std::uint16_t si = 0;
  std::uint16_t di = 0;
};

// Keeps DOS's error code for system_error. Returns 0.
int failed_with(std::uint16_t code) {
  last_error = code;
  // The handler of int 24h below answered "fail"; the reason is its code.
  if (last_error == ERROR_FAIL_ON_INT24 && dos_critical_code != 0xFF) {
    last_error = FIRST_CRITICAL_ERROR + dos_critical_code;
    dos_critical_code = 0xFF;
  }
  return 0;
}

// Calls int 21h; DS and ES stay the program's segment. Returns 1, or 0 with
// the error code kept for system_error.
int dos(registers &r) {
  bool carry;
  asm volatile("int $0x21"
               : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si),
                 "+D"(r.di), "=@ccc"(carry)
               :
               : "memory");
  return carry ? failed_with(r.ax) : 1;
}

// Whether `name` holds * or ?, which DOS reads as a pattern of names. Some
// DOS versions create a file named by the pattern, others open the first
// file it matches: neither is the file the user named.
bool has_wildcard(const char *name) {
  for (; *name != '\0'; ++name)
    if (*name == '*' || *name == '?')
      return true;
  return false;
}

// The attributes of `name`, or -1 when it does not exist.
int attributes_of(const char *name) {
  registers r;
  r.ax = 0x4300;
  r.dx = near(name);
  return dos(r) ? r.cx : -1;
}

// The device information of an open handle, or -1.
int device_info(int handle) {
  registers r;
  r.ax = 0x4400;
  r.bx = static_cast<std::uint16_t>(handle);
  return dos(r) ? r.dx : -1;
}

// DOS's own full name for `name` (int 21h function 60h): drive, the path
// from the root with "." and ".." resolved, in upper case, cut to 8.3 as
// DOS cuts every name it opens.
int canonical_name(const char *name, char (&canonical)[128]) {
  registers r;
  r.ax = 0x6000;
  r.si = near(name);
  r.di = near(canonical);
  return dos(r);
}

char upper_case(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// A canonical name as the directory entries it leads to hold it: each part
// of the path in upper case, its name cut to 8 characters and its extension
// to 3, with a dot only before an extension that is there. DOS opens a part
// by that form alone, but function 60h keeps some of what the form drops:
// "NOEXT." stays "C:\W\NOEXT." while opening it finds NOEXT, and a part
// longer than 8.3 may stay long. The two names of one file meet here.
// Done in place: the form is never longer than the name.
void as_entries(char (&name)[128]) {
  char *entries = name;
  std::size_t out = 0;
  const char *c = name;
  while (*c != '\0') {
    std::size_t name = 0;
    std::size_t extension = 0;
    bool in_extension = false;
    std::size_t dot = 0;
    for (; *c != '\0' && *c != '\\' && *c != '/'; ++c) {
      if (*c == '.') {
        // Only the first dot parts the name from the extension; further
        // dots are no part of either.
        if (!in_extension) {
          in_extension = true;
          dot = out;
          entries[out++] = '.';
        }
        continue;
      }
      std::size_t &kept = in_extension ? extension : name;
      if (kept < (in_extension ? 3u : 8u)) {
        entries[out++] = upper_case(*c);
        ++kept;
      }
    }
    // A dot with no extension after it is not in the entry.
    if (in_extension && extension == 0)
      out = dot;
    if (*c != '\0') {
      entries[out++] = '\\';
      ++c;
    }
  }
  entries[out] = '\0';
}

// Moves the position of `handle` to its start (`how` 0) or its end (2) by
// int 21h function 42h, and puts the new position in `position`. Returns 1,
// or 0 with the error code kept.
[[gnu::noinline]] int seek(int handle, std::uint8_t how,
                           std::uint32_t &position) {
  registers r;
  r.ax = static_cast<std::uint16_t>(0x4200 | how);
  r.bx = static_cast<std::uint16_t>(handle);
  if (dos(r) == 0)
    return 0;
  position = static_cast<std::uint32_t>(r.dx) << 16 | r.ax;
  return 1;
}

// Notes a file just opened for reading with its size, found by moving to
// its end and back to its start. Returns 1, or 0 with the error code kept.
int note_opened(int handle) {
  int info = device_info(handle);
  if (info < 0)
    return 0;
  if ((info & INFO_DEVICE) != 0)
    return 1;
  std::uint32_t size = 0;
  std::uint32_t start = 0;
  if (seek(handle, 2, size) == 0 || seek(handle, 0, start) == 0)
    return 0;
  for (opened_file &file : opened_files)
    if (file.handle == NO_HANDLE) {
      file = {handle, size};
      return 1;
    }
  // More files open at once than the program ever holds: this one is read
  // to its end, wherever that is.
  return 1;
}

// How many of `count` bytes a read of `handle` may ask for, counted as read
// now: a file that file_open opened is read no further than the size it had
// then (what was added to it since is this program's own output), a device
// or a handle the program did not open as far as it goes.
std::size_t readable_count(int handle, std::size_t count) {
  for (opened_file &file : opened_files)
    if (file.handle == handle) {
      if (count > file.left)
        count = file.left;
      // A file gives fewer bytes than asked for only at its end, after
      // which nothing of it is left to read.
      file.left -= static_cast<std::uint32_t>(count);
      return count;
    }
  return count;
}

// The directory entry that names an open file, as DOS's system file table
// keeps it for every handle that leads to the file: the drive, the sector
// of the directory that holds the entry, the entry's place in it, and the
// name it holds (11 characters, as in an FCB). Two handles lead to one file
// when these are the same.
struct directory_entry {
  std::uint16_t drive = 0;
  std::uint32_t sector = 0;
  std::uint16_t slot = 0;
  unsigned char name[11] = {};
};

std::uint16_t word_at(const unsigned char *bytes) {
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

// Where a file table entry keeps the directory entry, by DOS version: the
// size of an entry, and the offsets of the sector (a word before DOS 4, a
// double word from it on), of the entry's place (a byte offset in DOS 3.0,
// an entry number later) and of the name.
struct entry_layout {
  std::uint16_t size;
  std::uint8_t sector;
  bool long_sector;
  std::uint8_t slot;
  bool slot_is_word;
  std::uint8_t name;
};
constexpr entry_layout DOS_3_0_ENTRY = {0x38, 0x1D, false, 0x1F, true, 0x21};
constexpr entry_layout DOS_3_1_ENTRY = {0x35, 0x1D, false, 0x1F, false, 0x20};
constexpr entry_layout DOS_4_ENTRY = {0x3B, 0x1B, true, 0x1F, false, 0x20};

// The system file table entry that `handle` leads to: the job file table
// of the program's PSP (its size at offset 32h, its address at 34h) gives
// the entry's number, and DOS's list of lists (int 21h function 52h) the
// chain of tables that hold the entries. Fills `entry`; returns 1 when
// there is such an entry and it names a file of a local disk, or 0 when
// DOS cannot say: a handle not open, a device, a network drive, or a DOS
// that keeps its open files elsewhere and these tables empty, as DOSBox
// and DOSBox-X do (an entry that no handle leads to).
int directory_entry_of(int handle, directory_entry &entry) {
  registers version;
  version.ax = 0x3000;
  dos(version);
  unsigned major = version.ax & 0xFF;
  unsigned minor = version.ax >> 8;
  const entry_layout &layout = major > 3    ? DOS_4_ENTRY
                               : minor == 0 ? DOS_3_0_ENTRY
                                            : DOS_3_1_ENTRY;

  std::uint16_t psp = real_mode::program_segment();
  unsigned char job[6];
  real_mode::copy(real_mode::address_of(job), {0x32, psp}, sizeof job);
  if (handle < 0 || handle >= word_at(job))
    return 0;
  unsigned char number = 0xFF;
  real_mode::copy(
      real_mode::address_of(&number),
      {static_cast<std::uint16_t>(word_at(job + 2) + handle), word_at(job + 4)},
      1);
  if (number == 0xFF)
    return 0;

  std::uint16_t ax = 0x5200;
  real_mode::far_address lists;
  asm volatile("pushw %%es\n\t"
               "int $0x21\n\t"
               "movw %%es, %%dx\n\t"
               "popw %%es"
               : "+a"(ax), "=b"(lists.offset), "=d"(lists.segment)
               :
               : "memory");
  unsigned char link[6];
  real_mode::copy(real_mode::address_of(link),
                  {static_cast<std::uint16_t>(lists.offset + 4), lists.segment},
                  4);
  unsigned left = number;
  // A chain of tables, each with the address of the next (offset FFFFh
  // after the last) and its number of entries; a few links at most.
  for (int tables = 0; tables < 64 && word_at(link) != 0xFFFF; ++tables) {
    real_mode::far_address table = {word_at(link), word_at(link + 2)};
    real_mode::copy(real_mode::address_of(link), table, sizeof link);
    std::uint16_t count = word_at(link + 4);
    if (left >= count) {
      left -= count;
      continue;
    }
    unsigned char bytes[DOS_4_ENTRY.size];
    // Counted from the table's segment, so that no offset wraps.
    std::uint32_t at = table.offset + 6u + left * layout.size;
    real_mode::copy(real_mode::address_of(bytes),
                    {static_cast<std::uint16_t>(at & 15),
                     static_cast<std::uint16_t>(table.segment + (at >> 4))},
                    layout.size);
    std::uint16_t handles = word_at(bytes);
    std::uint16_t info = word_at(bytes + 5);
    // Bit 15 of the device information: a file of a network drive, whose
    // entry holds the redirector's data instead.
    if (handles == 0 || (info & (0x8000 | INFO_DEVICE)) != 0)
      return 0;
    entry.drive = info & 0x3F;
    entry.sector =
        layout.long_sector
            ? word_at(bytes + layout.sector) |
                  static_cast<std::uint32_t>(word_at(bytes + layout.sector + 2))
                      << 16
            : word_at(bytes + layout.sector);
    entry.slot =
        layout.slot_is_word ? word_at(bytes + layout.slot) : bytes[layout.slot];
    std::memcpy(entry.name, bytes + layout.name, sizeof entry.name);
    return 1;
  }
  return 0;
}

// Writes all of `count` bytes from a near buffer. DOS reports a full disk
// by writing fewer bytes than asked, not by an error.
int write_all(int handle, const unsigned char *from, std::size_t count) {
  while (count > 0) {
    registers r;
    r.ax = 0x4000;
    r.bx = static_cast<std::uint16_t>(handle);
    r.cx = piece_of(count);
    r.dx = near(from);
    if (dos(r) == 0)
      return 0;
    if (r.ax < r.cx)
      return failed_with(ERROR_DISK_FULL);
    from += r.ax;
    count -= r.ax;
  }
  return 1;
}

} // namespace

void start_program(int &argc, char **&argv) {
  // "/?" standing alone is how DOS programs are asked for their usage;
  // with two names or more, every name is a file name.
  static char help[] = "--help";
  if (argc == 2 && std::strcmp(argv[1], "/?") == 0)
    argv[1] = help;

  // Ctrl-C and Ctrl-Break end the run through our handler, which leaves no
  // index half written. DOS puts back the handlers it had when the program
  // ends, from the PSP.
  real_mode::set_vector(0x23, real_mode::address_of(dos_break_entry));
  // A disk that is not ready or is write-protected would otherwise ask
  // "Abort, Retry, Fail?" on the console; here the call fails, and the
  // reason is reported like any other.
  real_mode::set_vector(0x24, real_mode::address_of(dos_critical_error_entry));
}

int file_open(const char *name) {
  if (has_wildcard(name)) {
    failed_with(ERROR_WILDCARD);
    return NO_HANDLE;
  }
  registers r;
  r.ax = 0x3D00; // read only, compatibility sharing
  r.dx = near(name);
  if (dos(r) == 0)
    return NO_HANDLE;
  int handle = r.ax;
  if (note_opened(handle) == 0) {
    int saved = last_error;
    file_close(handle);
    last_error = saved;
    return NO_HANDLE;
  }
  return handle;
}

int file_create(const char *name) {
  if (has_wildcard(name)) {
    failed_with(ERROR_WILDCARD);
    return NO_HANDLE;
  }
  registers r;
  r.ax = 0x3C00;
  r.cx = 0; // normal attributes
  r.dx = near(name);
  if (dos(r) == 0)
    return NO_HANDLE;
  // A device (NUL, a printer) is no file to remove.
  int info = device_info(r.ax);
  if (info >= 0 && (info & INFO_DEVICE) == 0) {
    writing_name = name;
    created_handle = r.ax;
  }
  return r.ax;
}

int index_open(const char *name, void (*)(const char *)) {
  if (has_wildcard(name)) {
    failed_with(ERROR_WILDCARD);
    return NO_HANDLE;
  }
  // The file as it is, for reading and writing; created only when there is
  // none. DOS runs one program at a time: there is no one to wait for.
  registers r;
  r.ax = 0x3D02;
  r.dx = near(name);
  if (dos(r))
    return r.ax;
  if (last_error != ERROR_FILE_NOT_FOUND)
    return NO_HANDLE;
  r = registers();
  r.ax = 0x3C00;
  r.cx = 0; // normal attributes
  r.dx = near(name);
  return dos(r) ? r.ax : NO_HANDLE;
}

handle_kind kind_of(int handle) {
  int info = device_info(handle);
  if (info < 0)
    return handle_kind::other;
  if ((info & INFO_DEVICE) == 0)
    return handle_kind::file;
  // The console is the one terminal here.
  if ((info & (INFO_CONSOLE_INPUT | INFO_CONSOLE_OUTPUT)) != 0)
    return handle_kind::terminal;
  return handle_kind::other;
}

int standard_stream_at(int handle) {
  // DOS keeps no name with an open file, but it keeps the directory entry
  // that names it (its system file table entry), for a handle of this
  // program as for the standard streams that COMMAND.COM redirected: a file
  // is a stream's when both lead to one entry. Where DOS cannot say (see
  // directory_entry_of), a file is not matched. A device is a stream's own
  // when that stream goes to the same device; NUL keeps nothing.
  int saved = last_error;
  int info = device_info(handle);
  bool device = info >= 0 && (info & INFO_DEVICE) != 0;
  directory_entry file;
  bool file_known = !device && directory_entry_of(handle, file) != 0;
  int found = -1;
  for (int stream : {STANDARD_OUTPUT, STANDARD_ERROR, STANDARD_INPUT}) {
    if (found >= 0 || info < 0)
      continue;
    int stream_info = device_info(stream);
    if (device && (info & INFO_NUL_DEVICE) == 0 && stream_info >= 0 &&
        (stream_info & INFO_DEVICE) != 0 &&
        (stream_info & 0xFF) == (info & 0xFF))
      found = stream;
    directory_entry other;
    if (file_known && directory_entry_of(stream, other) &&
        other.drive == file.drive && other.sector == file.sector &&
        other.slot == file.slot &&
        std::memcmp(other.name, file.name, sizeof file.name) == 0)
      found = stream;
  }
  last_error = saved;
  return found;
}

int file_hold(int handle, const char *, void (*)(const char *)) {
  return handle;
}

int file_commit(int handle) {
  // DOS writes its buffers of a file out when a handle of it is closed: a
  // copy of the handle is made and closed, as every DOS from 2.0 allows. A
  // write-protected or full disk fails here, by its reason.
  registers r;
  r.ax = 0x4500;
  r.bx = static_cast<std::uint16_t>(handle);
  if (dos(r) == 0)
    return 0;
  std::uint16_t copy = r.ax;
  r = registers();
  r.ax = 0x3E00;
  r.bx = copy;
  return dos(r);
}

int file_rewind(int handle) {
  std::uint32_t start = 0;
  return seek(handle, 0, start);
}

int file_empty(int handle, const char *name) {
  // The file in writing from now: Ctrl-C removes it.
  writing_name = name;
  created_handle = handle;
  if (file_rewind(handle) == 0)
    return 0;
  // A write of no bytes cuts the file off where it stands.
  registers r;
  r.ax = 0x4000;
  r.bx = static_cast<std::uint16_t>(handle);
  r.cx = 0;
  return dos(r);
}

void file_discard(int handle, const char *name) {
  int saved = last_error;
  bool held = handle == created_handle;
  file_close(handle);
  // Closed first, as DOS would have it: no other program runs meanwhile.
  if (held && !has_wildcard(name)) {
    registers r;
    r.ax = 0x4100;
    r.dx = near(name);
    dos(r);
  }
  last_error = saved;
}

int add_interrupt_hook(interrupt_hook hook) {
  interrupt_hook *free_slot = nullptr;
  for (interrupt_hook &slot : hooks) {
    if (slot == hook)
      return 1;
    if (slot == nullptr && free_slot == nullptr)
      free_slot = &slot;
  }
  if (free_slot == nullptr)
    return 0;
  *free_slot = hook;
  return 1;
}

void remove_interrupt_hook(interrupt_hook hook) {
  for (interrupt_hook &slot : hooks)
    if (slot == hook)
      slot = nullptr;
}

long file_read(int handle, unsigned char *into, std::size_t count) {
  return file_read_far(handle, real_mode::address_of(into), count);
}

long file_read_far(int handle, real_mode::far_address into, std::size_t count) {
  if (handle == ended_device)
    return 0;
  // DOS reads to DS:DX, so DS is the memory's segment for the one call.
  std::uint16_t ax = 0x3F00;
  bool carry;
  asm volatile("pushw %%ds\n\t"
               "movw %[segment], %%ds\n\t"
               "int $0x21\n\t"
               "popw %%ds"
               : "+a"(ax), "=@ccc"(carry)
               : "b"(static_cast<std::uint16_t>(handle)),
                 "c"(piece_of(readable_count(handle, piece_of(count)))),
                 "d"(into.offset), [segment] "r"(into.segment)
               : "memory");
  if (carry) {
    failed_with(ax);
    return -1;
  }
  // A 0x1A from a device ends what it gives: DOS's devices, the console
  // among them, go on giving lines after a Ctrl-Z (the console hands over
  // 1Ah CR LF for a line ended by it) and never an end of file. Nothing
  // after it is read, now or later; a file ends where it ends.
  std::uint16_t mark = real_mode::find_in_segment(into, ax, 0x1A);
  if (mark < ax) {
    int info = device_info(handle);
    if (info >= 0 && (info & INFO_DEVICE) != 0) {
      ended_device = handle;
      return mark + 1;
    }
  }
  return ax;
}

std::uint16_t memory_obtain(std::uint16_t paragraphs) {
  registers r;
  r.ax = 0x4800;
  r.bx = paragraphs;
  return dos(r) ? r.ax : 0;
}

int file_write(int handle, const unsigned char *from, std::size_t count) {
  // A write of no bytes would cut the file off at its position.
  if (count == 0)
    return 1;
  return write_all(handle, from, count);
}

int file_close(int handle) {
  if (handle == ended_device)
    ended_device = NO_HANDLE;
  if (handle == created_handle)
    created_handle = NO_HANDLE;
  for (opened_file &file : opened_files)
    if (file.handle == handle)
      file.handle = NO_HANDLE;
  registers r;
  r.ax = 0x3E00;
  r.bx = static_cast<std::uint16_t>(handle);
  return dos(r);
}

int write_message(int stream, const char *text, std::size_t count) {
  // Each LF goes out as CR LF, as DOS ends a line on the console and in a
  // text file. The line is gathered first, so that it takes one write.
  unsigned char line[600];
  std::size_t length = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (length + 2 > sizeof line) {
      if (write_all(stream, line, length) == 0)
        return 0;
      length = 0;
    }
    if (text[i] == '\n')
      line[length++] = '\r';
    line[length++] = static_cast<unsigned char>(text[i]);
  }
  return write_all(stream, line, length);
}

int write_raw(int stream, const unsigned char *from, std::size_t count) {
  return file_write(stream, from, count);
}

int same_file(const char *a, const char *b) {
  // A question, not a failure: the reason of the last failure stays.
  int saved = last_error;
  // DOS has no links: one file has one canonical name, once put into the
  // form of its directory entries.
  char first[128];
  char second[128];
  int same = attributes_of(a) >= 0 && attributes_of(b) >= 0 &&
             canonical_name(a, first) && canonical_name(b, second);
  if (same) {
    as_entries(first);
    as_entries(second);
    same = std::strcmp(first, second) == 0;
  }
  last_error = saved;
  return same;
}

int standard_stream_of(const char *name) {
  int saved = last_error;
  int found = -1;
  int handle = file_open(name);
  if (handle != NO_HANDLE) {
    found = standard_stream_at(handle);
    file_close(handle);
  }
  last_error = saved;
  return found == STANDARD_OUTPUT || found == STANDARD_ERROR ? found : 0;
}

void remove_if_regular_file(const char *name) {
  int saved = last_error;
  int attributes = has_wildcard(name) ? -1 : attributes_of(name);
  if (attributes >= 0 &&
      (attributes & (ATTRIBUTE_DIRECTORY | ATTRIBUTE_VOLUME)) == 0) {
    // A device answers to its name in every folder; only a file is removed.
    int handle = file_open(name);
    int info = handle == NO_HANDLE ? -1 : device_info(handle);
    if (handle != NO_HANDLE)
      file_close(handle);
    if (info >= 0 && (info & INFO_DEVICE) == 0) {
      registers r;
      r.ax = 0x4100;
      r.dx = near(name);
      dos(r);
    }
  }
  last_error = saved;
}

int system_error() { return last_error; }

const char *error_text(int code) {
  for (const error_name &known : ERROR_TEXTS)
    if (known.code == code)
      return known.text;
  // A code of a later DOS or of a network: its number is all there is.
  static char unknown[] = "DOS error 000";
  constexpr std::size_t digits = sizeof unknown - 4;
  unsigned value = static_cast<unsigned>(code) & 0xFFFF;
  if (value > 999)
    value = 999;
  unknown[digits] = static_cast<char>('0' + value / 100);
  unknown[digits + 1] = static_cast<char>('0' + value / 10 % 10);
  unknown[digits + 2] = static_cast<char>('0' + value % 10);
  return unknown;
}

// DOS names and text are bytes of the code page, one character each, and
// every byte from 0x80 to 0xFF is a letter or a sign in it (accented
// letters, box drawing): the screen shows it rather than obeys it.
std::size_t shown_character(const unsigned char *, std::size_t) { return 1; }

// DOS users type commands and their switches in either case: --PAGE is
// --page, -I is -i.
int options_are_case_sensitive() { return 0; }

} // namespace pageidx

// Ctrl-C or Ctrl-Break: DOS calls int 23h from within the call that noticed
// it, with the registers of that call and on the program's stack. The index
// being written is not complete: it is closed and removed, the hooks run,
// and the run ends with status 1, as a failed run does.
extern "C" [[noreturn]] void dos_on_break() {
  using namespace pageidx;
  if (created_handle != NO_HANDLE) {
    registers r;
    r.ax = 0x3E00;
    r.bx = static_cast<std::uint16_t>(created_handle);
    dos(r);
    r = registers();
    r.ax = 0x4100;
    r.dx = near(writing_name);
    dos(r);
  }
  for (interrupt_hook hook : hooks)
    if (hook != nullptr)
      hook();
  // The standard streams closed before the end, as the start-up code does
  // after main: DOSBox-X crashes now and then when it closes a written file
  // for a program that ends.
  for (std::uint16_t stream : {STANDARD_OUTPUT, STANDARD_ERROR}) {
    registers r;
    r.ax = 0x3E00;
    r.bx = stream;
    dos(r);
  }
  std::uint16_t ax = 0x4C01;
  asm volatile("int $0x21" : : "a"(ax));
  __builtin_unreachable();
}

extern "C" {
constinit volatile unsigned char dos_critical_code = 0xFF;
}

// int 23h enters with DS as the interrupted call had it (the text's segment
// during a read): the handler sets DS and ES back to the program's segment,
// which CS and SS always are.
//
// int 24h enters with the critical error's code in the low byte of DI. The
// handler keeps it and answers 3, "fail the call", so that the call returns
// with error 83 and the run reports the reason.
asm(R"(
        .text
        .globl dos_break_entry
dos_break_entry:
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movzwl  %sp, %esp
        cld
        calll   dos_on_break

        .globl dos_critical_error_entry
dos_critical_error_entry:
        movw    %di, %ax
        movb    %al, %cs:dos_critical_code
        movb    $3, %al
        iretw
)");
