// Tags files from an index: the vi-style "tags" file that Vim, less -t and
// their kin read, and the Emacs "TAGS" file, each naming every page of a
// text under its title and under its number, with the line that holds the
// page's title as the place to go.
//
// Everything here works on bytes in memory (the entries of an index and the
// text they index), so that it can be run without any file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pageidx {

// One entry of an index that has been checked: its title field (the
// TITLE_FIELD_SIZE bytes of the record) and its offset in the text.
struct tag_page {
  const unsigned char *title = nullptr;
  std::uint32_t offset = 0;
};

// Where the title of a page stands, as the readers count: the line that
// holds it, from 1 (lines end at LF; a form feed or a CR alone ends none),
// the byte offset of that line's start, and that start's position as Emacs
// counts it in the buffer it visits the text in (characters for a text in
// UTF-8, bytes for any other), from 0.
struct tag_place {
  std::uint32_t line = 1;
  std::uint32_t line_start = 0;
  std::uint32_t position = 0;
};

// The places of `count` pages, in the order of their rising offsets, in the
// `length` bytes at `text`; every offset is at most `length`.
std::vector<tag_place> find_places(const tag_page *pages, std::size_t count,
                                   const unsigned char *text,
                                   std::size_t length);

// How many bytes of the title to use: all of them, except for a title cut
// at TITLE_LENGTH bytes through a UTF-8 character, which ends before that
// character's first byte. A broken character would make a reader decode the
// whole tags file otherwise, and could not be typed anyway.
std::size_t whole_title_length(const unsigned char *title);

// The name a page is tagged under besides its number, or "" for none. From
// the title's whole characters, each control byte (below 0x20, and 0x7F) is
// a blank, and blanks at either end are dropped: a TAB would end the name,
// DEL and SOH would end it in a TAGS file, and a reader drops the blanks
// around a name as typed. A title left empty, made only of digits (its page
// is that number's tag, which has to stay the page's own) or starting with
// "!" (the mark of a tags file's header lines, which less skips) gets no
// name.
std::string tag_name(const unsigned char *title);

// Whether `file` can go into a tags file as it is: no control byte (a TAB
// or a line end would end its field).
bool fits_tags_file(const char *file);

// The tag lines of one text, "NAME\tFILE\tLINE\n", in the order of its
// pages: each page's title name, when it has one, then its number.
void add_vi_tags(const char *file, const tag_page *pages, std::size_t count,
                 const std::vector<tag_place> &places,
                 std::vector<std::string> &lines);

// The whole vi-style tags file: the header lines, then `lines` sorted by
// name in byte order, lines of one name keeping their order.
std::string vi_tags_file(std::vector<std::string> lines);

// The section of a TAGS file for one text: a form feed line, "FILE,SIZE"
// and one line per tag, "PATTERN\x7fNAME\x01LINE,POSITION", where PATTERN
// is the title's line from its start through the title (up to any DEL or
// SOH in it, which would end the pattern), and SIZE the bytes of the tag
// lines. `text` holds the `length` bytes that `places` were found in. The
// section is in UTF-8: for a text that Emacs visits in Latin-1 (one that is
// not UTF-8), each byte above 0x7F goes in as that Latin-1 character.
std::string etags_section(const char *file, const tag_page *pages,
                          std::size_t count,
                          const std::vector<tag_place> &places,
                          const unsigned char *text, std::size_t length);

} // namespace pageidx
