// UTF-8 for POSIX systems and Windows: the decoder, and which characters a
// name shows as they are there.

#include "platform/utf8.h"

#include "platform/system.h"

namespace pageidx {

namespace {

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Characters that a terminal obeys rather than shows: the C1 controls, and
// the bidirectional embeddings, overrides and isolates, which reorder the
// text after them so that a name can read as another.
bool acts_on_terminal(char32_t value) {
  return (value >= 0x80 && value <= 0x9F) ||
         (value >= 0x202A && value <= 0x202E) ||
         (value >= 0x2066 && value <= 0x2069);
}

} // namespace

char32_t utf8_decode(const unsigned char *text, std::size_t count,
                     std::size_t &length) {
  unsigned char lead = text[0];
  length = 1;
  if (lead < 0x80)
    return lead;
  std::size_t needed;
  char32_t value;
  unsigned char low = 0x80, high = 0xBF; // the bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    value = lead & 0x0F;
    if (lead == 0xE0)
      low = 0xA0;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    value = lead & 0x07;
    if (lead == 0xF0)
      low = 0x90;
    if (lead == 0xF4)
      high = 0x8F;
  } else {
    return NOT_UTF8;
  }
  for (std::size_t i = 1; i <= needed; ++i) {
    if (i >= count || !continuation(text[i]) ||
        (i == 1 && (text[i] < low || text[i] > high)))
      return NOT_UTF8;
    value = value << 6 | (text[i] & 0x3F);
    length = i + 1;
  }
  return value;
}

std::size_t shown_character(const unsigned char *text, std::size_t count) {
  std::size_t length;
  char32_t value = utf8_decode(text, count, length);
  if (value == NOT_UTF8 || is_surrogate(value) || acts_on_terminal(value))
    return 0;
  return length;
}

} // namespace pageidx
