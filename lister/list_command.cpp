#include "lister/list_command.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/command_line.h"
#include "common/diagnostics.h"
#include "common/index_reader.h"
#include "common/shown_text.h"
#include "core/text_memory.h"
#include "lister/list_files.h"
#include "lister/page_names.h"
#include "platform/system.h"

namespace pageidx {

namespace {

// The listing's lines, gathered to go out many at a time: one write a
// line would cost more than making the line. Only whole lines go out, and
// to a terminal each line as it is made, so that what a terminal shows
// keeps the order of the lines and of any diagnostic between them.
struct listing_lines {
  // The longest line: the widest entry number, offset and hex offset, and
  // the longest name shown.
  static constexpr std::size_t LONGEST =
      3 * NUMBER_SIZE + sizeof " 0x ~ \n" + shown_size(NAME_LENGTH);
  char bytes[2 * LONGEST];
  std::size_t length = 0;
  bool each_line = false;
};

// Writes the lines gathered; a failure is kept for the end of the run to
// report, as a message's is.
void send(listing_lines &lines) {
  if (lines.length > 0 &&
      write_message(STANDARD_OUTPUT, lines.bytes, lines.length) == 0)
    keep_output_failure(system_error());
  lines.length = 0;
}

// Adds the line of entry `number`, at `offset`: its number in two columns,
// its offset in six and in hex in five, and the `count` bytes of its title
// at `title` as a listing shows them, after "~ " for a name from the body.
void add_line(listing_lines &lines, std::size_t number, std::uint32_t offset,
              const unsigned char *title, std::size_t count, bool from_body) {
  if (sizeof lines.bytes - lines.length < listing_lines::LONGEST)
    send(lines);
  char *at = lines.bytes + lines.length;
  at = put_number(at, right_aligned(number, 2));
  *at++ = ' ';
  at = put_number(at, right_aligned(offset, 6));
  std::memcpy(at, " 0x", 3);
  at = put_number(at + 3, as_hex(offset, 5));
  if (count > 0) {
    *at++ = ' ';
    if (from_body) {
      std::memcpy(at, "~ ", 2);
      at += 2;
    }
    at += show_text(title, count, at);
  }
  *at++ = '\n';
  lines.length = static_cast<std::size_t>(at - lines.bytes);
  if (lines.each_line)
    send(lines);
}

// Prints one line per entry of a sound index, then their number: the
// entry's number in two columns, its offset in six, and in hex in five, and
// its title. With the text (`named`), a page whose title is blank is shown
// by the name its body gives it, after "~ ", which tells it from a stored
// title: from the loaded text, or for a whole index read on past it, from
// the text read again (`again`).
// Returns 1, or 0 after reporting that the index or the text could not be
// read again.
int list_entries(std::size_t entries, bool named, bool again) {
  listing_lines lines;
  lines.each_line = kind_of(STANDARD_OUTPUT) == handle_kind::terminal;
  for (std::size_t number = 1; number <= entries; ++number) {
    const unsigned char *record = index_record(number);
    if (record == nullptr) {
      send(lines);
      return 0;
    }
    std::uint32_t offset = record_offset(record);
    page_name name;
    unsigned char bytes[NAME_LENGTH];
    if (again) {
      if (name_again(offset, record, name, bytes) == 0) {
        send(lines);
        return 0;
      }
    } else if (named && !holds_title(record)) {
      name = name_of_page(offset, record);
      if (name.from_body)
        text_copy(name.start, name.length, bytes);
    }
    if (name.from_body && name.length > 0)
      add_line(lines, number, offset, bytes, name.length, true);
    else
      add_line(lines, number, offset, record, title_length(record), false);
  }
  send(lines);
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
