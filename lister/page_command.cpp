#include "lister/page_command.h"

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
#include "platform/system.h"

namespace pageidx {

namespace {

// The pieces of a page on their way from the text to standard output.
unsigned char page_chunk[4096];

// Writes the rest of a page that runs past the loaded text: text_next_byte,
// then the bytes that follow it in `text`, open where the loading stopped,
// up to its next form feed or 0x1A byte, or to its end. Returns 1, or 0
// after reporting a failure.
int write_rest_of_page(int text, const char *text_name) {
  if (text_next_byte == FORM_FEED || text_next_byte == END_OF_TEXT)
    return 1;
  if (write_out(&text_next_byte, 1) == 0)
    return 0;
  unsigned char *chunk = page_chunk;
  for (;;) {
    long got = file_read(text, chunk, sizeof page_chunk);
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
// loaded from `text`: every byte up to, not including, its next form feed or
// 0x1A byte, or up to the end of the file. Returns 1, or 0 after reporting a
// failure.
int write_page(int text, const char *text_name, std::uint32_t offset) {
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
    return write_rest_of_page(text, text_name);
  return 1;
}

// The page command once the text is open in `text` (or could not be
// opened, which open_index reports).
int write_found_page(const char *which, bool ignore_case,
                     const char *index_name, const char *text_name, int &text) {
  long entries = open_index(index_name, text_name, &text);
  if (entries < 0)
    return STATUS_FAILED;
  long number = find_page(which, ignore_case, index_name, text_name,
                          static_cast<std::size_t>(entries));
  if (number < 0)
    return STATUS_FAILED;
  // Page 0 is the text before the first form feed.
  std::uint32_t offset = 0;
  if (number > 0) {
    const unsigned char *record =
        index_record(static_cast<std::size_t>(number));
    if (record == nullptr)
      return STATUS_FAILED;
    offset = record_offset(record);
  }
  // A whole index's text has been read on past the loaded part by the
  // check: it is read again for the page.
  int written = index_read_whole ? write_page_again(text_name, offset)
                                 : write_page(text, text_name, offset);
  return written == 1 ? STATUS_OK : STATUS_FAILED;
}

} // namespace

int page_command(const char *which, bool ignore_case, const char *index_name,
                 const char *text_name) {
  // The text is read once, front to back: the check loads it, and the page
  // is written from the loaded bytes and then from where the loading
  // stopped. It is closed here, the one place that reads it to the end.
  int text = NO_HANDLE;
  int status =
      write_found_page(which, ignore_case, index_name, text_name, text);
  if (text != NO_HANDLE)
    file_close(text);
  return status;
}

} // namespace pageidx
