#include "lister/tags_file.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/index_format.h"
#include "platform/utf8.h"

namespace pageidx {

namespace {

// The text is read in words of eight bytes where that is all it takes, and
// runs of ASCII are passed over 32 bytes at a step, so that the line ends
// and UTF-8 characters of a whole 128,000-byte text are counted in some tens
// of thousands of instructions.
using word = std::uint64_t;
constexpr word ONES = 0x0101010101010101u;
constexpr word HIGH_BITS = 0x8080808080808080u;

word word_at(const unsigned char *bytes) {
  word w;
  std::memcpy(&w, bytes, sizeof w);
  return w;
}

// Whether the 32 bytes at `at` are all ASCII.
bool ascii_32(const unsigned char *at) {
  return ((word_at(at) | word_at(at + 8) | word_at(at + 16) |
           word_at(at + 24)) &
          HIGH_BITS) == 0;
}

// The number of high bits set in `marks`, which has none but the bytes'
// high bits: each moved to the byte's low bit, then all eight bytes summed
// into the top one (at most 8, so no byte overflows). This is no slower
// than a popcount instruction, which not every x86-64 has.
std::size_t count_marks(word marks) {
  return static_cast<std::size_t>(((marks >> 7) * ONES) >> 56);
}

// The number of UTF-8 continuation bytes (10xxxxxx) from `from` to `to`.
std::size_t count_continuations(const unsigned char *from,
                                const unsigned char *to) {
  std::size_t count = 0;
  while (to - from >= 32) {
    if (ascii_32(from)) {
      from += 32;
      continue;
    }
    for (const unsigned char *end = from + 32; from != end; from += 8) {
      word w = word_at(from);
      count += count_marks(w & ~(w << 1) & HIGH_BITS);
    }
  }
  for (; from != to; ++from)
    count += (*from & 0xC0) == 0x80;
  return count;
}

// The length of the well-formed UTF-8 character at `at`, or 0 when the
// bytes there are no complete one (a stray continuation byte, an overlong
// form, a surrogate, past U+10FFFF, or cut off by `end`). The decoder reads
// a surrogate's three bytes, for the names Windows gives; in a text they are
// no character.
std::size_t character_length(const unsigned char *at,
                             const unsigned char *end) {
  std::size_t length;
  char32_t value = utf8_decode(at, static_cast<std::size_t>(end - at), length);
  return value == NOT_UTF8 || is_surrogate(value) ? 0 : length;
}

// Whether the bytes from `from` to `to` are UTF-8 throughout.
bool is_utf8(const unsigned char *from, const unsigned char *to) {
  while (from != to) {
    if (to - from >= 32 && ascii_32(from)) {
      from += 32;
      continue;
    }
    if (*from < 0x80) {
      ++from;
      continue;
    }
    std::size_t length = character_length(from, to);
    if (length == 0)
      return false;
    from += length;
  }
  return true;
}

// Whether the bytes from `from` to `to` are the start of a well-formed UTF-8
// character of more bytes than that: one that a cut has broken.
bool is_cut_character(const unsigned char *from, const unsigned char *to) {
  std::size_t present = static_cast<std::size_t>(to - from);
  if (present == 0 || present > 3)
    return false;
  // The missing bytes, as the smallest that the lead byte allows.
  unsigned char whole[4] = {0x80, 0x80, 0x80, 0x80};
  whole[1] = *from == 0xE0 ? 0xA0 : *from == 0xF0 ? 0x90 : 0x80;
  std::memcpy(whole, from, present);
  return character_length(whole, whole + 4) > present;
}

// The start of the last character of the bytes from `from` to `to`: back
// over up to three continuation bytes to the byte before them.
const unsigned char *last_character(const unsigned char *from,
                                    const unsigned char *to) {
  const unsigned char *last = to;
  while (last != from && to - last < 3 && (last[-1] & 0xC0) == 0x80)
    --last;
  return last == from ? last : last - 1;
}

// The whole text is looked at once for its coding and once for its line
// ends, 16 bytes a step, in vectors of the compiler's vector extension,
// which it builds from whatever the target offers. Only operations that
// every x86-64 has in one instruction (SSE2) are used: bytes compared
// equal, the unsigned minimum of bytes, and, or, subtraction of bytes, and
// shifts and sums of 64-bit lanes; no comparison of unsigned bytes for
// order, which SSE2 lacks and the compiler would build of several.
using bytes16 = unsigned char __attribute__((vector_size(16)));
using words16 = std::uint64_t __attribute__((vector_size(16)));
constexpr std::ptrdiff_t VECTOR = 16;
// A stretch looked at before the kernel asks whether it held an unusual
// byte: long enough that asking costs little, short enough that finding the
// byte in it does too.
constexpr std::ptrdiff_t STRETCH = 2048;

bytes16 vector_at(const unsigned char *bytes) {
  bytes16 v;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

bytes16 vector_of(unsigned char byte) {
  bytes16 v;
  std::memset(&v, byte, sizeof v);
  return v;
}

// Whether any byte of `marks` is not zero.
bool any_marked(bytes16 marks) {
  words16 w = reinterpret_cast<words16>(marks);
  return (w[0] | w[1]) != 0;
}

// The bytes of `v` that are NUL or above 0x7F, each as a byte not zero.
bytes16 unusual_bytes(bytes16 v) {
  return reinterpret_cast<bytes16>(v == bytes16{}) | (v & 0x80);
}

// The 16 bytes at `bytes`, whose address is a multiple of 16: SSE2 then
// takes them as an operand in place, without loading them first.
bytes16 aligned_vector_at(const unsigned char *bytes) {
  bytes16 v;
  std::memcpy(&v, std::assume_aligned<VECTOR>(bytes), sizeof v);
  return v;
}

// The first byte from `from` to `to` that is NUL or above 0x7F, or `to`:
// the end of a text's run of ASCII.
const unsigned char *end_of_ascii(const unsigned char *from,
                                  const unsigned char *to) {
  const unsigned char *p = from;
  // Stretch by stretch from the first vector's end at a multiple of 16,
  // the least byte and the bytes' high bits: NUL is the least of any that
  // holds it. Each vector is an operand of two instructions, one for each,
  // eight vectors a turn of the loop.
  if (to - p >= STRETCH + VECTOR && !any_marked(unusual_bytes(vector_at(p)))) {
    p += VECTOR - reinterpret_cast<std::uintptr_t>(p) % VECTOR;
    while (to - p >= STRETCH) {
      bytes16 low = vector_of(0xFF), high = {};
      for (const unsigned char *end = p + STRETCH; p != end; p += 8 * VECTOR)
        for (int i = 0; i < 8; ++i) {
          bytes16 v = aligned_vector_at(p + i * VECTOR);
          low = v < low ? v : low;
          high |= v;
        }
      if (any_marked(unusual_bytes(low) | (high & 0x80))) {
        p -= STRETCH;
        break;
      }
    }
  }
  // Vector by vector, to the one that holds the byte, and in it byte by
  // byte.
  for (; to - p >= VECTOR; p += VECTOR)
    if (any_marked(unusual_bytes(vector_at(p))))
      break;
  while (p != to && *p != 0 && *p < 0x80)
    ++p;
  return p;
}

// The sum of the bytes of `counts`.
std::size_t byte_sum(bytes16 counts) {
  constexpr word EVEN_BYTES = 0x00FF00FF00FF00FFu;
  words16 w = reinterpret_cast<words16>(counts);
  w = (w & EVEN_BYTES) + ((w >> 8) & EVEN_BYTES);
  w += w >> 16;
  w += w >> 32;
  w &= 0xFFFF;
  return static_cast<std::size_t>(w[0] + w[1]);
}

// Sixteen zeros and sixteen bytes 0xFF: the 16 bytes from `n` keep the
// last `n` bytes of a vector.
alignas(16) constexpr unsigned char LAST_BYTES[2 * VECTOR] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The number of `line_end` bytes from `from` up to, not including, `to`, in
// a text that starts at `text`. With `HIGH`, the bytes are or'ed into
// `high` on the way (and maybe some of those before `from`).
template <bool HIGH>
std::size_t count_line_ends(const unsigned char *text,
                            const unsigned char *from, const unsigned char *to,
                            unsigned char line_end, bytes16 &high) {
  if (from == to)
    return 0;
  bytes16 ends = vector_of(line_end);
  // Each byte of `counts` counts the line ends among the bytes at its place
  // in the vectors; a line end makes a comparison -1.
  bytes16 counts = {};
  std::size_t count = 0;
  // The bytes or'ed here, and into `high` at the end.
  bytes16 bytes = {};
  while (to - from >= 8 * VECTOR) {
    // Each byte of `counts` grows by at most 8 a step: 31 steps at most
    // before they are summed.
    std::ptrdiff_t steps = (to - from) / (8 * VECTOR);
    const unsigned char *end = from + (steps < 31 ? steps : 31) * 8 * VECTOR;
    // Each line end adds -1 here: the bytes count down from 0.
    bytes16 down = {};
    for (; from != end; from += 8 * VECTOR) {
      for (int i = 0; i < 8; ++i) {
        bytes16 v = vector_at(from + i * VECTOR);
        if constexpr (HIGH)
          bytes |= v;
        down += reinterpret_cast<bytes16>(v == ends);
      }
    }
    counts -= down;
    count += byte_sum(counts);
    counts = bytes16{};
  }
  for (; to - from >= VECTOR; from += VECTOR) {
    bytes16 v = vector_at(from);
    counts -= reinterpret_cast<bytes16>(v == ends);
    if constexpr (HIGH)
      bytes |= v;
  }
  if (from != to) {
    std::ptrdiff_t left = to - from;
    if (to - text >= VECTOR) {
      // The last vector of bytes up to `to`, without those before `from`.
      bytes16 v = vector_at(to - VECTOR);
      counts -=
          reinterpret_cast<bytes16>(v == ends) & vector_at(LAST_BYTES + left);
      if constexpr (HIGH)
        bytes |= v;
    } else {
      for (; from != to; ++from) {
        count += *from == line_end;
        if constexpr (HIGH)
          bytes[0] |= *from;
      }
    }
  }
  if constexpr (HIGH)
    high |= bytes;
  return count + byte_sum(counts);
}

// The word of the eight bytes at `bytes`, the first as its lowest: the
// first of several bytes that a test marks is then the lowest mark.
word low_first_word(const unsigned char *bytes) {
  word w = word_at(bytes);
  if constexpr (std::endian::native == std::endian::big)
    w = __builtin_bswap64(w);
  return w;
}

// The word of the eight bytes at `bytes`, the first as its highest: words
// then compare as their bytes do.
word high_first_word(const unsigned char *bytes) {
  word w = word_at(bytes);
  if constexpr (std::endian::native == std::endian::little)
    w = __builtin_bswap64(w);
  return w;
}

// The high bit of each byte of `w` below `limit` (at most 0x80), and maybe
// of bytes after the first such one: the lowest mark is always exact.
word below_marks(word w, unsigned char limit) {
  return (w - limit * ONES) & ~w & HIGH_BITS;
}

// The same for each byte that is `byte`.
word byte_marks(word w, unsigned char byte) {
  return below_marks(w ^ (byte * ONES), 1);
}

// The index of the lowest byte that `marks`, of a word from
// low_first_word, marks.
std::size_t first_mark(word marks) {
  return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
}

bool is_latin1_view(text_coding coding) {
  return coding == text_coding::latin1 || coding == text_coding::binary;
}

// Whether a byte of a name becomes a blank: a control byte or DEL.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool is_blank(unsigned char c) { return c <= 0x20 || c == 0x7F; }

// The number of digits of `value`.
std::size_t decimal_length(std::uint32_t value) {
  if (value < 10000)
    return value < 100 ? (value < 10 ? 1 : 2) : (value < 1000 ? 3 : 4);
  std::size_t length = 5;
  for (value /= 100000; value != 0; value /= 10)
    ++length;
  return length;
}

// The digits of `value`, at `into`, which has room for ten; returns their
// end. The tags files' own, for their many line numbers and positions: two
// digits a step, from a table of the hundred pairs, where put_number
// (common/diagnostics) takes one and costs a tags file some 9,000
// instructions more.
char *put_decimal(char *into, std::uint32_t value) {
  static const char pairs[] =
      "00010203040506070809101112131415161718192021222324"
      "25262728293031323334353637383940414243444546474849"
      "50515253545556575859606162636465666768697071727374"
      "75767778798081828384858687888990919293949596979899";
  char *end = into + decimal_length(value);
  char *at = end;
  for (; value >= 100; value /= 100) {
    at -= 2;
    std::memcpy(at, pairs + 2 * (value % 100), 2);
  }
  if (value >= 10) {
    at -= 2;
    std::memcpy(at, pairs + 2 * value, 2);
  } else {
    *--at = static_cast<char>('0' + value);
  }
  return end;
}

} // namespace

void (*tags_out_of_memory)() = nullptr;

void *resize_memory(void *block, std::size_t bytes) {
  // realloc of 0 bytes may give no memory and be no failure.
  void *resized = std::realloc(block, bytes == 0 ? 1 : bytes);
  if (resized == nullptr) {
    if (tags_out_of_memory != nullptr)
      tags_out_of_memory();
    std::abort();
  }
  return resized;
}

void free_memory(void *block) { std::free(block); }

void grow(out_bytes &out, std::size_t count) {
  std::size_t capacity = out.capacity * 2;
  if (capacity < out.size + count)
    capacity = out.size + count;
  out.bytes = static_cast<char *>(resize_memory(out.bytes, capacity));
  out.capacity = capacity;
}

void release(out_bytes &out) {
  free_memory(out.bytes);
  out = out_bytes{};
}

void append(out_bytes &out, const void *from, std::size_t count) {
  if (count == 0)
    return;
  std::memcpy(room(out, count), from, count);
  out.size += count;
}

void release(tag_list &list) {
  release(list.names);
  release(list.tags);
}

void release(vi_tags &tags) {
  release(tags.names);
  release(tags.files);
  release(tags.lines);
}

text_coding coding_of(const unsigned char *text, std::size_t length, bool cut) {
  const unsigned char *end = text + length;
  const unsigned char *p = end_of_ascii(text, end);
  if (p == end)
    return text_coding::ascii;
  // Every byte before `p` is ASCII and no NUL.
  if (std::memchr(p, 0, static_cast<std::size_t>(end - p)) != nullptr)
    return text_coding::binary;
  const unsigned char *last = last_character(text, end);
  return is_utf8(p, cut && is_cut_character(last, end) ? last : end)
             ? text_coding::utf8
             : text_coding::latin1;
}

bool holds_high_byte(const unsigned char *text, std::size_t length) {
  const unsigned char *p = text;
  const unsigned char *end = text + length;
  // A long run of bytes from a multiple of 16 on, or'ed together eight
  // vectors a turn, each an operand in place, and asked after each
  // stretch; a short one, such as a name, and the rest, in words alone.
  if (length >= 2 * STRETCH) {
    for (; reinterpret_cast<std::uintptr_t>(p) % VECTOR != 0; ++p)
      if (*p >= 0x80)
        return true;
    while (end - p >= STRETCH) {
      bytes16 high = {};
      for (const unsigned char *stop = p + STRETCH; p != stop; p += 8 * VECTOR)
        for (int i = 0; i < 8; ++i)
          high |= aligned_vector_at(p + i * VECTOR);
      if (any_marked(high & 0x80))
        return true;
    }
  }
  word high = 0;
  for (; end - p >= 8; p += 8)
    high |= word_at(p);
  // The last eight bytes, some of them again.
  if (p != end && length >= 8)
    high |= word_at(end - 8);
  else
    for (; p != end; ++p)
      high |= *p;
  return (high & HIGH_BITS) != 0;
}

namespace {

// The places of `count` tags whose offsets `offset_of(i)` gives, as
// find_places says. With `HIGH`, the bytes before the last place's line are
// or'ed into `high`.
template <bool HIGH, typename Offset>
tag_places places_of(std::size_t count, Offset offset_of,
                     const unsigned char *text, text_coding coding,
                     unsigned char line_end, bool positions, bytes16 &high) {
  tag_places places;
  resize(places, count);
  bool characters = positions && coding == text_coding::utf8;
  // The place of the line before, from which the next is counted on.
  tag_place at;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t start = offset_of(i);
    // The title's line starts after the last LF before the title; a page
    // whose title is empty has its offset on the line end of the form
    // feed's own line, and that is the line meant.
    while (start > at.line_start && text[start - 1] != line_end)
      --start;
    if (start != at.line_start) {
      at.line += static_cast<std::uint32_t>(count_line_ends<HIGH>(
          text, text + at.line_start, text + start, line_end, high));
      if (positions) {
        std::uint32_t bytes = start - at.line_start;
        if (characters)
          bytes -= static_cast<std::uint32_t>(
              count_continuations(text + at.line_start, text + start));
        at.position += bytes;
      }
      at.line_start = start;
    }
    places[i] = at;
  }
  return places;
}

} // namespace

tag_places find_places(const tag_page *pages, std::size_t count,
                       const unsigned char *text, text_coding coding,
                       unsigned char line_end) {
  bytes16 high = {};
  return places_of<false>(
      count, [pages](std::size_t i) { return pages[i].offset; }, text, coding,
      line_end, true, high);
}

tag_places find_tag_places(const tag_list &list, const unsigned char *text,
                           text_coding coding, unsigned char line_end,
                           bool positions) {
  const page_tag *tags = list.tags.items;
  bytes16 high = {};
  return places_of<false>(
      list.tags.size(), [tags](std::size_t i) { return tags[i].at; }, text,
      coding, line_end, positions, high);
}

tag_places find_byte_places(const tag_list &list, const unsigned char *text,
                            std::size_t length, unsigned char line_end,
                            bool &high) {
  const page_tag *tags = list.tags.items;
  bytes16 bytes = {};
  tag_places places = places_of<true>(
      list.tags.size(), [tags](std::size_t i) { return tags[i].at; }, text,
      text_coding::ascii, line_end, true, bytes);
  std::uint32_t counted = places.empty() ? 0 : places.back().line_start;
  high = any_marked(bytes & 0x80) ||
         holds_high_byte(text + counted, length - counted);
  return places;
}

void count_characters(tag_places &places, const unsigned char *text) {
  std::uint32_t from = 0;
  std::uint32_t continuations = 0;
  for (tag_place &place : places) {
    if (place.line_start != from) {
      continuations += static_cast<std::uint32_t>(
          count_continuations(text + from, text + place.line_start));
      from = place.line_start;
    }
    place.position -= continuations;
  }
}

unsigned char emacs_line_end(const unsigned char *text, std::size_t length) {
  return std::memchr(text, '\n', length) == nullptr &&
                 std::memchr(text, '\r', length) != nullptr
             ? '\r'
             : '\n';
}

std::size_t title_bytes(const unsigned char *title) {
  // The field's 24 bytes, in three words: its title ends at its first zero,
  // at the 24th byte at the latest.
  for (std::size_t at = 0; at < TITLE_FIELD_SIZE; at += sizeof(word)) {
    word marks = below_marks(low_first_word(title + at), 1);
    if (marks != 0) {
      std::size_t length = at + first_mark(marks);
      return length < TITLE_LENGTH ? length : TITLE_LENGTH;
    }
  }
  return TITLE_LENGTH;
}

std::size_t whole_title_length(const unsigned char *title, text_coding coding) {
  std::size_t length = title_bytes(title);
  if (length < TITLE_LENGTH || coding != text_coding::utf8)
    return length;
  const unsigned char *end = title + length;
  const unsigned char *last = last_character(title, end);
  if (is_cut_character(last, end))
    return static_cast<std::size_t>(last - title);
  return length;
}

std::size_t line_end_within(const unsigned char *line, std::size_t limit) {
  std::size_t at = 0;
  for (; limit - at >= sizeof(word); at += sizeof(word)) {
    word w = low_first_word(line + at);
    // NUL, LF and CR are below 0x0E, as are few other bytes of a line.
    if (below_marks(w, 0x0E) == 0)
      continue;
    word marks = below_marks(w, 1) | byte_marks(w, '\r') | byte_marks(w, '\n');
    if (marks != 0)
      return at + first_mark(marks);
  }
  while (at < limit && line[at] != '\r' && line[at] != '\n' && line[at] != 0)
    ++at;
  return at;
}

namespace {

// Whether the bytes from `from` to `to` go into a name as they are: no
// control byte, and with `latin1`, no byte above 0x7F.
bool plain_name_bytes(const unsigned char *from, const unsigned char *to,
                      bool latin1) {
  word high = latin1 ? HIGH_BITS : 0;
  // A byte below 0x20 or 0x7F, with its high bit clear, sets the high bit
  // of its byte of the subtraction or of the sum (no sum carries out of
  // its byte); the bytes above 0x7F are then left out, unless `latin1`.
  constexpr word LOW_BITS = ~HIGH_BITS;
  auto marks_of = [high](word w) {
    return (((w - 0x20 * ONES) | ((w & LOW_BITS) + ONES)) & ~w & HIGH_BITS) |
           (w & high);
  };
  auto plain = [marks_of](word w) { return marks_of(w) == 0; };
  const unsigned char *p = from;
  const unsigned char *words_end =
      from + (static_cast<std::size_t>(to - from) & ~std::size_t{7});
  word marks = 0;
  for (; p != words_end; p += 8)
    marks |= marks_of(word_at(p));
  if (marks != 0)
    return false;
  if (p == to)
    return true;
  // The last eight bytes, some of them again.
  if (to - from >= 8)
    return plain(word_at(to - 8));
  for (; p != to; ++p)
    if (is_control(*p) || (latin1 && *p >= 0x80))
      return false;
  return true;
}

} // namespace

namespace {

// Copies the `length` bytes at `from`, a name, to `into`: a word at a time,
// the last word ending where the name does, in place of a call.
void copy_name(char *into, const unsigned char *from, std::size_t length) {
  if (length < sizeof(word)) {
    for (std::size_t i = 0; i < length; ++i)
      into[i] = static_cast<char>(from[i]);
    return;
  }
  for (std::size_t at = 0; at < length - sizeof(word); at += sizeof(word))
    std::memcpy(into + at, from + at, sizeof(word));
  std::memcpy(into + length - sizeof(word), from + length - sizeof(word),
              sizeof(word));
}

// Puts the name that the `length` bytes at `bytes` give a tag at `into`,
// which has room for twice as many bytes; returns its length, 0 for none.
std::size_t put_tag_name(const unsigned char *bytes, std::size_t length,
                         text_coding coding, name_bytes look, char *into) {
  bool latin1 = is_latin1_view(coding);
  // Most names are their bytes as they are: no control byte, no blank at
  // either end, and neither a header line's mark nor a digit first.
  if (length > 0 && !look.control && !(look.high && latin1) && bytes[0] > ' ' &&
      bytes[length - 1] > ' ' && bytes[0] != '!' &&
      (bytes[0] < '0' || bytes[0] > '9')) {
    copy_name(into, bytes, length);
    return length;
  }
  const unsigned char *first = bytes;
  const unsigned char *end = bytes + length;
  while (first != end && is_blank(*first))
    ++first;
  if (first == end)
    return 0;
  while (is_blank(end[-1]))
    --end;
  if (*first == '!')
    return 0;
  const unsigned char *digit = first;
  while (digit != end && *digit >= '0' && *digit <= '9')
    ++digit;
  if (digit == end)
    return 0;
  // The bytes as they are, unless one is a control byte or, in a text
  // taken as Latin-1, above 0x7F: each is then looked at.
  if (plain_name_bytes(first, end, latin1)) {
    std::memcpy(into, first, static_cast<std::size_t>(end - first));
    return static_cast<std::size_t>(end - first);
  }
  char *at = into;
  for (const unsigned char *p = first; p != end; ++p) {
    unsigned char c = *p;
    if (is_control(c)) {
      *at++ = ' ';
    } else if (c < 0x80 || !latin1) {
      *at++ = static_cast<char>(c);
    } else {
      *at++ = static_cast<char>(0xC0 | (c >> 6));
      *at++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return static_cast<std::size_t>(at - into);
}

} // namespace

name_bytes look_at_name(const unsigned char *bytes, std::size_t length) {
  // A byte below 0x20 or 0x7F, with its high bit clear, sets the high bit
  // of its byte of the subtraction or of the sum (no sum carries out of
  // its byte).
  constexpr word LOW_BITS = ~HIGH_BITS;
  word control = 0;
  word high = 0;
  auto look = [&](word w) {
    control |= ((w - 0x20 * ONES) | ((w & LOW_BITS) + ONES)) & ~w;
    high |= w;
  };
  if (length >= sizeof(word)) {
    const unsigned char *last = bytes + length - sizeof(word);
    for (const unsigned char *p = bytes; p < last; p += sizeof(word))
      look(word_at(p));
    // The last eight bytes, some of them again.
    look(word_at(last));
  } else {
    // The bytes in a word of letters.
    unsigned char padded[sizeof(word)];
    std::memset(padded, 'x', sizeof padded);
    for (std::size_t i = 0; i < length; ++i)
      padded[i] = bytes[i];
    look(word_at(padded));
  }
  return {(control & HIGH_BITS) != 0, (high & HIGH_BITS) != 0};
}

std::size_t add_tag_name(const unsigned char *bytes, std::size_t length,
                         text_coding coding, out_bytes &names) {
  return add_tag_name(bytes, length, coding, look_at_name(bytes, length),
                      names);
}

std::size_t add_tag_name(const unsigned char *bytes, std::size_t length,
                         text_coding coding, name_bytes look,
                         out_bytes &names) {
  std::size_t named =
      put_tag_name(bytes, length, coding, look, room(names, 2 * length));
  names.size += named;
  return named;
}

std::size_t tag_name(const unsigned char *title, text_coding coding,
                     out_bytes &names) {
  return add_tag_name(title, whole_title_length(title, coding), coding, names);
}

void add_number_tag(tag_list &list, std::uint32_t number, std::uint32_t at,
                    std::uint32_t end) {
  std::uint32_t start = static_cast<std::uint32_t>(list.names.size);
  char *digits = room(list.names, 10);
  std::size_t length =
      static_cast<std::size_t>(put_decimal(digits, number) - digits);
  list.names.size += length;
  add(list.tags, {start, static_cast<std::uint32_t>(length), at, end});
}

void add_tag(tag_list &list, const char *name, std::size_t length,
             std::uint32_t at, std::uint32_t end) {
  std::uint32_t start = static_cast<std::uint32_t>(list.names.size);
  std::memcpy(room(list.names, length), name, length);
  list.names.size += length;
  add(list.tags, {start, static_cast<std::uint32_t>(length), at, end});
}

emacs_view emacs_view_of(const unsigned char *text, std::size_t length,
                         text_coding coding) {
  emacs_view view;
  view.coding = coding;
  const unsigned char *end = text + length;
  if (coding == text_coding::utf8)
    view.byte_order_mark =
        length >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF;
  view.line_end = emacs_line_end(text, length);
  if (coding == text_coding::binary)
    return view;
  // ESC $ or ESC ( and a letter designate a character set of ISO-2022.
  for (const unsigned char *esc = text;
       (esc = static_cast<const unsigned char *>(std::memchr(
            esc, 0x1B, static_cast<std::size_t>(end - esc)))) != nullptr;
       ++esc)
    if (end - esc >= 3 && (esc[1] == '$' || esc[1] == '(' || esc[1] == ')')) {
      view.left_out = "ISO-2022 escapes, whose characters Emacs counts in "
                      "a way that tags cannot follow";
      return view;
    }
  if (coding != text_coding::latin1)
    return view;
  bool raw = false;
  for (const unsigned char *p = text; p != end; ++p) {
    if (*p >= 0x80 && *p <= 0x9F)
      raw = true;
    // A lead byte and the continuation bytes it asks for, which are not a
    // well-formed character (the text is not UTF-8).
    if (*p >= 0xC0 && *p <= 0xF7) {
      std::size_t size = *p < 0xE0 ? 2 : *p < 0xF0 ? 3 : 4;
      std::size_t have = 1;
      while (have < size && p + have != end && (p[have] & 0xC0) == 0x80)
        ++have;
      if (have == size && character_length(p, end) != size) {
        view.left_out = "bytes in the form of UTF-8 that are not UTF-8, "
                        "which Emacs decodes in a way that tags cannot follow";
        return view;
      }
    }
  }
  if (raw)
    view.coding = text_coding::binary;
  return view;
}

bool fits_tags_file(const char *file) {
  for (const char *p = file; *p != '\0'; ++p)
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F)
      return false;
  return true;
}

namespace {

// The tags of the `count` pages at `pages` as the index gives them: each
// page's title name, when it has one, then its number, both on the title's
// line and with a pattern through the title; with their places, from the
// pages' `places`, in `at`.
tag_list title_tags(const tag_page *pages, std::size_t count,
                    const tag_places &places, text_coding coding,
                    tag_places &at) {
  tag_list list;
  at.count = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t length = whole_title_length(pages[i].title, coding);
    std::uint32_t end = pages[i].offset + static_cast<std::uint32_t>(length);
    std::uint32_t start = static_cast<std::uint32_t>(list.names.size);
    std::size_t named =
        add_tag_name(pages[i].title, length, coding, list.names);
    if (named != 0) {
      add(list.tags,
          {start, static_cast<std::uint32_t>(named), pages[i].offset, end});
      add(at, places[i]);
    }
    add_number_tag(list, static_cast<std::uint32_t>(i + 1), pages[i].offset,
                   end);
    add(at, places[i]);
  }
  return list;
}

} // namespace

void add_vi_tag_lines(const char *file, tag_list &list,
                      const tag_places &places, vi_tags &tags_file) {
  std::uint32_t base = static_cast<std::uint32_t>(tags_file.names.size);
  // The first text's names become the file's, where they are empty.
  if (base == 0) {
    release(tags_file.names);
    tags_file.names = list.names;
  } else {
    append(tags_file.names, list.names.bytes, list.names.size);
    release(list.names);
  }
  list.names = out_bytes{};
  std::uint32_t file_number =
      static_cast<std::uint32_t>(tags_file.files.size());
  add(tags_file.files, file);
  reserve(tags_file.lines, tags_file.lines.size() + list.tags.size());
  for (std::size_t i = 0; i < list.tags.size(); ++i)
    add(tags_file.lines, {base + list.tags[i].name, list.tags[i].name_length,
                          file_number, places[i].line});
}

void add_vi_tags(const char *file, const tag_page *pages, std::size_t count,
                 const tag_places &places, text_coding coding, vi_tags &tags) {
  tag_places at;
  tag_list list = title_tags(pages, count, places, coding, at);
  add_vi_tag_lines(file, list, at, tags);
  release(list);
  release(at);
}

namespace {

// The eight bytes from `from` of the `length` bytes at `name` as a number
// that compares as they do taken as signed numbers: each byte with its high
// bit turned over, the first the highest, the bytes past the name's end
// zeros. A number below another is then a name before the other; equal
// numbers leave the order to the bytes that follow (a zero stands for the
// name's end or for a byte 0x80, which only a longer name can hold there).
// No byte at `limit` or past it is read.
word key_word(const char *name, std::size_t length, std::size_t from,
              const char *limit) {
  if (from >= length)
    return 0;
  std::size_t left = length - from;
  const unsigned char *at =
      reinterpret_cast<const unsigned char *>(name) + from;
  if (left >= sizeof(word))
    return high_first_word(at) ^ HIGH_BITS;
  // A name's last bytes, read as a whole word where the bytes held allow
  // it, and those past its end cleared.
  word bytes;
  if (limit - name - from >= static_cast<std::ptrdiff_t>(sizeof(word))) {
    bytes = high_first_word(at);
  } else {
    unsigned char last[sizeof(word)] = {};
    std::memcpy(last, at, left);
    bytes = high_first_word(last);
  }
  return (bytes ^ HIGH_BITS) & ~(~word{0} >> (8 * left));
}

// A line of a vi-style tags file as it is sorted: key_word of its name's
// first 16 bytes, and the line's place among the lines.
struct sort_key {
  word first;
  word second;
  std::uint32_t line;
};

// Whether the line of `a` goes before that of `b` in vi_tags_file's order:
// the names' bytes taken as signed numbers, a name before any longer one
// that begins with it, lines of one name in the order they were added.
bool goes_before(const sort_key &a, const sort_key &b, const vi_tags &tags) {
  if (a.first != b.first)
    return a.first < b.first;
  if (a.second != b.second)
    return a.second < b.second;
  const vi_tags::line &x = tags.lines[a.line];
  const vi_tags::line &y = tags.lines[b.line];
  const char *names = tags.names.bytes;
  const char *limit = names + tags.names.capacity;
  std::size_t longer = std::max(x.name_length, y.name_length);
  for (std::size_t from = 2 * sizeof(word); from < longer;
       from += sizeof(word)) {
    word k = key_word(names + x.name, x.name_length, from, limit);
    word l = key_word(names + y.name, y.name_length, from, limit);
    if (k != l)
      return k < l;
  }
  // The same bytes, or one name the other's start and bytes 0x80.
  if (x.name_length != y.name_length)
    return x.name_length < y.name_length;
  return a.line < b.line;
}

// Merges the keys from `a` to `a_end` and from `b` to `b_end`, each in the
// order of goes_before, into `into`; returns the end of those put there.
sort_key *merge_keys(const sort_key *a, const sort_key *a_end,
                     const sort_key *b, const sort_key *b_end, sort_key *into,
                     const vi_tags &tags) {
  while (a != a_end && b != b_end)
    *into++ = goes_before(*b, *a, tags) ? *b++ : *a++;
  while (a != a_end)
    *into++ = *a++;
  while (b != b_end)
    *into++ = *b++;
  return into;
}

// Sorts the `count` keys at `keys` in the order of goes_before, which no
// two of them tie in, with room for as many at `spare` and for count + 1
// run ends at `ends`. The keys are taken in runs that are in order already
// (the titles of a text often are), or in reverse order, turned; a run
// shorter than a few keys is made longer, its keys put in order one by
// one; then the runs are merged two by two, from one array into the other.
// Returns the array that holds them sorted.
sort_key *sort_keys(sort_key *keys, sort_key *spare, std::size_t count,
                    std::uint32_t *ends, const vi_tags &tags) {
  constexpr std::size_t RUN = 8;
  std::size_t runs = 0;
  for (std::size_t start = 0; start < count;) {
    std::size_t end = start + 1;
    if (end < count && goes_before(keys[end], keys[start], tags)) {
      while (end + 1 < count && goes_before(keys[end + 1], keys[end], tags))
        ++end;
      std::reverse(keys + start, keys + end + 1);
      ++end;
    } else {
      while (end < count && !goes_before(keys[end], keys[end - 1], tags))
        ++end;
    }
    if (end - start < RUN) {
      std::size_t longer = count - start < RUN ? count : start + RUN;
      for (; end < longer; ++end) {
        sort_key key = keys[end];
        std::size_t j = end;
        for (; j > start && goes_before(key, keys[j - 1], tags); --j)
          keys[j] = keys[j - 1];
        keys[j] = key;
      }
    }
    ends[runs++] = static_cast<std::uint32_t>(end);
    start = end;
  }
  // Each level merges pairs of runs, a run left over going on as it is.
  while (runs > 1) {
    std::size_t merged = 0;
    std::size_t start = 0;
    for (std::size_t r = 0; r < runs; r += 2) {
      std::size_t middle = ends[r];
      std::size_t end = r + 1 < runs ? ends[r + 1] : middle;
      merge_keys(keys + start, keys + middle, keys + middle, keys + end,
                 spare + start, tags);
      ends[merged++] = end;
      start = end;
    }
    runs = merged;
    std::swap(keys, spare);
  }
  return keys;
}

// The value of the name of `length` bytes at `name` when it is a page's
// number as the tags give it: nine digits at most, and no zero first but in
// "0" itself; otherwise -1.
long number_named(const char *name, std::size_t length) {
  if (length == 0 || length > 9 || (name[0] == '0' && length > 1))
    return -1;
  long value = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (name[i] < '0' || name[i] > '9')
      return -1;
    value = value * 10 + (name[i] - '0');
  }
  return value;
}

// Puts at `into` the `count` keys at `keys`, lines named by the numbers
// `values` (none above `most`), in the order of goes_before: the numbers'
// digits in the order of their bytes, which is that of a walk from each
// number to the ten that begin with it, and lines of one number in the
// order they come in. `at` has room for most + 1 counts.
void order_numbers(const sort_key *keys, const std::uint32_t *values,
                   std::size_t count, std::uint32_t most, std::uint32_t *at,
                   sort_key *into) {
  for (std::uint32_t v = 0; v <= most; ++v)
    at[v] = 0;
  for (std::size_t i = 0; i < count; ++i)
    ++at[values[i]];
  // Each number's count becomes where its lines go, the numbers taken in
  // the walk's order.
  std::uint32_t place = 0;
  auto take = [&](std::uint32_t v) {
    std::uint32_t lines = at[v];
    at[v] = place;
    place += lines;
  };
  take(0);
  for (std::uint32_t v = 1; v != 0 && most >= 1;) {
    take(v);
    if (v <= most / 10) {
      v *= 10;
      continue;
    }
    while (v % 10 == 9 || v >= most)
      if ((v /= 10) == 0)
        break;
    if (v != 0)
      ++v;
  }
  for (std::size_t i = 0; i < count; ++i)
    into[at[values[i]]++] = keys[i];
}

// Copies `count` bytes from `from` to `into`, 16 at a time, past `count`
// where the bytes up to `from_limit` allow it, and through `count` rounded
// up to 16 at `into`: a few moves where the C library's copy would take a
// call and its choice of method.
char *copy_bytes(char *into, const char *from, std::size_t count,
                 const char *from_limit) {
  if (static_cast<std::size_t>(from_limit - from) >=
      ((count + 15) & ~std::size_t{15})) {
    for (std::size_t i = 0; i < count; i += 16)
      std::memcpy(into + i, from + i, 16);
  } else {
    std::memcpy(into, from, count);
  }
  return into + count;
}

} // namespace

