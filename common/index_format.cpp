#include "common/index_format.h"

#include <cstring>

namespace pageidx {

void encode_record(const unsigned char *title, std::uint32_t offset,
                   unsigned char *out) {
  std::memcpy(out, title, TITLE_FIELD_SIZE);
  for (std::size_t i = 0; i < OFFSET_SIZE; ++i)
    out[TITLE_FIELD_SIZE + i] = static_cast<unsigned char>(offset >> (8 * i));
}

std::uint32_t record_offset(const unsigned char *record) {
  const unsigned char *field = record + TITLE_FIELD_SIZE;
  std::uint32_t offset = 0;
  for (std::size_t i = OFFSET_SIZE; i-- > 0;)
    offset = offset << 8 | field[i];
  return offset;
}

bool is_end_record(const unsigned char *record) {
  constexpr std::size_t length = sizeof END_TITLE - 1;
  if (std::memcmp(record, END_TITLE, length) != 0)
    return false;
  for (std::size_t i = length; i < TITLE_FIELD_SIZE; ++i)
    if (record[i] != 0)
      return false;
  return true;
}

} // namespace pageidx
