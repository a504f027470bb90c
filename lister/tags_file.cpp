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

// The number of `line_end` bytes (LF, or CR) from `from` up to, not
// including, `to`. Lines are
// tens of bytes long, so memchr, which takes 32 bytes at a step, finds them
// sooner than a walk could.
std::size_t count_line_ends(const unsigned char *from, const unsigned char *to,
                            unsigned char line_end) {
  std::size_t count = 0;
  while (from != to) {
    const void *found =
        std::memchr(from, line_end, static_cast<std::size_t>(to - from));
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
                                   text_coding coding, unsigned char line_end) {
  std::vector<tag_place> places(count);
  bool characters = coding == text_coding::utf8;
  // The place of the line before, from which the next is counted on.
  tag_place at;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t start = pages[i].offset;
    // The title's line starts after the last LF before the title; a page
    // whose title is empty has its offset on the line end of the form
    // feed's own line, and that is the line meant.
    while (start > at.line_start && text[start - 1] != line_end)
      --start;
    at.line += static_cast<std::uint32_t>(
        count_line_ends(text + at.line_start, text + start, line_end));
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

std::string line_tag_name(const unsigned char *bytes, std::size_t length,
                          text_coding coding) {
  std::string name(reinterpret_cast<const char *>(bytes), length);
  for (char &c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      c = ' ';
  std::size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos)
    return {};
  name = name.substr(first, name.find_last_not_of(' ') + 1 - first);
  if (name.find_first_not_of("0123456789") == std::string::npos ||
      name[0] == '!')
    return {};
  return tag_characters(name, coding);
}

std::string tag_name(const unsigned char *title, text_coding coding) {
  return line_tag_name(title, whole_title_length(title, coding), coding);
}

std::vector<tag_place> find_tag_places(const page_tag *tags, std::size_t count,
                                       const unsigned char *text,
                                       text_coding coding,
                                       unsigned char line_end) {
  std::vector<tag_page> at(count);
  for (std::size_t i = 0; i < count; ++i)
    at[i].offset = tags[i].at;
  return find_places(at.data(), count, text, coding, line_end);
}

emacs_view emacs_view_of(const unsigned char *text, std::size_t length,
                         text_coding coding) {
  emacs_view view;
  view.coding = coding;
  const unsigned char *end = text + length;
  if (coding == text_coding::utf8)
    view.byte_order_mark =
        length >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF;
  if (std::memchr(text, '\n', length) == nullptr &&
      std::memchr(text, '\r', length) != nullptr)
    view.line_end = '\r';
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
// line and with a pattern through the title.
std::vector<page_tag> title_tags(const tag_page *pages, std::size_t count,
                                 text_coding coding) {
  std::vector<page_tag> tags;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t end =
        pages[i].offset +
        static_cast<std::uint32_t>(whole_title_length(pages[i].title, coding));
    std::string name = tag_name(pages[i].title, coding);
    if (!name.empty())
      tags.push_back({name, pages[i].offset, end});
    tags.push_back(
        {decimal(static_cast<std::uint32_t>(i + 1)), pages[i].offset, end});
  }
  return tags;
}

// The places of `tags`, from the places of the pages they come from.
std::vector<tag_place> title_tag_places(const tag_page *pages,
                                        std::size_t count,
                                        const std::vector<tag_place> &places,
                                        text_coding coding) {
  std::vector<tag_place> at;
  for (std::size_t i = 0; i < count; ++i) {
    if (!tag_name(pages[i].title, coding).empty())
      at.push_back(places[i]);
    at.push_back(places[i]);
  }
  return at;
}

} // namespace

void add_vi_tag_lines(const char *file, const page_tag *tags, std::size_t count,
                      const std::vector<tag_place> &places,
                      vi_tags &tags_file) {
  std::size_t file_length = std::strlen(file);
  for (std::size_t i = 0; i < count; ++i) {
    vi_tags::line added;
    added.start = tags_file.bytes.size();
    added.name_length = tags[i].name.size();
    tags_file.bytes += tags[i].name;
    tags_file.bytes += '\t';
    tags_file.bytes.append(file, file_length);
    tags_file.bytes += '\t';
    tags_file.bytes += decimal(places[i].line);
    tags_file.bytes += '\n';
    added.length = tags_file.bytes.size() - added.start;
    tags_file.lines.push_back(added);
  }
}

void add_vi_tags(const char *file, const tag_page *pages, std::size_t count,
                 const std::vector<tag_place> &places, text_coding coding,
                 vi_tags &tags) {
  std::vector<page_tag> lines = title_tags(pages, count, coding);
  add_vi_tag_lines(file, lines.data(), lines.size(),
                   title_tag_places(pages, count, places, coding), tags);
}

std::string vi_tags_file(vi_tags tags) {
  // By name alone: the TAB that ends each name sorts below every byte a
  // name holds, so this is also the order of the lines as bytes taken as
  // signed numbers.
  const char *bytes = tags.bytes.data();
  bool ascii = true;
  for (const vi_tags::line &line : tags.lines)
    for (std::size_t i = 0; i < line.name_length && ascii; ++i)
      ascii = static_cast<unsigned char>(bytes[line.start + i]) < 0x80;
  auto signed_less = [bytes](const vi_tags::line &a, const vi_tags::line &b) {
    const signed char *x =
        reinterpret_cast<const signed char *>(bytes + a.start);
    const signed char *y =
        reinterpret_cast<const signed char *>(bytes + b.start);
    std::size_t common = std::min(a.name_length, b.name_length);
    for (std::size_t i = 0; i < common; ++i)
      if (x[i] != y[i])
        return x[i] < y[i];
    return a.name_length < b.name_length;
  };
  std::stable_sort(tags.lines.begin(), tags.lines.end(), signed_less);
  std::string out = "!_TAG_FILE_ENCODING\tutf-8\t//\n"
                    "!_TAG_FILE_FORMAT\t1\t/original ctags format/\n";
  out += ascii ? "!_TAG_FILE_SORTED\t1\t/0=unsorted, 1=sorted, "
                 "2=foldcase/\n"
               : "!_TAG_FILE_SORTED\t0\t/0=unsorted, 1=sorted, "
                 "2=foldcase/\n";
  out.reserve(out.size() + tags.bytes.size());
  for (const vi_tags::line &line : tags.lines)
    out.append(bytes + line.start, line.length);
  return out;
}

// The most bytes of a line that a TAGS pattern holds.
constexpr std::ptrdiff_t PATTERN_LIMIT = 200;

std::string etags_tags_section(const char *file, const page_tag *tags,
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
  std::string lines;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char *start = text + places[i].line_start;
    const unsigned char *end = text + tags[i].end;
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
    lines += pattern;
    lines += '\x7f';
    lines += tags[i].name;
    lines += '\x01';
    lines += decimal(places[i].line);
    lines += ',';
    lines += decimal(places[i].position);
    lines += '\n';
  }
  return "\x0c\n" + std::string(file) + "," + std::to_string(lines.size()) +
         "\n" + lines;
}

std::string etags_section(const char *file, const tag_page *pages,
                          std::size_t count,
                          const std::vector<tag_place> &places,
                          const unsigned char *text, text_coding coding) {
  std::vector<page_tag> tags = title_tags(pages, count, coding);
  return etags_tags_section(file, tags.data(), tags.size(),
                            title_tag_places(pages, count, places, coding),
                            text, coding);
}

} // namespace pageidx
