#include "lister/tags_file.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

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

// The number of LF bytes from `from` up to, not including, `to`. Lines are
// tens of bytes long, so memchr, which takes 32 bytes at a step, finds them
// sooner than a walk could.
std::size_t count_line_ends(const unsigned char *from,
                            const unsigned char *to) {
  std::size_t count = 0;
  while (from != to) {
    const void *found =
        std::memchr(from, '\n', static_cast<std::size_t>(to - from));
    if (found == nullptr)
      break;
    ++count;
    from = static_cast<const unsigned char *>(found) + 1;
  }
  return count;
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

// The UTF-8 form of `bytes` taken as Latin-1: each byte above 0x7F as the
// character of that number.
std::string latin1_to_utf8(const std::string &bytes) {
  std::string utf8;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}

std::string decimal(std::uint32_t value) { return std::to_string(value); }

} // namespace

text_coding coding_of(const unsigned char *text, std::size_t length, bool cut) {
  if (length > 0 && std::memchr(text, 0, length) != nullptr)
    return text_coding::binary;
  const unsigned char *end = text + length;
  const unsigned char *p = text;
  while (end - p >= 32 && ascii_32(p))
    p += 32;
  while (p != end && *p < 0x80)
    ++p;
  if (p == end)
    return text_coding::ascii;
  const unsigned char *last = last_character(text, end);
  return is_utf8(p, cut && is_cut_character(last, end) ? last : end)
             ? text_coding::utf8
             : text_coding::latin1;
}

bool ascii_titles(const tag_page *pages, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    for (std::size_t b = 0; b < TITLE_LENGTH; ++b)
      if (pages[i].title[b] >= 0x80)
        return false;
  return true;
}

std::string tag_characters(const std::string &bytes, text_coding coding) {
  bool as_latin1 =
      coding == text_coding::latin1 || coding == text_coding::binary;
  return as_latin1 ? latin1_to_utf8(bytes) : bytes;
}

std::vector<tag_place> find_places(const tag_page *pages, std::size_t count,
                                   const unsigned char *text,
                                   text_coding coding) {
  std::vector<tag_place> places(count);
  bool characters = coding == text_coding::utf8;
  // The place of the line before, from which the next is counted on.
  tag_place at;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t start = pages[i].offset;
    // The title's line starts after the last LF before the title; a page
    // whose title is empty has its offset on the line end of the form
    // feed's own line, and that is the line meant.
    while (start > at.line_start && text[start - 1] != '\n')
      --start;
    at.line += static_cast<std::uint32_t>(
        count_line_ends(text + at.line_start, text + start));
    std::uint32_t bytes = start - at.line_start;
    if (characters)
      bytes -= static_cast<std::uint32_t>(
          count_continuations(text + at.line_start, text + start));
    at.position += bytes;
    at.line_start = start;
    places[i] = at;
  }
  return places;
}

std::size_t whole_title_length(const unsigned char *title, text_coding coding) {
  std::size_t length = 0;
  while (length < TITLE_LENGTH && title[length] != 0)
    ++length;
  if (length < TITLE_LENGTH || coding != text_coding::utf8)
    return length;
  const unsigned char *end = title + length;
  const unsigned char *last = last_character(title, end);
  if (is_cut_character(last, end))
    return static_cast<std::size_t>(last - title);
  return length;
}

std::string tag_name(const unsigned char *title, text_coding coding) {
  std::size_t length = whole_title_length(title, coding);
  char name[TITLE_LENGTH];
  for (std::size_t i = 0; i < length; ++i)
    name[i] =
        title[i] < 0x20 || title[i] == 0x7F ? ' ' : static_cast<char>(title[i]);
  std::size_t first = 0;
  while (first < length && name[first] == ' ')
    ++first;
  while (length > first && name[length - 1] == ' ')
    --length;
  bool digits = true;
  for (std::size_t i = first; i < length && digits; ++i)
    digits = name[i] >= '0' && name[i] <= '9';
  if (digits || name[first] == '!')
    return {};
  return tag_characters(std::string(name + first, length - first), coding);
}

bool fits_tags_file(const char *file) {
  for (const char *p = file; *p != '\0'; ++p)
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F)
      return false;
  return true;
}

