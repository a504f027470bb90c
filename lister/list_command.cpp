#include "lister/list_command.h"

#include <cstddef>
#include <cstdint>

#include "common/command_line.h"
#include "common/diagnostics.h"
#include "common/index_reader.h"
#include "lister/list_files.h"

namespace pageidx {

namespace {

// Prints one line per entry of a sound index, then their number: the
// entry's number in two columns, its offset in six, and in hex in five.
void list_entries(std::size_t entries) {
  for (std::size_t number = 1; number <= entries; ++number) {
    const unsigned char *record = record_at(index_bytes, number);
    std::uint32_t offset = record_offset(record);
    std::size_t length = title_length(record);
    print({right_aligned(number, 2), " ", right_aligned(offset, 6), " 0x",
           as_hex(offset, 5), length > 0 ? " " : "", as_shown(record, length),
           "\n"});
  }
  print({entries, entries == 1 ? " entry\n" : " entries\n"});
}

} // namespace

int list_command(const char *index_name, const char *text_name) {
  long entries = open_index(index_name, text_name);
  if (entries < 0)
    return STATUS_FAILED;
  list_entries(static_cast<std::size_t>(entries));
  return STATUS_OK;
}

} // namespace pageidx