void vi_tags_file(const vi_tags &tags, out_bytes &out) {
  std::size_t count = tags.lines.size();
  const char *names = tags.names.bytes;
  const char *names_limit = names + tags.names.capacity;
  std::size_t names_size = tags.names.size;
  // The file names, one after the other, with room to read past the last.
  std::size_t file_count = tags.files.size();
  std::size_t *file_at = take_memory<std::size_t>(2 * file_count + 1);
  std::size_t *file_lengths = file_at + file_count;
  std::size_t files_size = 0;
  std::size_t longest_file = 0;
  for (std::size_t f = 0; f < file_count; ++f) {
    file_at[f] = files_size;
    file_lengths[f] = std::strlen(tags.files[f]);
    files_size += file_lengths[f];
    longest_file = std::max(longest_file, file_lengths[f]);
  }
  char *files = take_memory<char>(files_size + 16);
  for (std::size_t f = 0; f < file_count; ++f)
    std::memcpy(files + file_at[f], tags.files[f], file_lengths[f]);
  const char *files_limit = files + files_size + 16;
  // The names hold nothing but the lines' names.
  const unsigned char *name_bytes =
      reinterpret_cast<const unsigned char *>(names);
  word high = 0;
  std::size_t b = 0;
  for (; names_size - b >= sizeof(word); b += sizeof(word))
    high |= word_at(name_bytes + b);
  for (; b < names_size; ++b)
    high |= name_bytes[b];
  bool ascii = (high & HIGH_BITS) == 0;
  // The lines named by the pages' numbers are put in order as they are,
  // after the others, as one run of the sort: `spare` holds them first.
  sort_key *key_memory = take_memory<sort_key>(2 * count + 1);
  sort_key *keys = key_memory;
  sort_key *spare = keys + count;
  std::uint32_t *values = take_memory<std::uint32_t>(2 * count + 2);
  std::uint32_t *counts = values + count;
  std::size_t named = 0;
  std::size_t numbered = 0;
  std::uint32_t most = 0;
  std::size_t names_length = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const vi_tags::line &line = tags.lines[i];
    const char *name = names + line.name;
    names_length += line.name_length;
    sort_key key = {key_word(name, line.name_length, 0, names_limit),
                    key_word(name, line.name_length, sizeof(word), names_limit),
                    static_cast<std::uint32_t>(i)};
    long value = number_named(name, line.name_length);
    // A number above the count of lines is no page's: it is sorted.
    if (value < 0 || static_cast<std::size_t>(value) > count) {
      keys[named++] = key;
    } else {
      values[numbered] = static_cast<std::uint32_t>(value);
      most = std::max(most, values[numbered]);
      spare[numbered++] = key;
    }
  }
  order_numbers(spare, values, numbered, most, counts, keys + named);
  keys = sort_keys(keys, spare, count, counts, tags);
  static const char header[] =
      "!_TAG_FILE_ENCODING\tutf-8\t//\n"
      "!_TAG_FILE_FORMAT\t1\t/original ctags format/\n"
      "!_TAG_FILE_SORTED\t1\t/0=unsorted, 1=sorted, 2=foldcase/\n";
  constexpr std::size_t HEADER_LENGTH = sizeof header - 1;
  // Where the header says whether the lines are sorted.
  constexpr std::size_t SORTED_AT = HEADER_LENGTH - 37;
  // As many bytes as the lines may take, each with a line number of ten
  // digits, and 16 more, which the copies may write past the end; the one
  // byte past the file that a caller may ask for to point at an empty file
  // is among them.
  char *start = room(out, HEADER_LENGTH + names_length +
                              count * (longest_file + 13) + 16);
  char *at = start;
  std::memcpy(at, header, HEADER_LENGTH);
  if (!ascii)
    at[SORTED_AT] = '0';
  at += HEADER_LENGTH;
  for (std::size_t i = 0; i < count; ++i) {
    const vi_tags::line &line = tags.lines[keys[i].line];
    at = copy_bytes(at, names + line.name, line.name_length, names_limit);
    *at++ = '\t';
    at = copy_bytes(at, files + file_at[line.file], file_lengths[line.file],
                    files_limit);
    *at++ = '\t';
    at = put_decimal(at, line.line);
    *at++ = '\n';
  }
  out.size += static_cast<std::size_t>(at - start);
  free_memory(values);
  free_memory(key_memory);
  free_memory(files);
  free_memory(file_at);
}

