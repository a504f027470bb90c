#include "lister/tags_command.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "common/command_line.h"
#include "common/diagnostics.h"
#include "common/index_reader.h"
#include "core/text_loader.h"
#include "core/text_memory.h"
#include "lister/list_files.h"
#include "lister/page_names.h"
#include "lister/tags_file.h"
#include "platform/system.h"

namespace pageidx {

const bool tags_offered = true;
const char tags_usage[] =
    "       pageidx-list --tags INDEX TEXT [INDEX TEXT ...]\n"
    "       pageidx-list --etags INDEX TEXT [INDEX TEXT ...]\n";
const char tags_help[] =
    "      --tags         write a tags file for Vim and less, naming every\n"
    "                     page of each TEXT by its title and by its number\n"
    "      --etags        write one for Emacs, likewise\n";

namespace {

// Memory for the tags file that cannot be had ends the run here, from within
// the allocation that failed, with a diagnostic. Nothing has gone to standard
// output before the whole tags file is built, so nothing of it goes out.
[[noreturn]] void out_of_memory() {
  report_error("memory for the tags file",
               static_cast<int>(std::errc::not_enough_memory));
  std::exit(finish(STATUS_FAILED));
}

// The bytes of a file name that Vim and Neovim expand in the file field of
// a tags file, as they expand a file name typed after :edit: environment
// variables ($), wildcards (* ? [ {), a home folder (~, anywhere but at
// the end), and backticks and quotes, which run a shell. A backslash before one
// does not make it literal there: the name is then taken with the backslash in
// it.
constexpr const char *VI_EXPANDED = "$*?[{~`'";

// Whether the `length` bytes at `bytes` are UTF-8 throughout.
bool is_utf8_name(const char *name) {
  std::size_t length = std::strlen(name);
  return coding_of(reinterpret_cast<const unsigned char *>(name), length,
                   false) != text_coding::latin1;
}

// Whether the name `text_name` can go into the tags file; reports why not.
bool check_tags_name(bool emacs, const char *text_name) {
  if (!fits_tags_file(text_name)) {
    report({as_name(text_name),
            ": a file name with a control character cannot go into a "
            "tags file"});
    return false;
  }
  // A "~" is expanded anywhere but at the end, as in a backup's name.
  const char *expanded = std::strpbrk(text_name, VI_EXPANDED);
  if (expanded != nullptr && *expanded == '~' && expanded[1] == '\0')
    expanded = nullptr;
  if (!emacs && expanded != nullptr) {
    report({as_name(text_name),
            ": Vim would expand the file name, or run a command from it: a "
            "tags file cannot hold a name with any of ",
            VI_EXPANDED});
    return false;
  }
  // Emacs reads the whole TAGS file in one coding: a name that is not
  // UTF-8 would make it read every other section's names as bytes.
  if (emacs && !is_utf8_name(text_name)) {
    report({as_name(text_name),
            ": a file name that is not UTF-8 cannot go into a TAGS file"});
    return false;
  }
  return true;
}

// Whether the text, open in `text_file` from its check, is one that an
// editor can open again by its name; reports why not.
bool check_lasting_text(const char *text_name, int text_file) {
  if (is_lasting_file(text_name, text_file) == 1)
    return true;
  report({as_name(text_name),
          ": not a regular file that an editor can open again by this name"});
  return false;
}

// The bytes of the text past the loaded ones, read from `text_file`, which
// is open where the loading stopped: the readers take the whole file, and
// judge its coding on all of it. Returns 1, or 0 after reporting a failure.
int read_rest(int text_file, const char *text_name, out_bytes &rest) {
  rest.size = 0;
  if (!text_truncated)
    return 1;
  *room(rest, 1) = static_cast<char>(text_next_byte);
  rest.size = 1;
  constexpr std::size_t PIECE = 65536;
  for (;;) {
    long got = file_read(
        text_file, reinterpret_cast<unsigned char *>(room(rest, PIECE)), PIECE);
    if (got < 0) {
      report_error(text_name, system_error());
      return 0;
    }
    if (got == 0)
      return 1;
    rest.size += static_cast<std::size_t>(got);
  }
}

// Whether a page break lies past the last of the `entries` pages of the
// index in the loaded text, or in `rest`, the bytes of the file past them,
// before the text's end: pages that a limit left out of the index.
bool pages_past_index(std::size_t entries, const out_bytes &rest) {
  // Records past a page titled as the end record have had their warning.
  if (index_size / RECORD_SIZE > entries + 1)
    return false;
  std::uint32_t from =
      entries == 0 ? 0 : record_offset(record_at(index_bytes, entries));
  std::uint32_t end = text_find(from, text_length, END_OF_TEXT);
  if (text_find(from, end, FORM_FEED) < end)
    return true;
  if (end < text_length)
    return false;
  if (rest.size == 0)
    return false;
  const void *rest_end = std::memchr(rest.bytes, END_OF_TEXT, rest.size);
  std::size_t before_end =
      rest_end == nullptr
          ? rest.size
          : static_cast<std::size_t>(static_cast<const char *>(rest_end) -
                                     rest.bytes);
  return before_end > 0 &&
         std::memchr(rest.bytes, FORM_FEED, before_end) != nullptr;
}

// The name of the page whose title line starts at `offset` of the `named`
// bytes at `text`, its title field being `title`, of `stored` bytes, as
// name_of_page finds it in `view`, which holds those bytes. A title that
// holds more than blanks names its page by its whole line: where that line
// ends within NAME_LENGTH bytes, it is taken here, from the bytes at hand.
page_name name_at(const text_view &view, const unsigned char *text,
                  std::size_t named, std::uint32_t offset,
                  const unsigned char *title, std::size_t stored) {
  bool titled = false;
  for (std::size_t i = 0; i < stored && !titled; ++i)
    titled = !is_blank_byte(title[i]);
  if (titled) {
    std::size_t limit = named - offset;
    if (limit > NAME_LENGTH)
      limit = NAME_LENGTH + 1;
    std::size_t length = line_end_within(text + offset, limit);
    if (length <= NAME_LENGTH) {
      page_name name;
      name.line_start = name.start = offset;
      name.length = static_cast<std::uint32_t>(length);
      return name;
    }
  }
  return name_of_page(view, offset, title);
}

// The coding of a text, judged on the whole of it only when a name asks
// for it: one of ASCII bytes alone is the same in every coding.
struct lazy_coding {
  const unsigned char *text = nullptr;
  std::size_t size = 0;
  bool known = false;
  text_coding coding = text_coding::ascii;

