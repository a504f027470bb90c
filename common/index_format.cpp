/*
 * Turns a title and offset into the bytes of an index record and reads them back. Both directions
 * build the offset by shifts, so they agree on any machine.
 */
#include "common/index_format.h"

#include <cstring>

namespace pageidx {

void encode_record(const unsigned char *title, std::uint32_t offset,
                   unsigned char *out) {
  std::memcpy(out, title, TITLE_FIELD_SIZE);
  // Offset 0x00012345 is stored as 45 23 01 00.
  for (std::size_t i = 0; i < OFFSET_SIZE; ++i)
    out[TITLE_FIELD_SIZE + i] = static_cast<unsigned char>(offset >> (8 * i));
}

void encode_end_record(std::uint32_t offset, unsigned char *out) {
  encode_record(reinterpret_cast<const unsigned char *>(END_TITLE), offset,
                out);
}

std::uint32_t record_offset(const unsigned char *record) {
  // Least significant byte first, whatever the byte order of the machine.
  const unsigned char *field = record + TITLE_FIELD_SIZE;
  static_assert(OFFSET_SIZE == 4, "the offset is a 32-bit number");
  // Each byte is widened before its shift, since a plain int could overflow at 24 bits.
  return static_cast<std::uint32_t>(field[0]) |
         static_cast<std::uint32_t>(field[1]) << 8 |
         static_cast<std::uint32_t>(field[2]) << 16 |
         static_cast<std::uint32_t>(field[3]) << 24;
}

// The padding counts too: a title "/end/x" is no end record.
bool is_end_record(const unsigned char *record) {
  // Most records differ at the first byte.
  return record[0] == END_TITLE[0] &&
         std::memcmp(record, END_TITLE, TITLE_FIELD_SIZE) == 0;
}

} // namespace pageidx
