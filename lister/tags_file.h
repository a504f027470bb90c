// Tags files from an index: the vi-style "tags" file that Vim, less -t and
// their kin read, and the Emacs "TAGS" file, each naming every page of a
// text under its title and under its number, with the line that holds the
// page's title as the place to go.
//
// Everything here works on bytes in memory (the entries of an index and the
// text they index), so that it can be run without any file. Its memory comes
// from malloc and realloc, in plain structs that their owner releases: the
// program then needs nothing of the C++ library at run time, and a dynamically
// linked one loads the C library alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace pageidx {

// One entry of an index that has been checked: its title field (the
// TITLE_FIELD_SIZE bytes of the record) and its offset in the text.
struct tag_page {
  const unsigned char *title = nullptr;
  std::uint32_t offset = 0;
};

// How the readers take the characters of a text. Vim and Emacs read a text
// that is UTF-8 throughout as UTF-8, and any other as Latin-1, one character
// a byte; Emacs visits a text that holds a NUL byte as a binary file, byte
// for byte. The names in a tags file are in UTF-8 whatever the text, as the
// characters the readers show, so that one tags file serves texts of both
// kinds and the names are typed as they are seen. ASCII is UTF-8 whose
// characters are its bytes, told apart only so that they need no counting.
enum class text_coding { ascii, utf8, latin1, binary };

// What is called when memory cannot be had: a function that ends the run
// (the program sets one that says why). When there is none, or it returns,
// the run aborts.
extern void (*tags_out_of_memory)();

// `block` (or nullptr for a new one) resized to `bytes`, as realloc does; the
// memory is always had, tags_out_of_memory being called when it cannot be.
void *resize_memory(void *block, std::size_t bytes);

// Releases memory from resize_memory.
void free_memory(void *block);

// Room for `count` values of `T` from resize_memory.
template <typename T> T *take_memory(std::size_t count) {
  return static_cast<T *>(resize_memory(nullptr, count * sizeof(T)));
}

// Bytes made in memory for standard output: `size` of them at `bytes`,
// which has room for `capacity`. Its owner releases them.
struct out_bytes {
  char *bytes = nullptr;
  std::size_t size = 0;
  std::size_t capacity = 0;
};

// Makes `out` hold at least `count` bytes more than it does.
void grow(out_bytes &out, std::size_t count);

// Frees the bytes of `out`, which is left empty.
void release(out_bytes &out);

// Appends the `count` bytes at `from` to `out`.
void append(out_bytes &out, const void *from, std::size_t count);

// A growing array of `size()` values of `T`, a type copied as its bytes, at
// `items`, with room for `capacity`. Its owner releases it.
template <typename T> struct records {
  static_assert(std::is_trivially_copyable_v<T>);
  T *items = nullptr;
  std::size_t count = 0;
  std::size_t capacity = 0;

  std::size_t size() const { return count; }
  bool empty() const { return count == 0; }
  T &operator[](std::size_t i) { return items[i]; }
  const T &operator[](std::size_t i) const { return items[i]; }
  T *begin() { return items; }
  T *end() { return items + count; }
  const T *begin() const { return items; }
  const T *end() const { return items + count; }
  T &back() { return items[count - 1]; }
  const T &back() const { return items[count - 1]; }
};

// Makes `array` have room for at least `count` values in all.
template <typename T> void reserve(records<T> &array, std::size_t count) {
  if (array.capacity >= count)
    return;
  array.items = static_cast<T *>(resize_memory(array.items, count * sizeof(T)));
  array.capacity = count;
}

// Appends `value` to `array`, which doubles its room when it must.
template <typename T> void add(records<T> &array, const T &value) {
  // A copy first: `value` may be one of the values that a resize moves.
  T copy = value;
  if (array.count == array.capacity)
    reserve(array, array.capacity < 4 ? 8 : 2 * array.capacity);
  array.items[array.count++] = copy;
}

// Makes `array` hold `count` values, those past its values before being
// value-initialised.
template <typename T> void resize(records<T> &array, std::size_t count) {
  reserve(array, count);
  for (std::size_t i = array.count; i < count; ++i)
    array.items[i] = T{};
  array.count = count;
}

// Frees the memory of `array`, which is left empty.
template <typename T> void release(records<T> &array) {
  free_memory(array.items);
  array = records<T>{};
}

// Room for `count` more bytes at the end of `out`, which grows to hold them
// when it must: where they go. The caller adds them to out.size.
inline char *room(out_bytes &out, std::size_t count) {
  if (out.capacity - out.size < count)
    grow(out, count);
  return out.bytes + out.size;
}