  text_coding of_text() {
    if (!known) {
      coding = coding_of(text, size, false);
      known = true;
    }
    return coding;
  }

  // The coding to take a name in whose bytes hold what `look` says.
  text_coding of_name(name_bytes look) {
    return look.high ? of_text() : text_coding::ascii;
  }
};

// Adds to `list` the tag that `name`, a name of a page, gives it, unless
// it is the same as the name of its tag `before` (`before_length` bytes of
// the list's names from `before`); returns whether it did.
bool add_page_name(tag_list &list, const unsigned char *text,
                   const page_name &name, lazy_coding &coding,
                   std::uint32_t before, std::size_t before_length) {
  if (name.length == 0)
    return false;
  std::uint32_t start = static_cast<std::uint32_t>(list.names.size);
  const unsigned char *bytes = text + name.start;
  name_bytes look = look_at_name(bytes, name.length);
  std::size_t length =
      add_tag_name(bytes, name.length, coding.of_name(look), look, list.names);
  if (length == 0)
    return false;
  const char *names = list.names.bytes;
  if (length == before_length &&
      std::memcmp(names + before, names + start, length) == 0) {
    list.names.size = start;
    return false;
  }
  add(list.tags, {start, static_cast<std::uint32_t>(length), name.start,
                  name.start + name.length});
  return true;
}

// The tags of one text, its index having `entries` entries: page 0, the
// text before the first form feed, when there is any, by "0" and by its
// first line that is not blank; then each page by the name of its title,
// by its number, and by its whole title line when the title was cut from
// it, or by its first line that is not blank when the title is blank. The
// names are found in the first `named` bytes of `text`: the loaded part, or
// for a whole index, the whole text. Returns false, after reporting, when the
// index can no longer be read or the text is shorter than it says; `list`
// holds the tags found until then.
bool text_tags(std::size_t entries, const unsigned char *text,
               std::size_t named, lazy_coding &coding, const char *text_name,
               tag_list &list) {
  // Three tags a page at most, and names of some tens of bytes.
  reserve(list.tags, 3 * entries + 2);
  room(list.names, 48 * entries + 64);
  text_view view{text, 0, static_cast<std::uint32_t>(named), true};
  std::uint32_t front = page_end(view, 0);
  if (front > 0) {
    page_name name = name_of_page(view, 0, nullptr);
    std::uint32_t first_line = 0;
    while (first_line < front && text[first_line] != '\n' &&
           text[first_line] != '\r' && text[first_line] != 0)
      ++first_line;
    add_tag(list, "0", 1, 0, first_line);
    add_page_name(list, text, name, coding, 0, 0);
  }
  for (std::size_t number = 1; number <= entries; ++number) {
    const unsigned char *record = index_record(number);
    if (record == nullptr)
      return false;
    unsigned char title[RECORD_SIZE];
    std::memcpy(title, record, RECORD_SIZE);
    std::uint32_t offset = record_offset(title);
    std::size_t stored = title_bytes(title);
    name_bytes look = look_at_name(title, stored);
    text_coding title_coding = coding.of_name(look);
    std::size_t whole_length = title_coding == text_coding::utf8
                                   ? whole_title_length(title, title_coding)
                                   : stored;
    std::uint32_t title_end = offset + static_cast<std::uint32_t>(whole_length);
    // Every tag must lie within the text, as it did when it was checked.
    if (offset > named) {
      report({as_name(text_name),
              ": the text changed while it was read: it is shorter than "
              "its index says"});
      return false;
    }
    std::uint32_t name_start = static_cast<std::uint32_t>(list.names.size);
    std::size_t name_length =
        add_tag_name(title, whole_length, title_coding, look, list.names);
    if (name_length != 0)
      add(list.tags, {name_start, static_cast<std::uint32_t>(name_length),
                      offset, title_end});
    add_number_tag(list, static_cast<std::uint32_t>(number), offset, title_end);
    page_name name = name_at(view, text, named, offset, title, stored);
    // A line that is the title, byte for byte, names the page as it does.
    if (!(name.start == offset && name.length == whole_length))
      add_page_name(list, text, name, coding, name_start, name_length);
  }
  return true;
}

// The `size` bytes of the file `name` read whole into `bytes`, as far as a
// whole index covers. Returns 1, or 0 after reporting why it cannot.
int read_text_again(const char *name, out_bytes &bytes) {
  bytes.size = 0;
  int handle = file_open(name);
  if (handle == NO_HANDLE) {
    report_error(name, system_error());
    return 0;
  }
  constexpr std::size_t PIECE = 65536;
  long got = 0;
  while (bytes.size < WHOLE_CAPACITY &&
         (got = file_read(handle,
                          reinterpret_cast<unsigned char *>(room(bytes, PIECE)),
                          PIECE)) > 0) {
    std::size_t count = static_cast<std::size_t>(got);
    if (count > WHOLE_CAPACITY - bytes.size)
      count = WHOLE_CAPACITY - bytes.size;
    bytes.size += count;
  }
  if (got < 0)
    report_error(name, system_error());
  file_close(handle);
  return got < 0 ? 0 : 1;
}

// The memory of a tags run, released whole as the run ends.
struct tags_memory {
  vi_tags lines;
  out_bytes sections;
  out_bytes rest;
  out_bytes whole;
  tag_list tags;
  tag_places places;
  out_bytes file;
  out_bytes vi_file;
};

void release(tags_memory &memory) {
  release(memory.lines);
  release(memory.sections);
  release(memory.rest);
  release(memory.whole);
  release(memory.tags);
  release(memory.places);
  release(memory.file);
  release(memory.vi_file);
}

// The run of tags_command, its memory in `memory`, which the caller
// releases.
int make_tags(bool emacs, int count, char **names, tags_memory &memory) {
  vi_tags &lines = memory.lines;
  out_bytes &sections = memory.sections;
  out_bytes &rest = memory.rest;
  // Memory for the tags file is had first, so that a run that cannot have
  // any says so before it warns of anything in the texts.
  if (emacs) {
    room(sections, 4096);
  } else {
    room(lines.names, 4096);
    reserve(lines.lines, 256);
  }
  for (int pair = 0; pair < count; pair += 2) {
    const char *index_name = names[pair];
    const char *text_name = names[pair + 1];
    if (!check_tags_name(emacs, text_name))
      return STATUS_FAILED;
    // Vim and Neovim take the whole field; nvi and less split it into file
    // names at its blanks, and open another file or none.
    if (!emacs && std::strchr(text_name, ' ') != nullptr)
      warn({as_name(text_name),
            ": nvi and less take a file name only up to a blank: these tags "
            "work in Vim and Neovim"});
    int text_file = NO_HANDLE;
    long entries = open_index(index_name, text_name, &text_file);
    // A whole index's text has been read on by the check: it is read
    // again, whole, below.
    if (entries >= 0 &&
        (!check_lasting_text(text_name, text_file) ||
         (!index_read_whole && read_rest(text_file, text_name, rest) == 0)))
      entries = -1;
    if (text_file != NO_HANDLE)
      file_close(text_file);
    if (entries < 0)
      return STATUS_FAILED;
    if (!index_read_whole &&
        pages_past_index(static_cast<std::size_t>(entries), rest))
      warn({as_name(text_name),
            ": the index leaves out pages past its last, which have no tag; "
            "pageidx --whole indexes them"});
    bool again = false;
    for (int before = 1; before < pair && !again; before += 2)
      again = std::strcmp(names[before], text_name) == 0 ||
              same_file(names[before], text_name) == 1;
    if (again)
      continue;
    // The readers judge the coding on the whole file.
    out_bytes &whole = memory.whole;
    whole.size = 0;
    const unsigned char *text = text_in_place();
    std::size_t size = text_length;
    bool copied = index_read_whole || text == nullptr || rest.size != 0;
    if (index_read_whole) {
      if (read_text_again(text_name, whole) == 0)
        return STATUS_FAILED;
    } else if (copied) {
      // The loaded text is copied where it cannot be read in place, or
      // where the rest of the file follows it. A piece at a time: the C
      // library copies a few KiB with vector moves, and more with a string
      // move, which takes a step a byte.
      unsigned char *into = reinterpret_cast<unsigned char *>(
          room(whole, text_length + rest.size));
      constexpr std::uint32_t PIECE = 4096;
      for (std::uint32_t at = 0; at < text_length; at += PIECE)
        text_copy(at, text_length - at < PIECE ? text_length - at : PIECE,
                  into + at);
      if (rest.size != 0)
        std::memcpy(into + text_length, rest.bytes, rest.size);
      whole.size = text_length + rest.size;
    }
    if (copied) {
      // Room for one more byte, so that even an empty text is somewhere.
      room(whole, 1);
      text = reinterpret_cast<const unsigned char *>(whole.bytes);
      size = whole.size;
    }
    lazy_coding coding{text, size};
    tag_list &tags = memory.tags;
    release(tags);
    if (!text_tags(static_cast<std::size_t>(entries), text,
                   index_read_whole ? size : text_length, coding, text_name,
                   tags))
      return STATUS_FAILED;
    // A whole title past the text's end, the text having changed since.
    for (const page_tag &tag : tags.tags)
      if (tag.end > size) {
        report({as_name(text_name),
                ": the text changed while it was read: it is shorter than "
                "its index says"});
        return STATUS_FAILED;
      }
    tag_places &places = memory.places;
    release(places);
    if (!emacs) {
      // A tags file gives lines, not positions.
      places = find_tag_places(tags, text, text_coding::ascii, '\n', false);
      add_vi_tag_lines(text_name, tags, places, lines);
      continue;
    }
    // The lines are counted first, and the text's bytes looked at on the
    // way: a text of ASCII bytes alone needs no other look at its coding.
    // It is told apart from a binary one only where that keeps its tags:
    // ISO-2022 escapes in a binary text are no characters.
    bool high = false;
    places =
        find_byte_places(tags, text, size, emacs_line_end(text, size), high);
    emacs_view view =
        emacs_view_of(text, size, high ? coding.of_text() : text_coding::ascii);
    if (!high && view.left_out != nullptr &&
        std::memchr(text, 0, size) != nullptr)
      view = emacs_view_of(text, size, text_coding::binary);
    if (view.left_out != nullptr) {
      warn({as_name(text_name), ": no tags in the TAGS file: the text holds ",
            view.left_out});
      continue;
    }
    if (view.coding == text_coding::utf8)
      count_characters(places, text);
    // Emacs drops a byte-order mark from the buffer: one character fewer
    // before every line but the first, and none in the first's pattern.
    if (view.byte_order_mark)
      for (tag_place &place : places) {
        if (place.line_start == 0)
          place.line_start = 3;
        else
          place.position -= 1;
      }
    // Emacs takes a name that starts with "~" for one in a home folder.
    out_bytes &file = memory.file;
    file.size = 0;
    if (text_name[0] == '~')
      append(file, "./", 2);
    append(file, text_name, std::strlen(text_name) + 1);
    add_etags_section(file.bytes, tags, places, text, view.coding, sections);
  }
  if (!emacs)
    vi_tags_file(lines, memory.vi_file);
  out_bytes &out = emacs ? sections : memory.vi_file;
  room(out, 1);
  return write_out(reinterpret_cast<const unsigned char *>(out.bytes),
                   out.size) == 1
             ? STATUS_OK
             : STATUS_FAILED;
}

} // namespace

// Every index is checked against its text first; a text named again, by any
// name, is the one section. Nothing is written unless every pair is sound.
int tags_command(bool emacs, int count, char **names) {
  tags_out_of_memory = out_of_memory;
  tags_memory memory;
  int status = make_tags(emacs, count, names, memory);
  release(memory);
  return status;
}

} // namespace pageidx
