#include "common/shown_text.h"

#include <cstring>

#include "platform/system.h"

namespace pageidx {

namespace {

bool printable_ascii(unsigned char byte) {
  return byte >= 0x20 && byte <= 0x7E;
}

// How many of the `count` bytes at `text` are shown as they are, from the
// first: 1 for printable ASCII, the length of a character the system shows,
// or 0 for a byte shown as "\xHH".
std::size_t shown_as_is(const unsigned char *text, std::size_t count) {
  if (printable_ascii(*text))
    return 1;
  return *text >= 0x80 ? shown_character(text, count) : 0;
}

bool hex_digit(unsigned char byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'F') ||
         (byte >= 'a' && byte <= 'f');
}

// Whether the `count` bytes at `text` start with what a reader of shown
// text takes for an escape: a byte that is shown escaped, or "xHH" itself.
bool reads_as_escape(const unsigned char *text, std::size_t count) {
  if (count == 0)
    return false;
  if (shown_as_is(text, count) == 0)
    return true;
  return count >= 3 && text[0] == 'x' && hex_digit(text[1]) &&
         hex_digit(text[2]);
}

// Whether any of the `count` bytes at `text` is shown as "\xHH".
bool holds_escape(const unsigned char *text, std::size_t count) {
  const unsigned char *end = text + count;
  while (text != end) {
    std::size_t length =
        shown_as_is(text, static_cast<std::size_t>(end - text));
    if (length == 0)
      return true;
    text += length;
  }
  return false;
}

using word = std::size_t;

// Whether the word at `p` holds only bytes that go out as they are: none
// below 0x20, above 0x7E, or a backslash. (The tests find whether such a
// byte is there, not where.)
bool plain_word(const unsigned char *p) {
  constexpr word ones = ~word(0) / 0xFF;
  constexpr word highs = ones * 0x80;
  word bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  word backslashes = bytes ^ (ones * '\\');
  word odd = ((bytes - ones * 0x20) & ~bytes) | ((bytes + ones) | bytes) |
             ((backslashes - ones) & ~backslashes);
  return (odd & highs) == 0;
}

// The end of the run of bytes from `p` that go out as they are: printable
// ASCII but the backslash. Most of a name or a title is such a run, and is
// looked at a word at a time, its last bytes as the word that ends at
// `end` when the run reaches that far.
const unsigned char *plain_run_end(const unsigned char *p,
                                   const unsigned char *end) {
  const unsigned char *start = p;
  while (static_cast<std::size_t>(end - p) >= sizeof(word) && plain_word(p))
    p += sizeof(word);
  // Fewer bytes than a word left, after plain words: the word that ends at
  // `end` covers them.
  if (p != end && static_cast<std::size_t>(end - p) < sizeof(word) &&
      static_cast<std::size_t>(end - start) >= sizeof(word) &&
      plain_word(end - sizeof(word)))
    return end;
  while (p != end && printable_ascii(*p) && *p != '\\')
    ++p;
  return p;
}

} // namespace

std::size_t plain_length(const unsigned char *bytes, std::size_t count) {
  return static_cast<std::size_t>(plain_run_end(bytes, bytes + count) - bytes);
}

void show_text(const unsigned char *bytes, std::size_t count, text_sink put,
               void *to) {
  static const char digits[] = "0123456789ABCDEF";
  const unsigned char *end = bytes + count;
  const unsigned char *p = bytes;
  while (p != end) {
    // Printable ASCII, the bulk of most names, goes in one piece.
    const unsigned char *plain = plain_run_end(p, end);
    if (plain != p) {
      put(to, reinterpret_cast<const char *>(p),
          static_cast<std::size_t>(plain - p));
      p = plain;
      continue;
    }
    if (*p == '\\') {
      const unsigned char *after = p;
      while (after != end && *after == '\\')
        ++after;
      // Doubled only where a reader must tell them from an escape's: in a
      // text with nothing escaped, every backslash is as typed.
      bool doubled =
          reads_as_escape(after, static_cast<std::size_t>(end - after)) &&
          holds_escape(bytes, count);
      for (; p != after; ++p)
        put(to, "\\\\", doubled ? 2 : 1);
      continue;
    }
    std::size_t length = shown_as_is(p, static_cast<std::size_t>(end - p));
    if (length > 0) {
      put(to, reinterpret_cast<const char *>(p), length);
      p += length;
      continue;
    }
    const char escape[4] = {'\\', 'x', digits[*p >> 4], digits[*p & 0x0F]};
    put(to, escape, sizeof escape);
    ++p;
  }
}

namespace {

void put_in_buffer(void *to, const char *text, std::size_t length) {
  char *&out = *static_cast<char **>(to);
  std::memcpy(out, text, length);
  out += length;
}

} // namespace

std::size_t show_text(const unsigned char *bytes, std::size_t count,
                      char *out) {
  if (plain_length(bytes, count) == count) {
    std::memcpy(out, bytes, count);
    out[count] = '\0';
    return count;
  }
  char *end = out;
  show_text(bytes, count, put_in_buffer, &end);
  *end = '\0';
  return static_cast<std::size_t>(end - out);
}

} // namespace pageidx
