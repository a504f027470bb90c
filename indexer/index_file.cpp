#include "indexer/index_file.h"

#include "indexer/page_scanner.h"
#include "indexer/text_loader.h"
#include "platform/system.h"

namespace pageidx {

int end_title_entry = 0;

std::size_t build_index(std::uint32_t length, unsigned char *out) {
  std::size_t size = 0;
  int entries = 0;
  end_title_entry = 0;
  start_scan(length);
  while (next_entry() == 1) {
    ++entries;
    encode_record(title_field, text_offset, out + size);
    if (end_title_entry == 0 && is_end_record(out + size))
      end_title_entry = entries;
    size += RECORD_SIZE;
  }
  // Once next_entry has returned 0, text_offset is no entry's offset but
  // the count of bytes the whole scan passed: where it stopped.
  const std::uint32_t scan_stop = text_offset;
  const auto *end_title = reinterpret_cast<const unsigned char *>(END_TITLE);
  copy_line(end_title, end_title + sizeof END_TITLE - 1, title_field,
            TITLE_LENGTH);
  encode_record(title_field, scan_stop, out + size);
  return size + RECORD_SIZE;
}

int create_index(const char *name) {
  // Named before the create, so that a run ended the moment the file is
  // emptied removes it: the old index is gone by then.
  set_file_in_writing(name);
  file_handle = file_create(name);
  if (file_handle != NO_HANDLE)
    return 1;
  set_file_in_writing(nullptr);
  return 0;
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
  set_file_in_writing(nullptr);
  return written;
}

} // namespace pageidx
