// The scan finds every page break, in order, with its title and offset, and
// stops at the first 0x1A byte, at the end of the text or after 60 entries.

#include "core/page_scanner.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "harness/text_store.h"
#include "tests/support.h"

namespace pageidx {
namespace {

const unsigned char *bytes_of(const std::string &s) {
  return reinterpret_cast<const unsigned char *>(s.data());
}

// Puts `text` into the text memory and the scan at its start.
void start_scan_of(const std::string &text) {
  ASSERT_TRUE(test::store_text(text));
  start_scan(static_cast<std::uint32_t>(text.size()));
}

std::string field_of(const std::string &title) {
  std::string field = title;
  field.resize(TITLE_FIELD_SIZE, '\0');
  return field;
}

std::string current_title() {
  return {reinterpret_cast<const char *>(title_field), TITLE_FIELD_SIZE};
}

struct copy_case {
  const char *name;
  std::string source;
  std::string expected; // the title bytes, before the zero fill
};

TEST(CopyLine, StopsAtLineEndCountOrEndOfSource) {
  const copy_case cases[] = {
      {"empty source", "", ""},
      {"ends at CR", "Intro\rrest", "Intro"},
      {"ends at LF", "Intro\nrest", "Intro"},
      {"ends at CR LF", "Intro\r\nrest", "Intro"},
      {"ends at NUL", std::string("Intro\0rest", 10), "Intro"},
      {"line end first: empty title", "\r\nrest", ""},
      {"22 bytes", std::string(22, 'a') + "\r\n", std::string(22, 'a')},
      {"23 bytes", std::string(23, 'b') + "\r\n", std::string(23, 'b')},
      {"24 bytes cut to 23", std::string(24, 'c') + "\r\n",
       std::string(23, 'c')},
      {"40 bytes cut to 23", std::string(40, 'd'), std::string(23, 'd')},
      {"form feed and 0x1A copied",
       "a\x0c"
       "b\x1a"
       "c\n",
       "a\x0c"
       "b\x1a"
       "c"},
      {"bytes above 0x7F copied", "\xc9\xcd\xbb box\r", "\xc9\xcd\xbb box"},
      {"end of source without line end", "last", "last"},
      // Lines are looked at a word at a time: the line's end falls at or
      // beside a word's edge, and bytes below 14 that end nothing (tab, form
      // feed), or high bytes, share a word with it or come before it.
      {"ends at the 8th byte", "abcdefg\nrest", "abcdefg"},
      {"ends at the 9th byte", "abcdefgh\rrest", "abcdefgh"},
      {"ends at the 10th byte", "abcdefghi\nrest", "abcdefghi"},
      {"ends at the 17th byte", "abcdefghijklmnop\n", "abcdefghijklmnop"},
      {"tab and form feed before the end", "a\tb\x0c\x0b\x0d\x01tail\r",
       "a\tb\x0c\x0b"},
      {"bytes below 14 that end nothing, to the cut", std::string(30, '\t'),
       std::string(23, '\t')},
      {"high bytes then CR", std::string("\xff\x8e\x8d\x80\xfe\xef\x0d", 7),
       "\xff\x8e\x8d\x80\xfe\xef"},
  };
  for (const copy_case &c : cases) {
    SCOPED_TRACE(c.name);
    unsigned char field[TITLE_FIELD_SIZE];
    std::memset(field, 0xEE, sizeof field);
    copy_line(bytes_of(c.source), bytes_of(c.source) + c.source.size(), field,
              TITLE_LENGTH);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(field), sizeof field),
              field_of(c.expected));
  }
}

