#include "lister/list_command.h"

#include <cstddef>
#include <cstdint>

#include "common/command_line.h"
#include "common/diagnostics.h"
#include "common/index_reader.h"
#include "core/text_memory.h"
#include "lister/list_files.h"
#include "lister/page_names.h"
#include "platform/system.h"

namespace pageidx {

namespace {

// Prints one line per entry of a sound index, then their number: the
// entry's number in two columns, its offset in six, and in hex in five, and
// its title. With the text (`named`), a page whose title is blank is shown
// by the name its body gives it, after "~ ", which tells it from a stored
// title: from the loaded text, or for a whole index read on past it, from
// the text read again (`again`).
// Returns 1, or 0 after reporting that the index or the text could not be
// read again.
int list_entries(std::size_t entries, bool named, bool again) {
  for (std::size_t number = 1; number <= entries; ++number) {
    const unsigned char *record = index_record(number);
    if (record == nullptr)
      return 0;
    std::uint32_t offset = record_offset(record);
    std::size_t length = title_length(record);
    page_name name;
    unsigned char bytes[NAME_LENGTH];
    if (again) {
      if (name_again(offset, record, name, bytes) == 0)
        return 0;
    } else if (named && !holds_title(record)) {
      name = name_of_page(offset, record);
      if (name.from_body)
        text_copy(name.start, name.length, bytes);
    }
    if (name.from_body && name.length > 0) {
      print({right_aligned(number, 2), " ", right_aligned(offset, 6), " 0x",
             as_hex(offset, 5), " ~ ", as_shown(bytes, name.length), "\n"});
      continue;
    }
    print({right_aligned(number, 2), " ", right_aligned(offset, 6), " 0x",
           as_hex(offset, 5), length > 0 ? " " : "", as_shown(record, length),
           "\n"});
  }
  print({entries, entries == 1 ? " entry\n" : " entries\n"});
  return 1;
}

} // namespace

int list_command(const char *index_name, const char *text_name) {
  int text = NO_HANDLE;
  long entries = open_index(index_name, text_name, &text);
  // A whole index's text is no longer loaded once the check has read it
  // on: it is read again for the names, when it is a file that can be; a
  // pipe's bytes are gone, and its pages are listed by their stored titles.
  bool again = entries >= 0 && text_name != nullptr && index_read_whole;
  bool named =
      text_name != nullptr &&
      (!again || (text != NO_HANDLE && kind_of(text) == handle_kind::file));
  if (text != NO_HANDLE)
    file_close(text);
  if (entries < 0)
    return STATUS_FAILED;
  again = again && named;
  if (again && start_names_again(text_name) == 0)
    return STATUS_FAILED;
  int listed = list_entries(static_cast<std::size_t>(entries), named, again);
  stop_names_again();
  return listed == 1 ? STATUS_OK : STATUS_FAILED;
}

} // namespace pageidx
