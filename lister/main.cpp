// pageidx-list INDEX [TEXT]: shows what an index written by pageidx holds,
// one line per entry, after checking that the whole file is sound and, with
// TEXT, that it is what pageidx would write for TEXT now.
// pageidx-list --page WHICH INDEX TEXT: writes one page of TEXT, found
// through the index, to standard output.
// pageidx-list --tags and --etags: see lister/tags_command.h.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/command_line.h"
#include "common/diagnostics.h"
#include "common/index_reader.h"
#include "common/shown_text.h"
#include "core/text_loader.h"
#include "core/text_memory.h"
#include "lister/list_files.h"
#include "lister/page_names.h"
#include "lister/tags_command.h"
#include "platform/system.h"

namespace pageidx {
extern const char program_name[] = "pageidx-list";
}

namespace {

using pageidx::STATUS_FAILED;
using pageidx::STATUS_OK;

// The usage names the command as the user types it on this system: the
// build gives it.
const char usage[] =
    "usage: " PAGEIDX_LIST_COMMAND " INDEX [TEXT]\n"
    "       " PAGEIDX_LIST_COMMAND " --page WHICH INDEX TEXT\n";

// The usage, with the lines of --tags and --etags where they are offered,
// on `stream`. Returns STATUS_USAGE.
int show_list_usage(int stream) {
  using namespace pageidx;
  show_usage(stream, usage);
  if (tags_usage[0] != '\0')
    show_usage(stream, tags_usage);
  return STATUS_USAGE;
}

// The pieces of a page on their way from the text to standard output.
unsigned char page_chunk[4096];

// Writes `value` at `out` in `base` (10 or 16, upper-case digits), right
// aligned in `width` characters with `fill` before it. Returns the end.
char *put_number(char *out, unsigned long value, unsigned base,
                 std::size_t width, char fill) {
  static const char digits[] = "0123456789ABCDEF";
  char reversed[24];
  std::size_t count = 0;
  do {
    reversed[count++] = digits[value % base];
    value /= base;
  } while (value != 0);
  for (std::size_t i = count; i < width; ++i)
    *out++ = fill;
  while (count > 0)
    *out++ = reversed[--count];
  return out;
}

char *put_text(char *out, const char *text) {
  while (*text != '\0')
    *out++ = *text++;
  return out;
}

// Prints one line per entry of a sound index, then their number: the
// entry's number in two columns, its offset in six, and in hex in five, and
// its title. With the text loaded (`named`), a page whose title is blank is
// shown by the name its body gives it, after "~ ", which tells it from a
// stored title.
void list_entries(std::size_t entries, bool named) {
  using namespace pageidx;
  char line[32 + shown_size(NAME_LENGTH) + 1];
  for (std::size_t number = 1; number <= entries; ++number) {
    const unsigned char *record = record_at(index_bytes, number);
    std::uint32_t offset = record_offset(record);
    char *end = put_number(line, number, 10, 2, ' ');
    *end++ = ' ';
    end = put_number(end, offset, 10, 6, ' ');
    end = put_text(end, " 0x");
    end = put_number(end, offset, 16, 5, '0');
    std::size_t length = title_length(record);
    page_name name;
    if (named)
      name = name_of_page(offset, record);
    if (name.from_body && name.length > 0) {
      unsigned char bytes[NAME_LENGTH];
      text_copy(name.start, name.length, bytes);
      end = put_text(end, " ~ ");
      end += show_text(bytes, name.length, end);
    } else if (length > 0) {
      *end++ = ' ';
      end += show_text(record, length, end);
    }
    *end++ = '\n';
    *end = '\0';
    print("%s", line);
  }
  char *end = put_number(line, entries, 10, 0, ' ');
  end = put_text(end, entries == 1 ? " entry\n" : " entries\n");
  *end = '\0';
  print("%s", line);
}

int list_index(const char *index_name, const char *text_name) {
  using namespace pageidx;
  long entries = open_index(index_name, text_name);
  close_text();
  if (entries < 0)
    return STATUS_FAILED;
  list_entries(static_cast<std::size_t>(entries), text_name != nullptr);
  return STATUS_OK;
}

// Writes the rest of a page that runs past the loaded text: text_next_byte,
// then the bytes that follow it in the open text, up to its next form feed
// or 0x1A byte, or to its end. Returns 1, or 0 after reporting a failure.
int write_rest_of_page(const char *text_name) {
  using namespace pageidx;
  if (text_next_byte == FORM_FEED || text_next_byte == END_OF_TEXT)
    return 1;
  if (write_out(&text_next_byte, 1) == 0)
    return 0;
  unsigned char *chunk = page_chunk;
  for (;;) {
    long got = file_read(text_file, chunk, sizeof page_chunk);
    if (got < 0) {
      report_error(text_name, system_error());
      return 0;
    }
    if (got == 0)
      return 1;
    std::size_t end = static_cast<std::size_t>(got);
    const void *stop = std::memchr(chunk, FORM_FEED, end);
    if (stop != nullptr)
      end = static_cast<std::size_t>(static_cast<const unsigned char *>(stop) -
                                     chunk);
    stop = std::memchr(chunk, END_OF_TEXT, end);
    if (stop != nullptr)
      end = static_cast<std::size_t>(static_cast<const unsigned char *>(stop) -
                                     chunk);
    if (write_out(chunk, end) == 0)
      return 0;
    if (end < static_cast<std::size_t>(got))
      return 1;
  }
}

// Writes the page whose title line starts at `offset` of the text just
// loaded from `text_name`: every byte up to, not including, its next form
// feed or 0x1A byte, or up to the end of the file. Returns 1, or 0 after
// reporting a failure.
int write_page(const char *text_name, std::uint32_t offset) {
  using namespace pageidx;
  std::uint32_t end = text_find(offset, text_length, FORM_FEED);
  end = text_find(offset, end, END_OF_TEXT);
  for (std::uint32_t at = offset; at < end;) {
    std::size_t count =
        end - at < sizeof page_chunk ? end - at : sizeof page_chunk;
    text_copy(at, count, page_chunk);
    if (write_out(page_chunk, count) == 0)
      return 0;
    at += static_cast<std::uint32_t>(count);
  }
  // Only the last page can run on past the loaded bytes.
  if (end == text_length && text_truncated)
    return write_rest_of_page(text_name);
  return 1;
}

int write_found_page(const char *which, const char *index_name,
                     const char *text_name) {
  using namespace pageidx;
  long entries = open_index(index_name, text_name);
  if (entries < 0)
    return STATUS_FAILED;
  long number = find_page(which, index_name, static_cast<std::size_t>(entries));
  if (number < 0)
    return STATUS_FAILED;
  // Page 0 is the text before the first form feed.
  std::uint32_t offset =
      number == 0 ? 0
                  : record_offset(record_at(index_bytes,
                                            static_cast<std::size_t>(number)));
  return write_page(text_name, offset) == 1 ? STATUS_OK : STATUS_FAILED;
}

int show_page(const char *which, const char *index_name,
              const char *text_name) {
  using namespace pageidx;
  // A page written onto its own text would be read back and written again
  // until the disk is full; written onto the index, it would spoil it.
  for (const char *name : {text_name, index_name})
    if (standard_stream_of(name) == STANDARD_OUTPUT) {
      report({as_name(name), ": is the same file as standard output"});
      return STATUS_FAILED;
    }
  int status = write_found_page(which, index_name, text_name);
  close_text();
  return status;
}

} // namespace