TEST(CopyLine, FindsTheLineEndAtEveryPlaceOfTheTitle) {
  // Each line end at each place up to the cut, after bytes that a word at
  // a time must not take for one (high bytes, tab, 0x0E), and none: the
  // last bytes before the cut are looked at as the word that ends there.
  const std::string before = "\x80\tA\x0e\xff bytes before the end";
  for (char end : {'\r', '\n', '\0'})
    for (std::size_t at = 0; at <= TITLE_LENGTH + 1; ++at) {
      SCOPED_TRACE(testing::Message() << "byte " << int(end) << " at " << at);
      std::string line = before.substr(0, at) + end + "after the end";
      std::string expected =
          line.substr(0, at < TITLE_LENGTH ? at : TITLE_LENGTH);
      unsigned char field[TITLE_FIELD_SIZE];
      copy_line(bytes_of(line), bytes_of(line) + line.size(), field,
                TITLE_LENGTH);
      EXPECT_EQ(std::string(reinterpret_cast<char *>(field), sizeof field),
                field_of(expected));
    }
}

TEST(CopyLine, NeverReadsPastTheEndOfTheSource) {
  // The byte after the end is not part of the source and must not be copied.
  std::string source = "abcXYZ";
  unsigned char field[TITLE_FIELD_SIZE];
  copy_line(bytes_of(source), bytes_of(source) + 3, field, TITLE_LENGTH);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(field), sizeof field),
            field_of("abc"));
}

struct entry {
  std::string title;
  std::uint32_t offset;
  bool operator==(const entry &) const = default;
};

void PrintTo(const entry &e, std::ostream *os) {
  *os << "{\"" << testing::PrintToString(e.title) << "\", " << e.offset << "}";
}

// Every entry the scan yields, and the offset where it stopped.
std::vector<entry> scan_all(const std::string &text, std::uint32_t *stop) {
  std::vector<entry> entries;
  start_scan_of(text);
  while (next_entry() == 1) {
    std::string title = current_title();
    title.resize(title.find('\0'));
    entries.push_back({title, text_offset});
  }
  if (stop != nullptr)
    *stop = text_offset;
  return entries;
}

// The scan in its plainest form, to check the scan against: one byte at a
// time, each byte passed adding one to the offset. The scan itself searches
// with text_find; both must give the same results.
std::vector<entry> walk_bytewise(const std::string &text, std::uint32_t *stop) {
  std::vector<entry> entries;
  std::size_t position = 0;
  std::uint32_t offset = 0;
  for (int call = 0; call < MAX_ENTRIES; ++call) {
    while (position < text.size() &&
           static_cast<unsigned char>(text[position]) != FORM_FEED &&
           static_cast<unsigned char>(text[position]) != END_OF_TEXT) {
      ++position;
      ++offset;
    }
    if (position == text.size() ||
        static_cast<unsigned char>(text[position]) == END_OF_TEXT)
      break;
    ++position;
    ++offset;
    std::string title;
    for (std::size_t i = position; i < text.size() && title.size() < 23; ++i) {
      char c = text[i];
      if (c == '\r' || c == '\n' || c == '\0')
        break;
      title += c;
    }
    entries.push_back({title, offset});
  }
  *stop = offset;
  return entries;
}

std::string pages(int form_feeds, const std::string &tail) {
  return test::numbered_pages(form_feeds) + tail;
}

struct scan_case {
  const char *name;
  std::string text;
  std::vector<entry> expected;
  std::uint32_t stop; // text_offset when the scan has ended
};

std::vector<scan_case> scan_cases() {
  std::vector<entry> sixty;
  std::string seventy = pages(70, "end\x1a");
  for (int i = 1; i <= 60; ++i) {
    std::string title = "Page " + std::to_string(i);
    auto at = seventy.find("\x0c" + title + "\r");
    sixty.push_back({title, static_cast<std::uint32_t>(at + 1)});
  }
  std::string far = std::string(70000, 'x') + "\x0c"
                                              "Far away\r\n\x1a";
  return {
      {"empty text", "", {}, 0},
      {"no form feed before 0x1A",
       "Intro\r\nbody\x1a\x0cnot indexed\r\n",
       {},
       11},
      {"no form feed at all", "just one page\r\n", {}, 15},
      {"intro then chapter one",
       "Intro\r\n\x0c"
       "Chapter one\r\nbody\x1a",
       {{"Chapter one", 8}},
       25},
      {"form feed then CR LF: empty title", "a\x0c\r\nbody", {{"", 2}}, 8},
      {"two form feeds in a row",
       "ab\x0c\x0cTwo\r\n",
       {{"\x0cTwo", 3}, {"Two", 4}},
       9},
      {"0x1A inside a title",
       "a\x0cTi\x1atle\r\n\x0cnever\r\n",
       {{"Ti\x1atle", 2}},
       4},
      {"NUL cuts a title, scan goes on",
       std::string("\x0cNUL\0here\r\n\x0cNext\n", 17),
       {{"NUL", 1}, {"Next", 12}},
       17},
      {"form feed as last byte", "text\x0c", {{"", 5}}, 5},
      {"title cut by end of text", "a\x0ctail", {{"tail", 2}}, 6},
      {"60 form feeds", pages(60, "end\x1a"), sixty, sixty.back().offset},
      {"70 form feeds", seventy, sixty, sixty.back().offset},
      {"offset above 65535", far, {{"Far away", 70001}}, 70011},
  };
}