namespace {

// The most bytes of a line that a TAGS pattern holds.
constexpr std::ptrdiff_t PATTERN_LIMIT = 200;

// The pattern of a tag in a TAGS file: the bytes of its line from `start`
// up to `end`, and how many bytes they take in UTF-8.
struct pattern {
  const unsigned char *start = nullptr;
  const unsigned char *end = nullptr;
  std::size_t length = 0;
};

// The pattern of a tag whose line starts at `start` and whose pattern would
// end at `end`, in a text in `coding`.
pattern pattern_of(const unsigned char *start, const unsigned char *end,
                   text_coding coding) {
  // A long line, such as one that a form feed ends far from its start,
  // gives only its first PATTERN_LIMIT bytes, cut at a character's start:
  // Emacs takes the pattern as the beginning of the line, which places the
  // tag as well as the whole line would, and a text without LF would
  // otherwise give every page a pattern from the text's start.
  if (end - start > PATTERN_LIMIT) {
    end = start + PATTERN_LIMIT;
    if (coding == text_coding::utf8)
      while (end != start && (*end & 0xC0) == 0x80)
        --end;
  }
  // The pattern stops before a byte that would end it (DEL, or SOH after
  // it) or make Emacs take the TAGS file for a binary one (NUL); in a text
  // that Emacs visits byte for byte, before the first byte that is not
  // ASCII too, which no character of a pattern could match there.
  bool binary = coding == text_coding::binary;
  bool latin1 = is_latin1_view(coding);
  word stops_high = binary ? HIGH_BITS : 0;
  std::size_t high = 0;
  const unsigned char *p = start;
  // Eight bytes a step while none of them stops the pattern.
  for (; end - p >= 8; p += 8) {
    word w = low_first_word(p);
    if ((below_marks(w, 2) | byte_marks(w, 0x7F) | (w & stops_high)) != 0)
      break;
    if (latin1)
      high += count_marks(w & HIGH_BITS);
  }
  for (; p != end; ++p) {
    unsigned char c = *p;
    if (c == 0x7F || c == 0x01 || c == 0 || (c >= 0x80 && binary))
      break;
    high += c >= 0x80;
  }
  pattern found{start, p, 0};
  found.length = static_cast<std::size_t>(p - start) + (latin1 ? high : 0);
  return found;
}

// Puts the pattern's bytes at `into`, in UTF-8, reading none past
// `limit`; returns their end.
char *put_pattern(char *into, const pattern &bytes, text_coding coding,
                  const unsigned char *limit) {
  std::size_t count = static_cast<std::size_t>(bytes.end - bytes.start);
  if (!is_latin1_view(coding) || count == bytes.length)
    return copy_bytes(into, reinterpret_cast<const char *>(bytes.start), count,
                      reinterpret_cast<const char *>(limit));
  for (const unsigned char *p = bytes.start; p != bytes.end; ++p) {
    if (*p < 0x80) {
      *into++ = static_cast<char>(*p);
    } else {
      *into++ = static_cast<char>(0xC0 | (*p >> 6));
      *into++ = static_cast<char>(0x80 | (*p & 0x3F));
    }
  }
  return into;
}

} // namespace