// The coding of the `length` bytes at `text`; with `cut`, the first bytes of
// a longer text (one longer than an index covers), whose last character may
// then be cut off where the bytes end.
text_coding coding_of(const unsigned char *text, std::size_t length, bool cut);

// Whether any of the `length` bytes at `text` is above 0x7F: when none is,
// the text is ASCII, or binary if it holds a NUL.
bool holds_high_byte(const unsigned char *text, std::size_t length);

// Where the title of a page stands, as the readers count: the line that
// holds it, from 1 (lines end at LF; a form feed or a CR alone ends none),
// the byte offset of that line's start, and that start's position as Emacs
// counts it in the buffer it visits the text in (characters in a UTF-8
// text, bytes in any other), from 0.
struct tag_place {
  std::uint32_t line = 1;
  std::uint32_t line_start = 0;
  std::uint32_t position = 0;
};

using tag_places = records<tag_place>;

// The places of `count` pages, in the order of their rising offsets, in the
// text at `text`, whose coding is `coding`; no offset lies past the text.
// With `line_end` CR, lines end at CR instead, as in a text that Emacs
// reads with CR line ends.
tag_places find_places(const tag_page *pages, std::size_t count,
                       const unsigned char *text, text_coding coding,
                       unsigned char line_end = '\n');

// The length of the title in the title field `title`: its bytes before the
// first zero, at most TITLE_LENGTH.
std::size_t title_bytes(const unsigned char *title);

// The length of the line at `line`, up to its first CR, LF or NUL, or
// `limit` when none comes before.
std::size_t line_end_within(const unsigned char *line, std::size_t limit);

// How many bytes of the title to use: all of them, except for a title of a
// UTF-8 text cut at TITLE_LENGTH bytes through a character, which ends
// before that character's first byte. A broken character would make a
// reader take the whole tags file for Latin-1, and could not be typed.
std::size_t whole_title_length(const unsigned char *title, text_coding coding);

// Appends to `names` the name, in UTF-8, that a page of a text in `coding` is
// tagged under besides its number; returns its length, 0 for none. From the
// title's whole characters, each control byte (below 0x20, and 0x7F) becomes a
// blank, and blanks at either end are dropped: a TAB would end the name, DEL
// and SOH would end it in a TAGS file, and the readers drop the blanks around a
// name as typed. A title left empty, made only of digits (its page is that
// number's tag, which has to stay the page's own), or starting with "!" (the
// mark of a tags file's header lines, which less skips) gets no name.
std::size_t tag_name(const unsigned char *title, text_coding coding,
                     out_bytes &names);

// Appends to `names` the name, in UTF-8, that the `length` bytes of a line at
// `bytes`, in a text in `coding`, give a tag, by the rules of tag_name;
// returns its length, 0 for none.
std::size_t add_tag_name(const unsigned char *bytes, std::size_t length,
                         text_coding coding, out_bytes &names);

// What the bytes of a name hold that asks for a look at each: control
// bytes (below 0x20, and 0x7F), and bytes above 0x7F, whose characters
// depend on the text's coding.
struct name_bytes {
  bool control = false;
  bool high = false;
};
name_bytes look_at_name(const unsigned char *bytes, std::size_t length);

// add_tag_name, for the `length` bytes at `bytes`, which hold what `look`
// (look_at_name) says.
std::size_t add_tag_name(const unsigned char *bytes, std::size_t length,
                         text_coding coding, name_bytes look, out_bytes &names);

// One tag of a page, as it goes into either kind of tags file: its name (in
// UTF-8, as tag_name gives it, or the page's number), `name_length` bytes
// from `name` in the names of its tag_list; `at`, an offset in the line it
// goes to; and `end`, where in that line the pattern of a TAGS file ends (at
// most 200 bytes past the line's start are used).
struct page_tag {
  std::uint32_t name = 0;
  std::uint32_t name_length = 0;
  std::uint32_t at = 0;
  std::uint32_t end = 0;
};

// The tags of a text, their names one after the other in `names`, which
// holds nothing else.
struct tag_list {
  out_bytes names;
  records<page_tag> tags;
};

// Frees the memory of `list`, which is left empty.
void release(tag_list &list);

// Adds a tag named by the `length` bytes at `name`.
void add_tag(tag_list &list, const char *name, std::size_t length,
             std::uint32_t at, std::uint32_t end);

// Adds a tag named by the digits of `number`.
void add_number_tag(tag_list &list, std::uint32_t number, std::uint32_t at,
                    std::uint32_t end);

// The places of the tags of `list`, as find_places gives them; the tags are
// in the order of their rising offsets. Without `positions`, the places'
// positions are left 0, for a tags file that does not give them.
tag_places find_tag_places(const tag_list &list, const unsigned char *text,
                           text_coding coding, unsigned char line_end = '\n',
                           bool positions = true);

