#include "lister/list_command.h"

#include <cstddef>
#include <cstdint>

#include "common/command_line.h"
#include "common/diagnostics.h"
#include "common/index_reader.h"
#include "core/text_memory.h"
#include "lister/list_files.h"
#include "lister/page_names.h"

namespace pageidx {

namespace {

// Prints one line per entry of a sound index, then their number: the
// entry's number in two columns, its offset in six, and in hex in five, and
// its title. With the text loaded (`named`), a page whose title is blank is
// shown by the name its body gives it, after "~ ", which tells it from a
// stored title.
void list_entries(std::size_t entries, bool named) {
  for (std::size_t number = 1; number <= entries; ++number) {
    const unsigned char *record = record_at(index_bytes, number);
    std::uint32_t offset = record_offset(record);
    std::size_t length = title_length(record);
    page_name name;
    if (named)
      name = name_of_page(offset, record);
    if (name.from_body && name.length > 0) {
      unsigned char bytes[NAME_LENGTH];
      text_copy(name.start, name.length, bytes);
      print({right_aligned(number, 2), " ", right_aligned(offset, 6), " 0x",
             as_hex(offset, 5), " ~ ", as_shown(bytes, name.length), "\n"});
      continue;
    }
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
  list_entries(static_cast<std::size_t>(entries), text_name != nullptr);
  return STATUS_OK;
}

} // namespace pageidx