void add_etags_section(const char *file, const tag_list &list,
                       const tag_places &places, const unsigned char *text,
                       text_coding coding, out_bytes &out) {
  std::size_t count = list.tags.size();
  pattern *patterns = take_memory<pattern>(count + 1);
  // The bytes the tag lines take.
  std::size_t size = 0;
  std::uint32_t text_end = 0;
  std::size_t digits_of_place = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char *start = text + places[i].line_start;
    const unsigned char *end = text + list.tags[i].end;
    bool same_line = i > 0 && places[i - 1].line_start == places[i].line_start;
    // Tags of one page on one line share their pattern.
    if (same_line && list.tags[i - 1].end == list.tags[i].end)
      patterns[i] = patterns[i - 1];
    else
      patterns[i] = pattern_of(start, end, coding);
    if (!same_line)
      digits_of_place =
          decimal_length(places[i].line) + decimal_length(places[i].position);
    size += patterns[i].length + list.tags[i].name_length + digits_of_place + 4;
    text_end = std::max(text_end, list.tags[i].end);
  }
  // The lines that head the tag lines, then the tag lines; 16 bytes more,
  // which the copies may write past the end.
  std::size_t file_length = std::strlen(file);
  char digits[20];
  char *digits_end = std::to_chars(digits, digits + sizeof digits, size).ptr;
  std::size_t head_room =
      2 + file_length + 1 + static_cast<std::size_t>(digits_end - digits) + 1;
  char *start = room(out, head_room + size + 16);
  char *lines = start + head_room;
  char *at = lines;
  const char *names = list.names.bytes;
  const char *names_limit = names + list.names.capacity;
  const unsigned char *text_limit = text + text_end;
  // Where the place of the tag before was written, which tags on its line
  // share: its digits are copied rather than made again.
  const char *place_at = nullptr;
  std::size_t place_length = 0;
  for (std::size_t i = 0; i < count; ++i) {
    at = put_pattern(at, patterns[i], coding, text_limit);
    *at++ = '\x7f';
    at = copy_bytes(at, names + list.tags[i].name, list.tags[i].name_length,
                    names_limit);
    *at++ = '\x01';
    if (i > 0 && places[i - 1].line_start == places[i].line_start) {
      at = copy_bytes(at, place_at, place_length, at);
    } else {
      place_at = at;
      at = put_decimal(at, places[i].line);
      *at++ = ',';
      at = put_decimal(at, places[i].position);
      place_length = static_cast<std::size_t>(at - place_at);
    }
    *at++ = '\n';
  }
  char *head = start;
  *head++ = '\x0c';
  *head++ = '\n';
  std::memcpy(head, file, file_length);
  head += file_length;
  *head++ = ',';
  std::memcpy(head, digits, static_cast<std::size_t>(digits_end - digits));
  head += digits_end - digits;
  *head = '\n';
  out.size += static_cast<std::size_t>(at - start);
  free_memory(patterns);
}

void etags_section(const char *file, const tag_page *pages, std::size_t count,
                   const tag_places &places, const unsigned char *text,
                   text_coding coding, out_bytes &out) {
  tag_places at;
  tag_list list = title_tags(pages, count, places, coding, at);
  add_etags_section(file, list, at, text, coding, out);
  release(list);
  release(at);
}

} // namespace pageidx