// The places of the tags of `list`, as find_tag_places gives them in a
// text whose positions count bytes, the `length` bytes at `text`, with
// `line_end` ending its lines; and in `high` whether any of its bytes is
// above 0x7F, as holds_high_byte says, found as the lines are counted.
tag_places find_byte_places(const tag_list &list, const unsigned char *text,
                            std::size_t length, unsigned char line_end,
                            bool &high);

// Makes the positions of `places` (find_byte_places's) count the characters
// of the UTF-8 text at `text` instead of its bytes.
void count_characters(tag_places &places, const unsigned char *text);

// The byte that Emacs ends the lines of the `length` bytes at `text` at:
// LF, or CR in a text with CR and no LF.
unsigned char emacs_line_end(const unsigned char *text, std::size_t length);

// How Emacs visits a text, as far as a TAGS file must follow it: the coding
// its positions count in (a text of bytes 0x80 to 0x9F, such as a DOS code
// page's letters, is read as raw bytes, which counts and matches as a binary
// one does), whether a UTF-8 byte-order mark starts it (Emacs drops it from
// the buffer), the byte its lines end at (CR in a text with CR and no LF),
// or, for a text whose characters Emacs counts in a way the tags cannot
// follow, why its tags are left out: ISO-2022 escapes, or bytes that are no
// UTF-8 but have its shape (overlong forms, surrogates, past U+10FFFF),
// which Emacs still decodes.
struct emacs_view {
  text_coding coding = text_coding::ascii;
  bool byte_order_mark = false;
  unsigned char line_end = '\n';
  const char *left_out = nullptr;
};

// The view of the whole text, the `length` bytes at `text`, whose coding
// (coding_of) is `coding`.
emacs_view emacs_view_of(const unsigned char *text, std::size_t length,
                         text_coding coding);

// Whether `file` can go into a tags file as it is: no control byte (a TAB
// or a line end would end its field).
bool fits_tags_file(const char *file);

// The tag lines of a vi-style tags file, as they are added: the names, one
// after the other in `names`, the files, and for each line where its name
// starts, how long it is, which file it names and the line there.
struct vi_tags {
  struct line {
    std::uint32_t name = 0;
    std::uint32_t name_length = 0;
    std::uint32_t file = 0;
    std::uint32_t line = 0;
  };
  out_bytes names;
  records<const char *> files;
  records<line> lines;
};

// Frees the memory of `tags`, which is left empty.
void release(vi_tags &tags);

// Adds the tag lines of one text to `tags`, "NAME\tFILE\tLINE\n", in the
// order of its pages: each page's title name, when it has one, then its
// number.
void add_vi_tags(const char *file, const tag_page *pages, std::size_t count,
                 const tag_places &places, text_coding coding, vi_tags &tags);

// Adds one tag line to `tags_file` for each tag of `list`, in their order:
// "NAME\tFILE\tLINE\n", LINE being that of its place. The names are taken
// from `list`, which is left without them.
void add_vi_tag_lines(const char *file, tag_list &list,
                      const tag_places &places, vi_tags &tags_file);

// The whole vi-style tags file: the header lines (the names are in UTF-8,
// how the lines are sorted), then the lines of `tags` sorted by name, lines
// of one name keeping their order. The order is that of the names' bytes
// taken as signed numbers, a name before any longer one that begins with it,
// which is nvi's, whose binary search finds nothing past a name out of its
// order; it is byte order while every name is ASCII, which the header then
// says, so that Vim and Neovim search it fast. A file with a name that is not
// ASCII says it is not sorted, so that Vim, Neovim and less read it through.
void vi_tags_file(const vi_tags &tags, out_bytes &out);

// Appends to `out` the section of a TAGS file for one text: a form feed line,
// "FILE,SIZE" and one line per tag, "PATTERN\x7fNAME\x01LINE,POSITION", where
// PATTERN is the title's line from its start through the title, in UTF-8 (at
// most its first 200 bytes, cut at a character's start; cut short before any
// DEL, SOH or NUL, and in a binary text before any byte above 0x7F), and
// SIZE the bytes of the tag lines.
void etags_section(const char *file, const tag_page *pages, std::size_t count,
                   const tag_places &places, const unsigned char *text,
                   text_coding coding, out_bytes &out);

// Appends to `out` the section of a TAGS file for the tags of `list` of one
// text, as etags_section writes it, each tag's pattern being its line from
// its start up to the tag's `end`.
void add_etags_section(const char *file, const tag_list &list,
                       const tag_places &places, const unsigned char *text,
                       text_coding coding, out_bytes &out);

} // namespace pageidx
