// pageidx-list INDEX: shows what an index written by pageidx holds, one line
// per entry, after checking that the whole file is sound.

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "indexer/diagnostics.h"
#include "lister/index_reader.h"

namespace {

// Exit statuses: done, failed, or called without an index.
constexpr int STATUS_OK = 0;
constexpr int STATUS_FAILED = 1;
constexpr int STATUS_USAGE = 2;

// The index as read: its first READ_LIMIT bytes, all a check needs.
unsigned char index_bytes[pageidx::READ_LIMIT];

// Reads the index `name` into index_bytes. Returns its size, or -1 after
// reporting why it cannot be read.
long read_index(const char *name) {
  std::FILE *file = std::fopen(name, "rb");
  if (file == nullptr) {
    pageidx::report_error(name, errno);
    return -1;
  }
  errno = 0;
  std::size_t size = std::fread(index_bytes, 1, sizeof index_bytes, file);
  int error = errno;
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    if (error != 0)
      pageidx::report_error(name, error);
    else
      pageidx::report("%s: read error", name);
    return -1;
  }
  return static_cast<long>(size);
}

// Prints one line per entry of a sound index, then their number.
void list_entries(std::size_t entries) {
  using namespace pageidx;
  char title[SHOWN_TITLE_SIZE];
  for (std::size_t number = 1; number <= entries; ++number) {
    const unsigned char *record = record_at(index_bytes, number);
    std::uint32_t offset = record_offset(record);
    std::printf("%2zu %6" PRIu32 " 0x%05" PRIX32, number, offset, offset);
    if (show_title(record, title) > 0)
      std::printf(" %s", title);
    std::putchar('\n');
  }
  std::printf("%zu %s\n", entries, entries == 1 ? "entry" : "entries");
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
    report("%s: %s", name, what.c_str());
    return STATUS_FAILED;
  }
  list_entries(check.record - 1);
  return STATUS_OK;
}

} // namespace

int main(int argc, char **argv) {
  pageidx::program_name = "pageidx-list";
  if (argc < 2) {
    std::fputs("usage: pageidx-list INDEX\n", stderr);
    return STATUS_USAGE;
  }

  int status;
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::printf("usage: pageidx-list INDEX\n"
                "Lists the entries of an index written by pageidx: number, "
                "offset in decimal\nand in hex, and title.\n");
    status = STATUS_OK;
  } else if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("pageidx-list %s\n", PAGEIDX_VERSION);
    status = STATUS_OK;
  } else {
    status = list_index(argv[1]);
  }

  if (pageidx::close_standard_output() == 0)
    status = STATUS_FAILED;
  return status;
}