TEST(NextEntry, YieldsEachPageThenStops) {
  for (const scan_case &c : scan_cases()) {
    SCOPED_TRACE(c.name);
    std::uint32_t stop = 0;
    EXPECT_EQ(scan_all(c.text, &stop), c.expected);
    EXPECT_EQ(stop, c.stop);
  }
}

TEST(NextEntry, AgreesWithTheBytewiseWalk) {
  std::vector<scan_case> cases = scan_cases();
  std::string mixed;
  for (int i = 0; i < 3000; ++i)
    mixed += static_cast<char>((i * 7919) % 37 == 0 ? 0x0c : 'a' + i % 26);
  cases.push_back({"pseudo-random page breaks", mixed, {}, 0});
  cases.push_back({"break after the 60-entry limit", pages(61, ""), {}, 0});
  // The search between a title's start and a 0x1A right there is empty.
  cases.push_back(
      {"0x1A right after a form feed", "ab\x0c\x1a\x0cnever\r\n", {}, 0});
  cases.push_back(
      {"0x1A first, form feeds after", "\x1a\x0cone\x0ctwo", {}, 0});
  for (const scan_case &c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t scan_stop = 0, walk_stop = 0;
    EXPECT_EQ(scan_all(c.text, &scan_stop), walk_bytewise(c.text, &walk_stop));
    EXPECT_EQ(scan_stop, walk_stop);
  }
}

TEST(NextEntry, CountsEveryCallAndStaysStoppedAtTheLimit) {
  std::string text = pages(70, "");
  start_scan_of(text);
  for (int i = 1; i <= 60; ++i)
    ASSERT_EQ(next_entry(), 1) << "call " << i;
  std::uint32_t sixtieth = text_offset;
  EXPECT_EQ(next_entry(), 0);
  EXPECT_EQ(entry_count, 61);
  EXPECT_EQ(text_offset, sixtieth) << "call 61 examines no byte";
  EXPECT_EQ(next_entry(), 0) << "the scan does not start again";
  EXPECT_TRUE(pages_left_out());
}

TEST(NextEntry, StartScanForgetsTheLastScan) {
  std::string first = "\x0cLong first title here\r\n";
  start_scan_of(first);
  ASSERT_EQ(next_entry(), 1);
  std::string second = "no pages";
  start_scan_of(second);
  EXPECT_EQ(entry_count, 0);
  EXPECT_EQ(text_offset, 0u);
  EXPECT_EQ(current_title(), std::string(TITLE_FIELD_SIZE, '\0'));
  EXPECT_EQ(next_entry(), 0);
}

TEST(PagesLeftOut, OnlyWhenABreakFollowsTheSixtiethEntry) {
  struct {
    const char *name;
    std::string text;
    bool left_out;
  } cases[] = {
      {"59 breaks", pages(59, ""), false},
      {"60 breaks", pages(60, ""), false},
      {"61 breaks", pages(61, ""), true},
      {"61st break after 0x1A", pages(60, "\x1a\x0cgone"), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    start_scan_of(c.text);
    while (next_entry() == 1) {
    }
    EXPECT_EQ(pages_left_out(), c.left_out);
  }
}

} // namespace
} // namespace pageidx