void add_vi_tags(const char *file, const tag_page *pages, std::size_t count,
                 const std::vector<tag_place> &places, text_coding coding,
                 vi_tags &tags) {
  std::size_t file_length = std::strlen(file);
  auto add = [&](const std::string &name, std::uint32_t line) {
    vi_tags::line added;
    added.start = tags.bytes.size();
    added.name_length = name.size();
    tags.bytes += name;
    tags.bytes += '\t';
    tags.bytes.append(file, file_length);
    tags.bytes += '\t';
    tags.bytes += decimal(line);
    tags.bytes += '\n';
    added.length = tags.bytes.size() - added.start;
    tags.lines.push_back(added);
  };
  for (std::size_t i = 0; i < count; ++i) {
    std::string name = tag_name(pages[i].title, coding);
    if (!name.empty())
      add(name, places[i].line);
    add(decimal(static_cast<std::uint32_t>(i + 1)), places[i].line);
  }
}

std::string vi_tags_file(vi_tags tags) {
  // By name alone: the TAB that ends each name sorts below every byte a
  // name holds, so this is also the order of the lines as bytes.
  const char *bytes = tags.bytes.data();
  std::stable_sort(tags.lines.begin(), tags.lines.end(),
                   [bytes](const vi_tags::line &a, const vi_tags::line &b) {
                     return std::string_view(bytes + a.start, a.name_length) <
                            std::string_view(bytes + b.start, b.name_length);
                   });
  std::string out = "!_TAG_FILE_ENCODING\tutf-8\t//\n"
                    "!_TAG_FILE_FORMAT\t1\t/original ctags format/\n"
                    "!_TAG_FILE_SORTED\t1\t/0=unsorted, 1=sorted, "
                    "2=foldcase/\n";
  out.reserve(out.size() + tags.bytes.size());
  for (const vi_tags::line &line : tags.lines)
    out.append(bytes + line.start, line.length);
  return out;
}

// The most bytes of a line that a TAGS pattern holds.
constexpr std::ptrdiff_t PATTERN_LIMIT = 200;

std::string etags_section(const char *file, const tag_page *pages,
                          std::size_t count,
                          const std::vector<tag_place> &places,
                          const unsigned char *text, text_coding coding) {
  // The pattern stops before a byte that would end it (DEL, or SOH after
  // it) or make Emacs take the TAGS file for a binary one (NUL); in a text
  // that Emacs visits byte for byte, before the first byte that is not
  // ASCII too, which no character of a pattern could match there.
  auto stops_pattern = [coding](unsigned char c) {
    return c == 0x7F || c == 0x01 || c == 0 ||
           (c >= 0x80 && coding == text_coding::binary);
  };
  std::string tags;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char *start = text + places[i].line_start;
    const unsigned char *end =
        text + pages[i].offset + whole_title_length(pages[i].title, coding);
    // A long line, such as one that a form feed ends far from its start,
    // gives only its first PATTERN_LIMIT bytes, cut at a character's
    // start: Emacs takes the pattern as the beginning of the line, which
    // places the tag as well as the whole line would, and a text without
    // LF would otherwise give every page a pattern from the text's start.
    if (end - start > PATTERN_LIMIT) {
      end = start + PATTERN_LIMIT;
      if (coding == text_coding::utf8)
        while (end != start && (*end & 0xC0) == 0x80)
          --end;
    }
    const unsigned char *cut = std::find_if(start, end, stops_pattern);
    std::string pattern =
        tag_characters(std::string(reinterpret_cast<const char *>(start),
                                   static_cast<std::size_t>(cut - start)),
                       coding);
    // Appended piece by piece: GCC 12 warns (-Wrestrict) of an overlap that
    // cannot happen in "literal" + string.
    std::string place = "\x01";
    place += decimal(places[i].line);
    place += ',';
    place += decimal(places[i].position);
    place += '\n';
    std::string name = tag_name(pages[i].title, coding);
    if (!name.empty())
      tags += pattern + "\x7f" + name + place;
    tags +=
        pattern + "\x7f" + decimal(static_cast<std::uint32_t>(i + 1)) + place;
  }
  return "\x0c\n" + std::string(file) + "," + std::to_string(tags.size()) +
         "\n" + tags;
}

} // namespace pageidx
