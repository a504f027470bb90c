#include "indexer/index_file.h"

#include <cerrno>
#include <cstring>

#include "indexer/file_system.h"
#include "indexer/text_loader.h"

namespace pageidx {

std::FILE *file_handle = nullptr;

void encode_record(const unsigned char *title, std::uint32_t offset,
                   unsigned char *out) {
  std::memcpy(out, title, TITLE_FIELD_SIZE);
  for (std::size_t i = 0; i < OFFSET_SIZE; ++i)
    out[TITLE_FIELD_SIZE + i] = static_cast<unsigned char>(offset >> (8 * i));
}

std::size_t build_index(const unsigned char *text, std::size_t length,
                        unsigned char *out) {
  std::size_t size = 0;
  start_scan(text, length);
  while (next_entry() == 1) {
    encode_record(title_field, text_offset, out + size);
    size += RECORD_SIZE;
  }
  const auto *end_title = reinterpret_cast<const unsigned char *>(END_TITLE);
  copy_line(end_title, end_title + sizeof END_TITLE - 1, title_field,
            TITLE_LENGTH);
  encode_record(title_field, text_offset, out + size);
  return size + RECORD_SIZE;
}

int create_index(const char *name, int &error) {
  file_handle = std::fopen(name, "wb");
  if (file_handle == nullptr) {
    error = errno;
    return 0;
  }
  // The whole index goes out in one fwrite, so a stream buffer would only
  // add a copy, an allocation and a stat call.
  std::setvbuf(file_handle, nullptr, _IONBF, 0);
  return 1;
}

int write_index(const char *index_name, int &error) {
  unsigned char index[INDEX_CAPACITY];
  std::size_t size = build_index(text_buffer, text_length, index);

  // A full disk may show only when the buffered bytes go out, at the close.
  bool written = std::fwrite(index, 1, size, file_handle) == size &&
                 std::fflush(file_handle) == 0;
  if (!written)
    error = errno;
  if (std::fclose(file_handle) != 0 && written) {
    error = errno;
    written = false;
  }
  file_handle = nullptr;
  if (!written) {
    remove_if_regular_file(index_name);
    return 0;
  }
  return 1;
}

} // namespace pageidx
