// pageidx-list INDEX: shows what an index written by pageidx holds, one line
// per entry, after checking that the whole file is sound.

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/diagnostics.h"
#include "lister/index_reader.h"
#include "platform/system.h"

namespace pageidx {
extern const char program_name[] = "pageidx-list";
}

namespace {

// Exit statuses: done, failed, or called without an index.
constexpr int STATUS_OK = 0;
constexpr int STATUS_FAILED = 1;
constexpr int STATUS_USAGE = 2;

// The index as read: its first READ_LIMIT bytes, all a check needs.
unsigned char index_bytes[pageidx::READ_LIMIT];

// Reads the index `name` into index_bytes, up to READ_LIMIT bytes. Returns
// its size, or -1 after reporting why it cannot be read.
long read_index(const char *name) {
  using namespace pageidx;
  int handle = file_open(name);
  if (handle == NO_HANDLE) {
    report_error(name, system_error());
    return -1;
  }
  std::size_t size = 0;
  long got = 0;
  while (size < sizeof index_bytes &&
         (got = file_read(handle, index_bytes + size,
                          sizeof index_bytes - size)) > 0)
    size += static_cast<std::size_t>(got);
  if (got < 0)
    report_error(name, system_error());
  file_close(handle);
  return got < 0 ? -1 : static_cast<long>(size);
}

// Prints one line per entry of a sound index, then their number.
void list_entries(std::size_t entries) {
  using namespace pageidx;
  char title[SHOWN_TITLE_SIZE];
  char line[32 + SHOWN_TITLE_SIZE];
  for (std::size_t number = 1; number <= entries; ++number) {
    const unsigned char *record = record_at(index_bytes, number);
    std::uint32_t offset = record_offset(record);
    int length =
        std::snprintf(line, sizeof line, "%2zu %6" PRIu32 " 0x%05" PRIX32,
                      number, offset, offset);
    if (show_title(record, title) > 0)
      std::snprintf(line + length, sizeof line - length, " %s\n", title);
    else
      std::snprintf(line + length, sizeof line - length, "\n");
    print("%s", line);
  }
  std::snprintf(line, sizeof line, "%zu %s\n", entries,
                entries == 1 ? "entry" : "entries");
  print("%s", line);
}

int list_index(const char *name) {
  using namespace pageidx;
  long size = read_index(name);
  if (size < 0)
    return STATUS_FAILED;
  index_check check = check_index(index_bytes, static_cast<std::size_t>(size));
  if (check.fault != index_fault::none) {
    std::string what =
        describe_fault(check, index_bytes, static_cast<std::size_t>(size));
    report({as_name(name), ": ", what.c_str()});
    return STATUS_FAILED;
  }
  list_entries(check.record - 1);
  return STATUS_OK;
}

} // namespace

int main(int argc, char **argv) {
  pageidx::start_program(argc, argv);
  if (argc < 2) {
    const char usage[] = "usage: pageidx-list INDEX\n";
    pageidx::write_message(pageidx::STANDARD_ERROR, usage, sizeof usage - 1);
    return STATUS_USAGE;
  }

  int status;
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    pageidx::print("usage: pageidx-list INDEX\n"
                   "Lists the entries of an index written by pageidx: number, "
                   "offset in decimal\nand in hex, and title.\n");
    status = STATUS_OK;
  } else if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    pageidx::print("pageidx-list %s\n", PAGEIDX_VERSION);
    status = STATUS_OK;
  } else {
    status = list_index(argv[1]);
  }

  if (pageidx::close_standard_output() == 0)
    status = STATUS_FAILED;
  return status;
}
