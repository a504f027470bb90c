// The lines of tags files, made in memory from index entries and the bytes
// of a text: the names, the lines and positions the readers count, and the
// two files' layouts.

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "lister/tags_file.h"
#include "tests/support.h"

namespace pageidx {
namespace {

using namespace std::string_literals;

// A title field as the index holds it: at most 23 bytes, zero-filled to 24.
std::string field(const std::string &title) {
  std::string bytes = title.substr(0, 23);
  bytes.resize(24, '\0');
  return bytes;
}

const unsigned char *bytes_of(const std::string &text) {
  return reinterpret_cast<const unsigned char *>(text.data());
}

// One of the plain structs of the tags code (which its owner releases),
// released as it goes out of scope.
template <typename T> struct held : T {
  held() = default;
  held(const T &value) : T(value) {}
  held(held &&other) : T(other) { static_cast<T &>(other) = T{}; }
  held(const held &) = delete;
  held &operator=(const held &) = delete;
  ~held() { release(static_cast<T &>(*this)); }
};

std::string string_of(const out_bytes &bytes) {
  return std::string(bytes.bytes, bytes.size);
}

std::string tag_name(const unsigned char *title, text_coding coding) {
  held<out_bytes> name;
  pageidx::tag_name(title, coding, name);
  return string_of(name);
}

std::string vi_tags_file(const vi_tags &tags) {
  held<out_bytes> file;
  pageidx::vi_tags_file(tags, file);
  return string_of(file);
}

std::string etags_section(const char *file, const tag_page *pages,
                          std::size_t count, const tag_places &places,
                          const unsigned char *text, text_coding coding) {
  held<out_bytes> section;
  pageidx::etags_section(file, pages, count, places, text, coding, section);
  return string_of(section);
}

TEST(TagName, IsTheTitleAsAReaderCanTakeIt) {
  struct {
    const char *why;
    std::string title;
    text_coding coding;
    std::string name; // "" for no name
  } cases[] = {
      {"as it stands", "Winter care", text_coding::utf8, "Winter care"},
      {"bytes a reader takes as they are", "a|b\"c\\d /x", text_coding::utf8,
       "a|b\"c\\d /x"},
      {"a TAB, which would end the name", "Part\tone", text_coding::utf8,
       "Part one"},
      {"control bytes, DEL and SOH among them",
       "a\x01"
       "b\x7f"
       "c\x1b[2J",
       text_coding::utf8, "a b c [2J"},
      {"blanks at the ends", "  Spaced out \t", text_coding::utf8,
       "Spaced out"},
      {"inner blanks kept", "two  blanks", text_coding::utf8, "two  blanks"},
      {"empty", "", text_coding::utf8, ""},
      {"blanks only", " \t ", text_coding::utf8, ""},
      {"digits only: that is a page number's tag", "1999", text_coding::utf8,
       ""},
      {"digits once the blanks are gone", " 42 ", text_coding::utf8, ""},
      {"digits and more", "1999 in review", text_coding::utf8,
       "1999 in review"},
      {"a header line's mark", "!_TAG_FILE_SORTED", text_coding::utf8, ""},
      {"the mark once the blanks before it are gone", " !x", text_coding::utf8,
       ""},
      {"all 23 bytes, ASCII", "Repairs and the sheds of your neighbours",
       text_coding::utf8, "Repairs and the sheds o"},
      {"cut through a character", "日本語の章と節のページ", text_coding::utf8,
       "日本語の章と節"},
      {"cut after a whole character", "xx日本語の章と節のページ",
       text_coding::utf8, "xx日本語の章と節"},
      {"cut through a character after a control byte",
       "\x01"
       "日本語の章と節のページ",
       text_coding::utf8, "日本語の章と節"},
      {"Latin-1, as its characters in UTF-8", "\xC9t\xE9 et hiver",
       text_coding::latin1, "Été et hiver"},
      {"Latin-1 that looks like a cut character", "Twenty-two bytes then \xC3",
       text_coding::latin1, "Twenty-two bytes then Ã"},
      {"a binary text, as Latin-1", "Caf\xE9", text_coding::binary, "Café"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(tag_name(bytes_of(field(c.title)), c.coding), c.name);
  }
}

// What a name's bytes hold is found wherever the odd byte lies, in names
// shorter than a word, of whole words, and between, whose last word is
// looked at again.
TEST(TagName, LookFindsTheOddByteAnywhere) {
  struct {
    unsigned char byte;
    bool control;
    bool high;
  } odd[] = {
      {0x00, true, false},  {0x01, true, false},  {0x1F, true, false},
      {0x20, false, false}, {0x7E, false, false}, {0x7F, true, false},
      {0x80, false, true},  {0xC3, false, true},  {0xFF, false, true},
  };
  for (std::size_t length = 1; length <= 40; ++length)
    for (const auto &o : odd)
      for (std::size_t at = 0; at < length; ++at) {
        std::string name(length, 'n');
        name[at] = static_cast<char>(o.byte);
        name_bytes look = look_at_name(bytes_of(name), length);
        EXPECT_EQ(look.control, o.control)
            << "byte " << int(o.byte) << " at " << at << " of " << length;
        EXPECT_EQ(look.high, o.high)
            << "byte " << int(o.byte) << " at " << at << " of " << length;
      }
  name_bytes none = look_at_name(bytes_of("plain name"), 10);
  EXPECT_FALSE(none.control || none.high);
}

TEST(TextCoding, IsHowTheReadersTakeTheText) {
  struct {
    const char *why;
    std::string text;
    text_coding coding;
    bool cut = false; // the first bytes of a longer text
  } cases[] = {
      {"ASCII",
       "plain text, a few lines\n\x0c"
       "and a page\n",
       text_coding::ascii},
      {"UTF-8 of every length", "é € 𝄞 and more words after them",
       text_coding::utf8},
      {"a character cut off where a longer text was cut",
       "words then €"s.substr(0, 13), text_coding::utf8, true},
      {"a character cut off where the text ends", "words then €"s.substr(0, 13),
       text_coding::latin1},
      {"Latin-1",
       "Pr\xE9"
       "face, a longer line of words",
       text_coding::latin1},
      {"a stray continuation byte",
       "abc\x80"
       "def",
       text_coding::latin1},
      {"an overlong form",
       "abc\xC0\x80"
       "def",
       text_coding::latin1},
      {"a surrogate",
       "abc\xED\xA0\x80"
       "def",
       text_coding::latin1},
      {"past U+10FFFF",
       "abc\xF4\x90\x80\x80"
       "def",
       text_coding::latin1},
      {"a cut character before the end", "ab\xE2\x82 and on",
       text_coding::latin1},
      {"a NUL byte", "a long line of text\0 and more"s, text_coding::binary},
      {"a NUL byte in UTF-8", "é\0"s, text_coding::binary},
      {"UTF-8 after a long run of ASCII", std::string(70, 'x') + "é",
       text_coding::utf8},
      {"Latin-1 after a long run of ASCII", std::string(70, 'x') + "\xE9",
       text_coding::latin1},
      {"empty", "", text_coding::ascii},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(coding_of(bytes_of(c.text), c.text.size(), c.cut), c.coding);
  }
}

// The pages of `text`: an entry after each form feed, titled as pageidx
// titles it (up to a CR, LF or NUL).
struct paged {
  std::string text;
  std::vector<std::string> fields;
  std::vector<tag_page> pages;

  explicit paged(std::string bytes) : text(std::move(bytes)) {
    for (std::size_t at = text.find('\x0c'); at != std::string::npos;
         at = text.find('\x0c', at + 1)) {
      std::size_t end = text.find_first_of("\r\n\0"s, at + 1);
      fields.push_back(field(text.substr(at + 1, end - (at + 1))));
    }
    std::size_t i = 0;
    for (std::size_t at = text.find('\x0c'); at != std::string::npos;
         at = text.find('\x0c', at + 1))
      pages.push_back(
          {bytes_of(fields[i++]), static_cast<std::uint32_t>(at + 1)});
  }

  held<tag_places> places() const {
    return find_places(pages.data(), pages.size(), bytes_of(text),
                       coding_of(bytes_of(text), text.size(), false));
  }
};

TEST(TagPlaces, AreTheLinesThatHoldTheTitles) {
  struct {
    const char *why;
    std::string text;
    // Per page: line, byte offset of its start, Emacs's position.
    std::vector<std::vector<std::uint32_t>> places;
  } cases[] = {
      {"LF", "one\ntwo\n\x0cTitle\nbody\n\x0cNext\n", {{3, 8, 8}, {5, 20, 20}}},
      {"CR LF, whose CRs count as bytes",
       "one\r\n\x0cTitle\r\nbody\r\n\x0cNext\r\n",
       {{2, 5, 5}, {4, 19, 19}}},
      {"a form feed alone on its line: the title is empty",
       "front\n\x0c\nTitle below\n\x0c\n",
       {{2, 6, 6}, {4, 20, 20}}},
      {"CR LF, a form feed alone",
       "front\r\n\x0c\r\n\x0c\r\n",
       {{2, 7, 7}, {3, 10, 10}}},
      {"a form feed mid-line",
       "front\nsome text\x0cTitle\nx \x0c\x0cMore\n",
       {{2, 6, 6}, {3, 22, 22}, {3, 22, 22}}},
      {"a form feed first", "\x0cTitle\n", {{1, 0, 0}}},
      {"a CR alone ends no line",
       "a\rb\n\x0c"
       "c\rd\x0cT\n",
       {{2, 4, 4}, {2, 4, 4}}},
      {"UTF-8: Emacs counts characters",
       "é€𝄞\n\x0cÉté\nü\n\x0cNext\n",
       {{2, 10, 4}, {4, 20, 11}}},
      {"Latin-1: one character a byte",
       "\xE9\xE9\n\x0c\xC9t\xE9\n\x0cN\n",
       {{2, 3, 3}, {3, 8, 8}}},
      {"binary: byte for byte", "é\0\n\x0cÉ\n\x0cN\n"s, {{2, 4, 4}, {3, 8, 8}}},
      {"long lines past the word-sized steps",
       std::string(100, 'x') + "\n" + std::string(37, 'y') + "\x0cT\n" +
           std::string(53, 'z') + "\n\n\x0c\n",
       {{2, 101, 101}, {5, 196, 196}}},
      {"UTF-8 past the word-sized steps",
       std::string(30, 'x') + "ééééé\nü" + std::string(20, 'y') + "\x0cT\n",
       {{2, 41, 36}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.why);
    paged text(c.text);
    held<tag_places> places = text.places();
    ASSERT_EQ(places.size(), c.places.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
      SCOPED_TRACE(i + 1);
      EXPECT_EQ(places[i].line, c.places[i][0]);
      EXPECT_EQ(places[i].line_start, c.places[i][1]);
      EXPECT_EQ(places[i].position, c.places[i][2]);
    }
  }
}

TEST(ViTagsFile, HasItsHeadersThenTheNamesInSignedByteOrder) {
  paged a("\x0cSeeds\n\x0c"
          "Zebra\n\x0cSeeds of winter\n\x0cSeeds\n\x0c\n");
  paged b("x\n\x0c\xC9t\xE9\n\x0cseeds\n");
  held<vi_tags> lines;
  add_vi_tags("a.txt", a.pages.data(), a.pages.size(), a.places(),
              text_coding::utf8, lines);
  add_vi_tags("dir/b c.txt", b.pages.data(), b.pages.size(), b.places(),
              text_coding::latin1, lines);
  EXPECT_EQ(vi_tags_file(lines),
            "!_TAG_FILE_ENCODING\tutf-8\t//\n"
            "!_TAG_FILE_FORMAT\t1\t/original ctags format/\n"
            // A name that is not ASCII: not sorted for Vim, and in nvi's
            // order, where bytes above 0x7F come before ASCII.
            "!_TAG_FILE_SORTED\t0\t/0=unsorted, 1=sorted, 2=foldcase/\n"
            "Été\tdir/b c.txt\t2\n"
            "1\ta.txt\t1\n"
            "1\tdir/b c.txt\t2\n"
            "2\ta.txt\t2\n"
            "2\tdir/b c.txt\t3\n"
            "3\ta.txt\t3\n"
            "4\ta.txt\t4\n"
            "5\ta.txt\t5\n"
            // The same title twice: the first page first.
            "Seeds\ta.txt\t1\n"
            "Seeds\ta.txt\t4\n"
            // A name that begins with another comes after it.
            "Seeds of winter\ta.txt\t3\n"
            "Zebra\ta.txt\t2\n"
            "seeds\tdir/b c.txt\t3\n");
  // ASCII names alone: byte order, which Vim searches as sorted.
  held<vi_tags> ascii;
  add_vi_tags("a.txt", a.pages.data(), a.pages.size(), a.places(),
              text_coding::utf8, ascii);
  std::string file = vi_tags_file(ascii);
  EXPECT_NE(file.find("!_TAG_FILE_SORTED\t1\t"), std::string::npos);
  EXPECT_LT(file.find("Seeds of winter"), file.find("Zebra"));
  // Within a name, a byte above 0x7F sorts before every ASCII byte.
  paged c("\x0c"
          "Caf\xC3\xA9\n\x0c"
          "Cafe\n\x0c"
          "Caf\n");
  held<vi_tags> signed_order;
  add_vi_tags("c.txt", c.pages.data(), c.pages.size(), c.places(),
              text_coding::utf8, signed_order);
  std::string names = vi_tags_file(signed_order);
  EXPECT_LT(names.find("Caf\t"), names.find("Café\t"));
  EXPECT_LT(names.find("Café\t"), names.find("Cafe\t"));
}

TEST(EtagsSection, GivesEachTagItsLineThroughTheTitle) {
  struct {
    const char *why;
    std::string text;
    std::string tags; // the section's tag lines
  } cases[] = {
      {"a title line of its own, and an empty title",
       "front\r\n\x0cSeeds\r\n\x0c\r\n",
       "\x0cSeeds\x7fSeeds\x01"
       "2,7\n"
       "\x0cSeeds\x7f"
       "1\x01"
       "2,7\n"
       "\x0c\x7f"
       "2\x01"
       "3,15\n"},
      {"a form feed mid-line: the line from its start",
       "front\nwords \x0cTitle\n",
       "words \x0cTitle\x7fTitle\x01"
       "2,6\n"
       "words \x0cTitle\x7f"
       "1\x01"
       "2,6\n"},
      {"a DEL or SOH before the title cuts the pattern short",
       "a\x7f"
       "b\x0cT\nc\x01\x0cU\n",
       "a\x7fT\x01"
       "1,0\na\x7f"
       "1\x01"
       "1,0\n"
       "c\x7fU\x01"
       "2,6\nc\x7f"
       "2\x01"
       "2,6\n"},
      {"a cut character is left out of the pattern too",
       "\x0cxx日本語の章と節のページ\n",
       "\x0cxx日本語の章と節\x7fxx日本語の章と節\x01"
       "1,0\n"
       "\x0cxx日本語の章と節\x7f"
       "1\x01"
       "1,0\n"},
      {"Latin-1, in UTF-8", "\xE9\n\x0c\xC9t\xE9\n",
       "\x0c\xC3\x89t\xC3\xA9\x7f\xC3\x89t\xC3\xA9\x01"
       "2,2\n"
       "\x0c\xC3\x89t\xC3\xA9\x7f"
       "1\x01"
       "2,2\n"},
      {"a long line: its first 200 bytes, cut at a character's start",
       std::string(199, 'x') + "\xC3\xA9t\xC3\xA9 \x0cT\n",
       std::string(199, 'x') +
           "\x7fT\x01"
           "1,0\n" +
           std::string(199, 'x') +
           "\x7f"
           "1\x01"
           "1,0\n"},
      {"binary: the pattern up to the first byte that is not ASCII",
       "\0\n\x0c"
       "Caf\xE9\n"s,
       "\x0c"
       "Caf\x7f"
       "Caf\xC3\xA9\x01"
       "2,2\n\x0c"
       "Caf\x7f"
       "1\x01"
       "2,2\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.why);
    paged text(c.text);
    std::string section =
        etags_section("t.txt", text.pages.data(), text.pages.size(),
                      text.places(), bytes_of(text.text),
                      coding_of(bytes_of(text.text), text.text.size(), false));
    EXPECT_EQ(section,
              "\x0c\nt.txt," + std::to_string(c.tags.size()) + "\n" + c.tags);
  }
}

// The coding of texts of lengths around the steps the text is looked at in
// (words, vectors, stretches of them), with one byte that is not ASCII, or a
// NUL, at each place where a step begins or ends.
TEST(TextCoding, FindsTheOddByteWhereverTheStepsFall) {
  const std::size_t lengths[] = {
      1,   7,   8,   15,   16,   17,   31,   32,   33,   63,   64,   65,  127,
      128, 129, 255, 2047, 2048, 2049, 4095, 4096, 4097, 6143, 6144, 6145};
  struct {
    const char *why;
    std::string bytes;
    text_coding coding;
  } odd[] = {
      {"a Latin-1 letter", "\xE9", text_coding::latin1},
      {"a NUL", "\0"s, text_coding::binary},
      {"a UTF-8 letter", "\xC3\xA9", text_coding::utf8},
      {"DEL, which is ASCII", "\x7F", text_coding::ascii},
  };
  for (std::size_t length : lengths)
    for (const auto &o : odd) {
      std::vector<std::size_t> places = {0, length - 1, length / 2};
      for (std::size_t step : {8u, 16u, 32u, 64u, 128u, 2048u})
        for (std::size_t at = step; at < length; at += step)
          places.insert(places.end(), {at - 1, at});
      for (std::size_t at : places) {
        if (at + o.bytes.size() > length)
          continue;
        std::string text(length, 'x');
        text.replace(at, o.bytes.size(), o.bytes);
        SCOPED_TRACE(std::string(o.why) + " at " + std::to_string(at) + " of " +
                     std::to_string(length));
        EXPECT_EQ(coding_of(bytes_of(text), text.size(), false), o.coding);
        bool high =
            o.coding == text_coding::latin1 || o.coding == text_coding::utf8;
        // From a start at a multiple of 16 and from starts past it.
        for (std::size_t shift : {0u, 1u, 15u}) {
          std::string shifted = std::string(shift, 'x') + text;
          EXPECT_EQ(holds_high_byte(bytes_of(shifted) + shift, length), high)
              << "from " << shift;
        }
      }
      std::string plain(length, 'x');
      EXPECT_EQ(coding_of(bytes_of(plain), plain.size(), false),
                text_coding::ascii);
      EXPECT_FALSE(holds_high_byte(bytes_of(plain), plain.size()));
    }
}

// The lines of titles spread over texts whose lines end at every distance
// from the steps the line ends are counted in.
TEST(TagPlaces, CountEveryLineEndWhereverTheStepsFall) {
  std::mt19937 random(28);
  for (std::size_t line : {1u, 2u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u,
                           127u, 128u, 129u, 300u})
    for (int round = 0; round < 4; ++round) {
      // Lines of `line` bytes, or of random lengths up to twice that, with a
      // page every few hundred bytes, at a random place in its line.
      std::string text;
      while (text.size() < 9000) {
        std::size_t length = round == 0 ? line : random() % (2 * line + 1);
        text += std::string(length, 'x') + "\n";
        if (random() % 8 == 0)
          text.insert(text.size() - 1 - random() % (length + 1), "\x0cT");
      }
      paged pages(text);
      held<tag_places> places = pages.places();
      ASSERT_EQ(places.size(), pages.pages.size());
      for (std::size_t i = 0; i < places.size(); ++i) {
        std::uint32_t offset = pages.pages[i].offset;
        std::size_t start = text.rfind('\n', offset - 1);
        start = start == std::string::npos ? 0 : start + 1;
        std::size_t lines = static_cast<std::size_t>(std::count(
            text.begin(), text.begin() + static_cast<long>(start), '\n'));
        SCOPED_TRACE("line " + std::to_string(line) + ", page " +
                     std::to_string(i + 1));
        EXPECT_EQ(places[i].line, lines + 1);
        EXPECT_EQ(places[i].line_start, start);
        EXPECT_EQ(places[i].position, start);
      }
    }
}

// The places that the lines counted for a TAGS file give, with the bytes
// past ASCII looked for on the way, are those counted alone, in bytes, and
// in characters once a UTF-8 text's are counted; and the look finds the
// odd byte wherever it lies, before the last tag's line or after it, at
// every distance from the steps the lines are counted in.
TEST(TagPlaces, FindTheOddByteAsTheLinesAreCounted) {
  struct {
    const char *why;
    std::string bytes;
  } odd[] = {
      {"none", ""},
      {"a Latin-1 letter", "\xE9"},
      {"a UTF-8 letter", "\xC3\xA9"},
  };
  std::mt19937 random(6);
  for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 127u, 128u, 129u, 300u,
                             4095u, 4096u, 4097u, 9000u})
    for (const auto &o : odd)
      for (std::size_t at :
           {0u, 1u, 15u, 16u, 127u, 128u, 129u, 4096u, 5000u, 8999u}) {
        if (at + o.bytes.size() > length && !(o.bytes.empty() && at == 0))
          continue;
        // Lines of random lengths, and a tag every few lines.
        std::string text;
        while (text.size() < length)
          text += std::string(random() % 40, 'x') + "\n";
        text.resize(length);
        text.replace(at, o.bytes.size(), o.bytes);
        held<tag_list> list;
        for (std::size_t offset = 0; offset < length;
             offset += 1 + random() % 600)
          add_tag(list, "t", 1, static_cast<std::uint32_t>(offset),
                  static_cast<std::uint32_t>(offset));
        SCOPED_TRACE(std::string(o.why) + " at " + std::to_string(at) + " of " +
                     std::to_string(length));
        const unsigned char *bytes = bytes_of(text);
        bool high = false;
        held<tag_places> places =
            find_byte_places(list, bytes, text.size(), '\n', high);
        EXPECT_EQ(high, !o.bytes.empty());
        held<tag_places> counted =
            find_tag_places(list, bytes, text_coding::ascii);
        ASSERT_EQ(places.size(), counted.size());
        auto same = [](const tag_places &a, const tag_places &b) {
          for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i].line != b[i].line || a[i].line_start != b[i].line_start ||
                a[i].position != b[i].position)
              return false;
          return true;
        };
        EXPECT_TRUE(same(places, counted));
        count_characters(places, bytes);
        EXPECT_TRUE(same(places, held<tag_places>(find_tag_places(
                                     list, bytes, text_coding::utf8))));
      }
}

// Runs of empty lines, a line end in every byte, long enough that counts
// kept a byte for each place in the steps would overflow if they were not
// summed in time, before a page at a distance from every step.
TEST(TagPlaces, CountLongRunsOfLineEnds) {
  for (std::size_t run :
       {255u, 256u, 1019u, 1020u, 1021u, 3967u, 3968u, 3969u, 4031u, 4032u,
        4033u, 4095u, 4096u, 4097u, 7936u, 7937u, 8064u, 8065u, 20000u})
    for (const char *before : {"", "x", "xxxxxxxxx"}) {
      std::string text = before + std::string(run, '\n') + "T\x0cU\n\x0cV";
      SCOPED_TRACE(std::to_string(run) + " line ends after " +
                   std::to_string(std::strlen(before)) + " bytes");
      paged pages(text);
      held<tag_places> places = pages.places();
      ASSERT_EQ(places.size(), 2u);
      std::uint32_t last =
          static_cast<std::uint32_t>(std::strlen(before) + run);
      EXPECT_EQ(places[0].line, run + 1);
      EXPECT_EQ(places[0].line_start, last);
      EXPECT_EQ(places[1].line, run + 2);
      EXPECT_EQ(places[1].line_start, last + 4);
    }
}

// The tags file's lines in the order of a stable sort by the names' bytes
// taken as signed numbers, a name before any longer one that begins with it:
// names that part in their first bytes, after 8 or 16, past their ends, or
// not at all, among them the byte 0x80, which the sort's keys take for a
// name's end.
TEST(ViTagsFile, SortsAsAStableSortBySignedBytes) {
  std::vector<std::string> names = {
      "abc",
      "abc\x80",
      "abc\x80\x80",
      "abc",
      "abcdefgh",
      "abcdefgh\x80",
      "abcdefg",
      "abcdefghijklmnop",
      "abcdefghijklmnopq",
      "abcdefghijklmnop\x80",
      "abcdefghijklmnop",
      "abcdefghijklmnoq",
      "abcdefghijklmnopqrstuvwxyz0123456789",
      "abcdefghijklmnopqrstuvwxyz0123456788",
      "abcdefghijklmnopqrstuvwxyz01234567",
      "\xC3\xA9t\xC3\xA9",
      "\xFF",
      "\x80",
      "\x7E",
      " ",
      "Z",
      "a",
      // Pages' numbers, one of them twice, which are put in order apart
      // from the other names, and names of digits that are no page's
      // number: a zero first, more digits than a page's, more than the
      // lines.
      "10",
      "9",
      "0",
      "1",
      "10",
      "100",
      "2",
      "007",
      "00",
      "1234567890",
      "99999",
      "9 lives",
      "1a",
  };
  // Runs of names in order and in reverse order, short and long.
  for (int i = 0; i < 40; ++i)
    names.push_back("Chapter " + std::to_string(i));
  for (int i = 30; i > 0; --i)
    names.push_back("Part " + std::to_string(i));
  for (int i = 0; i < 3; ++i)
    names.push_back("Run " + std::to_string(i));
  for (int i = 3; i > 0; --i)
    names.push_back("Down " + std::to_string(i));
  // The numbers of pages, as a text's tags give them.
  for (int i = 1; i <= 130; ++i)
    names.push_back(std::to_string(i));
  // And many more, of a few bytes that part in every way.
  std::mt19937 random(6);
  const char alphabet[] = {'a', 'b', '\x80', '\xFF', '~', ' '};
  for (int i = 0; i < 400; ++i) {
    std::string name(random() % 40, 'a');
    for (char &c : name)
      c = alphabet[random() % sizeof alphabet];
    names.push_back(name);
  }
  held<tag_list> list;
  for (std::size_t i = 0; i < names.size(); ++i)
    add_tag(list, names[i].data(), names[i].size(),
            static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i));
  held<tag_places> places;
  resize(places, names.size());
  for (std::size_t i = 0; i < places.size(); ++i)
    places[i].line = static_cast<std::uint32_t>(i + 1);
  held<vi_tags> lines;
  add_vi_tag_lines("t", list, places, lines);
  std::string file = vi_tags_file(lines);

  std::vector<std::size_t> order(names.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&names](std::size_t a, std::size_t b) {
                     const std::string &x = names[a];
                     const std::string &y = names[b];
                     for (std::size_t i = 0; i < x.size() && i < y.size(); ++i)
                       if (x[i] != y[i])
                         return static_cast<signed char>(x[i]) <
                                static_cast<signed char>(y[i]);
                     return x.size() < y.size();
                   });
  std::string expected;
  for (std::size_t i : order)
    expected += names[i] + "\tt\t" + std::to_string(i + 1) + "\n";
  std::size_t header = file.find("\n", file.find("SORTED")) + 1;
  EXPECT_EQ(file.substr(header), expected);
}

} // namespace
} // namespace pageidx
