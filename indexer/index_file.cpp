#include "indexer/index_file.h"

#include "core/index_build.h"
#include "core/page_scanner.h"
#include "core/page_stream.h"
#include "core/text_loader.h"
#include "core/text_memory.h"
#include "platform/system.h"

namespace pageidx {

int create_index(const char *name) {
  // Until it is closed, a run ended from outside removes it.
  file_handle = file_create(name);
  return file_handle != NO_HANDLE ? 1 : 0;
}

int write_index(const char *index_name) {
  unsigned char index[INDEX_CAPACITY];
  std::size_t size = build_index(text_length, index);

  // The whole index goes out in one write. A full disk may show only at the
  // close.
  int written = file_write(file_handle, index, size);
  if (file_close(file_handle) == 0)
    written = 0;
  file_handle = NO_HANDLE;
  if (written == 0)
    remove_if_regular_file(index_name);
  return written;
}

int write_whole_index(const char *index_name) {
  // The records go out as they are found, a bufferful at a time: the index
  // of any text is written in the same memory.
  unsigned char *records = record_buffer();
  const std::size_t size = record_buffer_size();
  std::size_t filled = 0;
  int result = 1;
  int found;
  end_title_entry = 0;
  while ((found = next_stream_entry()) == 1) {
    unsigned char *record = records + filled;
    encode_record(title_field, text_offset, record);
    if (end_title_entry == 0 && is_end_record(record))
      end_title_entry = stream_entries;
    filled += RECORD_SIZE;
    if (filled == size) {
      if (file_write(file_handle, records, filled) == 0) {
        result = 0;
        break;
      }
      filled = 0;
    }
  }
  if (found < 0) {
    result = -1;
  } else if (result == 1) {
    const auto *end_title = reinterpret_cast<const unsigned char *>(END_TITLE);
    copy_line(end_title, end_title + sizeof END_TITLE - 1, title_field,
              TITLE_LENGTH);
    encode_record(title_field, text_offset, records + filled);
    if (file_write(file_handle, records, filled + RECORD_SIZE) == 0)
      result = 0;
  }
  if (file_close(file_handle) == 0 && result == 1)
    result = 0;
  file_handle = NO_HANDLE;
  if (result != 1)
    remove_if_regular_file(index_name);
  return result;
}

} // namespace pageidx