int main(int argc, char **argv) {
  using namespace pageidx;
  start_program(argc, argv);
  switch (request_of(argc, argv)) {
  case request::help:
    print("%s", usage);
    print("%s", tags_usage);
    print(
        "Lists the entries of an index written by pageidx: number, offset in\n"
        "decimal and in hex, and title. With TEXT, only when the index is\n"
        "what pageidx would write for TEXT now.\n"
        "--page writes page WHICH of TEXT to standard output, byte for byte:\n"
        "WHICH is a page number, or a title or its beginning.\n");
    print("%s", tags_help);
    return finish(STATUS_OK);
  case request::version:
    print_version(PAGEIDX_VERSION);
    return finish(STATUS_OK);
  case request::run:
    break;
  }

  if (argc < 2)
    return finish(show_list_usage(STANDARD_ERROR));
  int tags = tags_command(argc, argv);
  if (tags == STATUS_USAGE)
    return finish(show_list_usage(STANDARD_ERROR));
  if (tags >= 0)
    return finish(tags);
  // --page counts only first, and needs all three names after it.
  bool page = std::strcmp(argv[1], "--page") == 0;
  if (page && argc < 5)
    return finish(show_list_usage(STANDARD_ERROR));
  if (check_extra_arguments(argc, argv, page ? 4 : 2, extra_rule::refuse) > 0)
    return finish(show_list_usage(STANDARD_ERROR));
  // An empty WHICH would begin every title.
  if (page && argv[2][0] == '\0') {
    report({"--page: WHICH is empty"});
    return finish(show_list_usage(STANDARD_ERROR));
  }

  if (page)
    return finish(show_page(argv[2], argv[3], argv[4]));
  return finish(list_index(argv[1], argc > 2 ? argv[2] : nullptr));
}
