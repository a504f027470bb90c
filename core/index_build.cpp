#include "core/index_build.h"

#include "core/page_scanner.h"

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
  encode_end_record(text_offset, out + size);
  return size + RECORD_SIZE;
}

} // namespace pageidx
