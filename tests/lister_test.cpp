// The built pageidx-list, run as a process on indexes that pageidx wrote for
// real texts and on damaged files; and its --help and --version.

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

#include "tests/lister_cases.h"
#include "tests/support.h"

namespace pageidx {
namespace {

using test::record;

using namespace std::string_literals;
using test::host_file;
using test::printed;
using test::read_file;
using test::run;
using test::run_list;
using test::run_options;
using test::run_pageidx;
using test::run_result;
using test::write_file;

std::vector<std::string> lines_of(const std::string &out) {
  std::vector<std::string> lines;
  const std::string line_end = printed("\n");
  std::size_t start = 0;
  for (std::size_t end; (end = out.find(line_end, start)) != std::string::npos;
       start = end + line_end.size())
    lines.push_back(out.substr(start, end - start));
  EXPECT_EQ(start, out.size()) << "the output ends without a line end";
  return lines;
}

const std::string list_usage =
    "usage: pageidx-list INDEX [TEXT]\n"
    "       pageidx-list [-i] --page WHICH INDEX TEXT\n"
    "       pageidx-list --tags INDEX TEXT [INDEX TEXT ...]\n"
    "       pageidx-list --etags INDEX TEXT [INDEX TEXT ...]\n";

class Lister : public test::in_temp_dir {};

TEST_F(Lister, ListsAnIndex) {
  write_file(file("t.idx"), record("Chapter one", 8) + record("", 70000) +
                                record("C:\\ \x1b[2J\xC9", 128000) +
                                record("/end/", 128000));
  auto r = run_list({file("t.idx")});
  EXPECT_EQ(r.out, printed(" 1      8 0x00008 Chapter one\n"
                           " 2  70000 0x11170\n"
                           " 3 128000 0x1F400 C:\\ \\x1B[2J\\xC9\n"
                           "3 entries\n"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);

  write_file(file("one.idx"), record("Only", 1) + record("/end/", 5));
  EXPECT_EQ(run_list({file("one.idx")}).out,
            printed(" 1      1 0x00001 Only\n1 entry\n"));
  write_file(file("none.idx"), record("/end/", 0));
  EXPECT_EQ(run_list({file("none.idx")}).out, printed("0 entries\n"));
}

TEST_F(Lister, ListsALongIndexWholeLineAfterLine) {
  // Thousands of lines of every length, past any buffer a listing is
  // gathered in and past the piece of the index held at once: each line
  // whole and in order, to a pipe and to a file.
  std::string listing;
  write_file(file("long.idx"), test::long_listing_index(1500, listing));
  auto r = run_list({file("long.idx")});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, printed(listing));
  run_options to_file;
  to_file.stdout_path = file("listing");
  EXPECT_EQ(run_list({file("long.idx")}, to_file).exit_status, 0);
  EXPECT_EQ(read_file(file("listing")), printed(listing));
}

// Texts to index, then list: each entry must show the title and offset that
// stand in the text.
std::string seventy_long_pages() {
  std::string text = "Preface\r\n";
  for (int i = 1; i <= 70; ++i)
    text += "\x0cPage " + std::to_string(i) + " of seventy, a long title\r\n" +
            std::string(1700, 'x') + "\r\n";
  return text;
}

TEST_F(Lister, ShowsWhatStandsInTheTextOfEachPage) {
  struct {
    const char *name;
    std::string text;
  } cases[] = {
      {"the bundled example", read_file(PAGEIDX_EXAMPLES "/handbook.txt")},
      {"odd bytes in titles",
       "front\n\x0c"
       "\xC9\xCD\xCD\xBB code page 437 box\r\n"
       "\x0c\x0c"
       "after two form feeds\n"
       "\x0c"
       "C:\\DOS\\ and a tab\there\n"
       "\x0c\r\n"
       "\x0c\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"
       "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\n"
       "\x0cnul\0ends it\n"s
       "\x0c\x1b[2J escape\n"
       "\x0clast \x1a inside\n\x0cnever indexed\n"},
      {"70 pages past 64 KiB", seventy_long_pages()},
      {"a form feed as the last byte", "text\x0c"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(file("t.txt"), c.text);
    ASSERT_EQ(run_pageidx({file("t.txt"), file("t.idx")}).exit_status, 0);
    auto r = run_list({file("t.idx")});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_FALSE(lines.empty());

    // Every page break before the first 0x1A, up to the limit of 60.
    std::size_t stop = c.text.find('\x1a');
    std::string indexed = c.text.substr(0, stop);
    std::size_t pages = std::count(indexed.begin(), indexed.end(), '\x0c');
    pages = std::min<std::size_t>(pages, 60);
    EXPECT_EQ(lines.back(),
              std::to_string(pages) + (pages == 1 ? " entry" : " entries"));
    ASSERT_EQ(lines.size(), pages + 1);

    static const std::regex entry(" *([0-9]+) +([0-9]+) 0x([0-9A-F]{5,})"
                                  "(?: (.*))?");
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      SCOPED_TRACE(lines[i]);
      std::smatch m;
      ASSERT_TRUE(std::regex_match(lines[i], m, entry));
      EXPECT_EQ(std::stoul(m[1]), i + 1);
      std::size_t offset = std::stoul(m[2]);
      EXPECT_EQ(std::stoul(m[3], nullptr, 16), offset);
      ASSERT_GT(offset, 0u);
      ASSERT_LE(offset, c.text.size());
      EXPECT_EQ(c.text[offset - 1], '\x0c');
      // The title is the start of the line at the offset: all of it, or
      // its first 23 bytes.
      std::string shown = m[4];
      EXPECT_TRUE(std::none_of(shown.begin(), shown.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == '\x7f';
      })) << "a control byte reaches the terminal";
      std::string title = test::read_back(shown);
      EXPECT_EQ(c.text.compare(offset, title.size(), title), 0);
      std::size_t after = offset + title.size();
      EXPECT_TRUE(title.size() == 23 || after == c.text.size() ||
                  c.text[after] == '\r' || c.text[after] == '\n' ||
                  c.text[after] == '\0')
          << "the title stops short of its line end";
    }
  }
}

TEST_F(Lister, ReportsDamagedFilesAndListsNothing) {
  std::string sound = record("One", 1) + record("Two", 9) + record("/end/", 20);
  std::string sixty_one;
  for (std::uint32_t i = 1; i <= 61; ++i)
    sixty_one += record("Page", i);
  struct {
    const char *name;
    std::string index;
    std::string reason;
  } cases[] = {
      {"empty", "", "the file is empty: no \"/end/\" record"},
      {"no end record", sound.substr(0, 56),
       "the file ends after record 2 with no \"/end/\" record"},
      {"size not a multiple of 28", sound.substr(0, 80),
       "record 3: only 24 of 28 bytes; the size, 80 bytes, is not a multiple "
       "of 28"},
      {"byte 23 of a title",
       record("One", 1) + std::string(24, 'T') + "\x09\0\0\0"s +
           record("/end/", 20),
       "record 2: byte 23 of the title is not zero"},
      {"a title not zero-filled", record("One\0junk"s, 1) + record("/end/", 1),
       "record 1: the title is not zero-filled after its end"},
      {"offsets that do not rise",
       record("One", 9) + record("Two", 1) + record("/end/", 20),
       "record 2: offset 1 is not above record 1's, 9"},
      {"an offset of 0", record("One", 0) + record("/end/", 9),
       "record 1: offset 0, where no page can start: a page starts after its "
       "form feed"},
      {"an offset of 0 past the first piece read",
       sixty_one + record("Zero", 0) + record("/end/", 70),
       "record 62: offset 0, where no page can start: a page starts after "
       "its form feed"},
      {"bytes after the end record", sound + "\r\n",
       "record 3: bytes follow the \"/end/\" record"},
      {"a record after the end record, and no end record after it",
       sound + record("Three", 30),
       "record 3: bytes follow the \"/end/\" record"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(file("bad.idx"), c.index);
    auto r = run_list({file("bad.idx")});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, printed("pageidx-list: " + file("bad.idx") + ": " +
                             c.reason + "\n"));
    EXPECT_EQ(r.exit_status, 1);
  }
}

TEST_F(Lister, ReportsAFileThatCannotBeRead) {
  std::filesystem::create_directory(file("folder"));
  struct {
    std::string name;
    std::string reason;
  } cases[] = {
      {file("absent.idx"), "No such file or directory"},
      {file("absent/t.idx"), "No such file or directory"},
#ifdef _WIN32
      // Windows opens no folder as a file.
      {file("folder"), "Permission denied"},
#else
      {file("folder"), "Is a directory"},
#endif
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run_list({c.name});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              printed("pageidx-list: " + c.name + ": " + c.reason + "\n"));
    EXPECT_EQ(r.exit_status, 1);
  }
}

// A text of three pages, with CR LF line ends.
const std::string three_pages = "Front matter\r\n"
                                "\x0cPage 1\r\nbody one\r\n"
                                "\x0cPage 2\r\nbody two\r\n"
                                "\x0cPage 3\r\nbody three\r\n";

// The offset of `line` in `text`, as a diagnostic shows it.
std::string at(const std::string &text, const std::string &line) {
  return std::to_string(text.find(line));
}

TEST_F(Lister, WithItsTextListsOnlyACurrentIndex) {
  const std::string &text = three_pages;
  std::string added = text + "\x0cPage 4\r\nbody four\r\n";
  std::string retitled = text;
  retitled.replace(text.find("Page 2"), 6, "Page II");
  std::string replaced = text;
  replaced.replace(text.find("body one"), 8, "body 1");
  replaced.replace(replaced.find("Page 2"), 6, "Other");
  struct {
    const char *name;
    std::string text_now;
    std::string reason; // empty: the index is current
  } cases[] = {
      {"unchanged", text, ""},
      // Only what the index records counts: the pages' bodies may change.
      {"bodies of the same length changed",
       "Front matter\r\n\x0cPage 1\r\nBODY ONE\r\n\x0cPage 2\r\nbody 2!!\r\n"
       "\x0cPage 3\r\nbody three\r\n",
       ""},
      {"a byte inserted before page 2",
       text.substr(0, text.find("body one")) + "x" +
           text.substr(text.find("body one")),
       "record 2: offset " + at(text, "Page 2") +
           ", but T.txt now has that page at " + at(" " + text, "Page 2")},
      {"a byte inserted before the first page", "x" + text,
       "record 1: offset " + at(text, "Page 1") +
           ", but T.txt now has that page at " + at(" " + text, "Page 1")},
      {"a page added", added,
       "record 4: the index has 3 pages, but T.txt now has 4"},
      {"a page taken away", text.substr(0, text.find("\x0cPage 3")),
       "record 3: the index has 3 pages, but T.txt now has 2"},
      {"a title changed", retitled,
       "record 2: title \"Page 2\", but T.txt now has \"Page II\" there"},
      {"another page in its place", replaced,
       "record 2: title \"Page 2\" at offset " + at(text, "Page 2") +
           ", but T.txt now has \"Other\" at " + at(replaced, "Other")},
      // Every page is where the index has it: the end record's offset, where
      // the scan stopped, is no part of what a reader may rely on.
      {"text added to the last page", text + "more\r\n", ""},
      {"line ends changed to LF",
       "Front matter\n\x0cPage 1\nbody one\n\x0cPage 2\nbody two\n"
       "\x0cPage 3\nbody three\n",
       "record 1: offset 15, but T.txt now has that page at 14"},
  };
  run_options in_dir;
  in_dir.working_dir = dir.path().string();
  write_file(file("T.txt"), text);
  ASSERT_EQ(run_pageidx({"T.txt", "t.idx"}, in_dir).exit_status, 0);
  std::string listing = run_list({"t.idx"}, in_dir).out;
  ASSERT_EQ(lines_of(listing).size(), 4u);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(file("T.txt"), c.text_now);
    auto r = run_list({"t.idx", "T.txt"}, in_dir);
    if (c.reason.empty()) {
      EXPECT_EQ(r.out, listing);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.exit_status, 0);
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, printed("pageidx-list: t.idx: " + c.reason +
                               "; run pageidx again\n"));
      EXPECT_EQ(r.exit_status, 1);
    }
    // And the index that pageidx then writes is current.
    ASSERT_EQ(run_pageidx({"T.txt", "now.idx"}, in_dir).exit_status, 0);
    EXPECT_EQ(run_list({"now.idx", "T.txt"}, in_dir).exit_status, 0);
  }
}

TEST_F(Lister, TakesAnotherWritersIndexWithZeroAtTheEnd) {
  // Other writers may put 0 in the end record's offset, as the format
  // allows: their index is as current as pageidx's own, for every command
  // that checks it against its text.
  write_file(file("t.txt"), three_pages);
  ASSERT_EQ(run_pageidx({file("t.txt"), file("own.idx")}).exit_status, 0);
  std::string index = read_file(file("own.idx"));
  ASSERT_NE(test::record_offset(index, index.size() - 28), 0u);
  index.replace(index.size() - 4, 4, "\0\0\0\0"s);
  write_file(file("t.idx"), index);
  auto listed = run_list({file("t.idx"), file("t.txt")});
  EXPECT_EQ(listed.out, run_list({file("own.idx"), file("t.txt")}).out);
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(listed.exit_status, 0);
  auto page = run_list({"--page", "3", file("t.idx"), file("t.txt")});
  EXPECT_EQ(page.out, "Page 3\r\nbody three\r\n");
  EXPECT_EQ(page.err, "");
  EXPECT_EQ(page.exit_status, 0);
}

TEST_F(Lister, WritesThePageItIsAskedFor) {
  // Bytes of every kind in the pages, and pages that end at a 0x1A byte or
  // at the end of the file rather than at a form feed.
  const std::string text = "Front\r\n"
                           "\x0cSeeds\r\nin tins\r\n"
                           "\x0cSeeds of winter\nnul \0, high \xFF\xC9,"
                           " lone \r and\n"s
                           "\x0c\x0c"
                           "2nd edition\r\nends at a form feed\r\n"
                           "\x0cWinter care\r\nends at 0x1A\x1a, and so"
                           " does the text\r\n\x0cnever indexed\r\n";
  write_file(file("t.txt"), text);
  ASSERT_EQ(run_pageidx({file("t.txt"), file("t.idx")}).exit_status, 0);
  // The page that starts at `line`, up to the next form feed or 0x1A.
  auto page = [&](const std::string &line) {
    std::size_t start = text.find(line);
    return text.substr(start, text.find_first_of("\x0c\x1a", start) - start);
  };
  struct {
    const char *which;
    std::string page;
  } cases[] = {
      // Page 0 is the text before the first form feed.
      {"0", "Front\r\n"},
      {"000", "Front\r\n"},
      {"1", page("Seeds\r\n")},
      {"002", page("Seeds of")},
      // A form feed right after a form feed: a page with no bytes.
      {"3", ""},
      {"4", page("2nd edition")},
      {"5", page("Winter care")},
      // A title that is WHICH itself wins over longer ones that begin
      // with it.
      {"Seeds", page("Seeds\r\n")},
      {"Seeds ", page("Seeds of")},
      {"Seeds of winter", page("Seeds of")},
      {"W", page("Winter care")},
      // Not all digits, so a title.
      {"2nd", page("2nd edition")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.which);
    auto r = run_list({"--page", c.which, file("t.idx"), file("t.txt")});
    // Byte for byte, on every system.
    EXPECT_EQ(r.out, c.page);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 0);
  }
}

TEST_F(Lister, WritesALastPageThatRunsPastTheIndexedBytes) {
  // The text an index covers is its first 128,000 bytes; the last page runs
  // on through the rest of the file.
  std::string body;
  for (int i = 0; body.size() < 200000; ++i)
    body += "line " + std::to_string(i) + " \xE9\t\r\n";
  std::string head = "Front\r\n\x0c"
                     "First\r\nshort\r\n\x0cLast page\r\n";
  std::string start = head + body.substr(0, 128000 - head.size());
  struct {
    const char *name;
    std::string text;
    std::string page; // from the last page's title line on
  } cases[] = {
      {"to the end of the file", head + body, "Last page\r\n" + body},
      {"to a 0x1A byte past the indexed bytes",
       head + body + "\x1a" + "after\r\n", "Last page\r\n" + body},
      {"to a form feed past the indexed bytes",
       head + body + "\x0cNot indexed\r\n", "Last page\r\n" + body},
      {"to a form feed just past the indexed bytes",
       start + "\x0cNot indexed\r\n", start.substr(start.find("Last page"))},
      {"within the indexed bytes, to a 0x1A byte", start + "\x1a" + body,
       start.substr(start.find("Last page"))},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(file("long.txt"), c.text);
    ASSERT_EQ(run_pageidx({file("long.txt"), file("long.idx")}).exit_status, 0);
    auto r = run_list({"--page", "2", file("long.idx"), file("long.txt")});
    EXPECT_EQ(r.out.size(), c.page.size());
    EXPECT_TRUE(r.out == c.page) << "the page differs from the text";
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 0);
    auto first =
        run_list({"--page", "First", file("long.idx"), file("long.txt")});
    EXPECT_EQ(first.out, "First\r\nshort\r\n");
  }
}

TEST_F(Lister, WritesNothingWithoutOnePageToWrite) {
  std::string text = three_pages + "\x0cPart two\r\n\x0cPart three\r\n";
  write_file(file("t.txt"), text);
  run_options in_dir;
  in_dir.working_dir = dir.path().string();
  ASSERT_EQ(run_pageidx({"t.txt", "t.idx"}, in_dir).exit_status, 0);
  write_file(file("old.txt"), "x" + text);
  struct {
    std::string which;
    std::string text_name;
    std::string reason;
  } cases[] = {
      {"Page", "t.txt",
       "more than one title begins with \"Page\": 1 \"Page 1\", 2 \"Page 2\", "
       "3 \"Page 3\""},
      {"Part t", "t.txt",
       "more than one title begins with \"Part t\": 4 \"Part two\", "
       "5 \"Part three\""},
      {"6", "t.txt", "no page 6; the index has 5 pages"},
      {"99999999999999999999999", "t.txt",
       "no page 99999999999999999999999; the index has 5 pages"},
      {"Page 1 and more", "t.txt",
       "no page's title begins with \"Page 1 and more\""},
      {"page", "t.txt", "no page's title begins with \"page\""},
      {"\x1b[2J", "t.txt", "no page's title begins with \"\\x1B[2J\""},
      {"1", "old.txt",
       "record 1: offset " + at(text, "Page 1") +
           ", but old.txt now has that page at " + at("x" + text, "Page 1") +
           "; run pageidx again"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.which);
    auto r = run_list({"--page", c.which, "t.idx", c.text_name}, in_dir);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, printed("pageidx-list: t.idx: " + c.reason + "\n"));
    EXPECT_EQ(r.exit_status, 1);
  }
}

TEST_F(Lister, ReportsATextThatCannotBeRead) {
  write_file(file("t.txt"), three_pages);
  ASSERT_EQ(run_pageidx({file("t.txt"), file("t.idx")}).exit_status, 0);
  write_file(file("bad.idx"), record("One", 1));
  std::filesystem::create_directory(file("folder"));
  struct {
    std::string index;
    std::string text;
    std::string diagnostic;
  } cases[] = {
      {file("t.idx"), file("absent.txt"),
       file("absent.txt") + ": No such file or directory"},
      {file("t.idx"), file("absent/t.txt"),
       file("absent/t.txt") + ": No such file or directory"},
#ifdef _WIN32
      {file("t.idx"), file("folder"), file("folder") + ": Permission denied"},
#else
      {file("t.idx"), file("folder"), file("folder") + ": Is a directory"},
#endif
      // The index is read and checked first.
      {file("absent.idx"), file("absent.txt"),
       file("absent.idx") + ": No such file or directory"},
      {file("bad.idx"), file("absent.txt"),
       file("bad.idx") +
           ": the file ends after record 1 with no \"/end/\" record"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.diagnostic);
    for (const auto &args :
         {std::vector<std::string>{c.index, c.text},
          std::vector<std::string>{"--page", "1", c.index, c.text}}) {
      auto r = run_list(args);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, printed("pageidx-list: " + c.diagnostic + "\n"));
      EXPECT_EQ(r.exit_status, 1);
    }
  }
}

TEST_F(Lister, AgreesWithPageidxOnAPageTitledEnd) {
  // The index keeps its format, so every reader stops at that page's
  // record: pageidx says so as it writes it, pageidx-list as it reads it.
  struct {
    const char *name;
    std::string text;
    int page;           // the page titled "/end/"
    int records_after;  // the records after its own
    std::string listed; // the pages before it
  } cases[] = {
      {"the first page", "front\x0c/end/\nbody\x0cSecond page\n", 1, 2, ""},
      {"a page in the middle",
       "front\x0cOne\r\n\x0c/end/\r\nbody\x0cThree\r\n\x0c\x0c", 2, 4,
       " 1      6 0x00006 One\n"},
      {"the last page", "\x0cOne\n\x0cTwo\n\x0c/end/", 3, 1,
       " 1      1 0x00001 One\n 2      6 0x00006 Two\n"},
  };
  run_options in_dir;
  in_dir.working_dir = dir.path().string();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(file("e.txt"), c.text);
    auto written = run_pageidx({"e.txt", "e.idx"}, in_dir);
    EXPECT_EQ(written.out,
              printed(test::indexing("e.txt") + test::complete("e.idx")));
    EXPECT_EQ(written.err, printed("pageidx: warning: e.txt: page " +
                                   std::to_string(c.page) +
                                   " is titled \"/end/\": readers of e.idx "
                                   "stop there\n"));
    EXPECT_EQ(written.exit_status, 0);
    std::string index = read_file(file("e.idx"));
    EXPECT_EQ(
        index.substr(28 * (c.page - 1), 28),
        record("/end/", static_cast<std::uint32_t>(c.text.find("/end/"))));
    EXPECT_EQ(index.size(), 28u * (c.page + c.records_after));

    std::size_t entries = c.page - 1;
    std::string listing = c.listed + std::to_string(entries) +
                          (entries == 1 ? " entry\n" : " entries\n");
    std::string warning = printed(
        "pageidx-list: warning: e.idx: record " + std::to_string(c.page) +
        " is a page titled \"/end/\", where readers stop; " +
        std::to_string(c.records_after) +
        (c.records_after == 1 ? " record follows" : " records follow") +
        " it\n");
    for (const auto &args : {std::vector<std::string>{"e.idx"},
                             std::vector<std::string>{"e.idx", "e.txt"}}) {
      auto r = run_list(args, in_dir);
      EXPECT_EQ(r.out, printed(listing));
      EXPECT_EQ(r.err, warning);
      EXPECT_EQ(r.exit_status, 0);
    }
    auto r =
        run_list({"--page", std::to_string(c.page), "e.idx", "e.txt"}, in_dir);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              warning + printed("pageidx-list: e.idx: no page " +
                                std::to_string(c.page) + "; the index has " +
                                std::to_string(entries) +
                                (entries == 1 ? " page\n" : " pages\n")));
    EXPECT_EQ(r.exit_status, 1);
  }
  // Pages added after the page titled "/end/" are counted as the listing
  // counts, with the records no reader sees apart.
  write_file(file("e.txt"), cases[2].text + "\n\x0c"
                                            "Four\n");
  auto added = run_list({"e.idx", "e.txt"}, in_dir);
  EXPECT_EQ(
      added.err,
      printed("pageidx-list: e.idx: record 4: the index has 2 pages and 1 "
              "record that readers do not see, but e.txt now has 2 and "
              "2; run pageidx again\n"));
  EXPECT_EQ(added.exit_status, 1);

  // A stale index is reported alone: nothing is listed, so nothing is
  // hidden either.
  write_file(file("e.txt"), "x" + cases[2].text);
  auto stale = run_list({"e.idx", "e.txt"}, in_dir);
  EXPECT_EQ(stale.out, "");
  EXPECT_EQ(stale.err,
            printed("pageidx-list: e.idx: record 1: offset 1, but e.txt now "
                    "has that page at 2; run pageidx again\n"));
  EXPECT_EQ(stale.exit_status, 1);

  // A title that only begins with "/end/" is a title like any other.
  write_file(file("e.txt"), "\x0c/end/ of part one\n");
  auto r = run_pageidx({"e.txt", "e.idx"}, in_dir);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(run_list({"e.idx", "e.txt"}, in_dir).out,
            printed(" 1      1 0x00001 /end/ of part one\n1 entry\n"));
}

#ifndef _WIN32
TEST_F(Lister, ReadsAnIndexFromAPipe) {
  // Through /dev/stdin: the file is read to its end, not by its size.
  write_file(file("t.idx"), record("One", 1) + record("/end/", 4));
  auto r = run("/bin/sh", {"-c", "cat \"$0\" | " PAGEIDX_LIST_EXE " /dev/stdin",
                           file("t.idx")});
  EXPECT_EQ(r.out, " 1      1 0x00001 One\n1 entry\n");
  EXPECT_EQ(r.exit_status, 0) << r.err;

  // A page of a text that comes through a pipe: the text is read once.
  write_file(file("t.txt"), three_pages);
  ASSERT_EQ(run_pageidx({file("t.txt"), file("t.idx")}).exit_status, 0);
  auto page = run("/bin/sh", {"-c",
                              "cat \"$0\" | " PAGEIDX_LIST_EXE
                              " --page 'Page 2' \"$1\" /dev/stdin",
                              file("t.txt"), file("t.idx")});
  EXPECT_EQ(page.out, "Page 2\r\nbody two\r\n");
  EXPECT_EQ(page.exit_status, 0) << page.err;
}

// A text longer than an index covers, whose last page runs on from within
// the indexed bytes to the end of the file.
std::string long_last_page() {
  std::string text = "Front\r\n\x0c"
                     "First\r\nshort\r\n\x0cLast page\r\n";
  for (int i = 0; text.size() < 290000; ++i)
    text += "line " + std::to_string(i) + " \xE9\r\n";
  return text;
}

TEST_F(Lister, WritesThePageOfATextThatCanBeReadOnlyOnce) {
  // Each source hands over the text once, front to back: the page must hold
  // the bytes the file holds, past the indexed ones too, and a writer that
  // is left with bytes nobody reads dies of SIGPIPE rather than hang a run.
  const std::string text = long_last_page();
  write_file(file("t.txt"), text);
  ASSERT_EQ(run_pageidx({file("t.txt"), file("t.idx")}).exit_status, 0);
  struct {
    const char *name;
    const char *command; // $1 the text, $2 the index, $3 a free name
  } sources[] = {
      {"a pipe", "cat \"$1\" | " PAGEIDX_LIST_EXE " --page \"$4\" \"$2\" "
                 "/dev/stdin"},
      {"a process substitution",
       PAGEIDX_LIST_EXE " --page \"$4\" \"$2\" <(cat \"$1\")"},
      {"a FIFO", "mkfifo \"$3\" && { cat \"$1\" > \"$3\" & "
                 "} && " PAGEIDX_LIST_EXE " --page \"$4\" \"$2\" \"$3\""},
  };
  struct {
    const char *which;
    std::string page;
  } pages[] = {
      {"2", text.substr(text.find("Last page"))},
      {"First", "First\r\nshort\r\n"},
  };
  for (const auto &source : sources)
    for (const auto &page : pages) {
      SCOPED_TRACE(std::string(source.name) + ", page " + page.which);
      std::filesystem::remove(file("fifo"));
      auto r = run("/bin/bash", {"-c", source.command, "bash", file("t.txt"),
                                 file("t.idx"), file("fifo"), page.which});
      EXPECT_EQ(r.out.size(), page.page.size());
      EXPECT_TRUE(r.out == page.page) << "the page differs from the file's";
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.exit_status, 0);
    }
}

TEST_F(Lister, ListsAWholeIndexOfATextThatCanBeReadOnlyOnceByItsTitles) {
  // A whole index's names come from the text read again; a pipe or a FIFO
  // gives its bytes once, to the check, and the listing then shows the
  // stored titles, the blank ones as nothing, rather than fail or wait.
  std::string text = "Front\n";
  std::string listing;
  for (int page = 1; text.size() < 200000; ++page) {
    text += "\f\n";
    listing += end_to_end::listing_line(
        static_cast<std::size_t>(page),
        static_cast<std::uint32_t>(text.size() - 1), "");
    text += "Release " + std::to_string(page) + "\n" + std::string(3000, 'x') +
            "\n";
  }
  write_file(file("t.txt"), text);
  ASSERT_EQ(run_pageidx({"--whole", file("t.txt"), file("t.idx")}).exit_status,
            0);
  std::size_t pages = std::count(text.begin(), text.end(), '\f');
  listing += std::to_string(pages) + " entries\n";
  for (const char *command :
       {"cat \"$1\" | " PAGEIDX_LIST_EXE " \"$2\" /dev/stdin",
        "mkfifo \"$3\" && { cat \"$1\" > \"$3\" & } && " PAGEIDX_LIST_EXE
        " \"$2\" \"$3\""}) {
    SCOPED_TRACE(command);
    std::filesystem::remove(file("fifo"));
    auto r = run("/bin/bash", {"-c", command, "bash", file("t.txt"),
                               file("t.idx"), file("fifo")});
    EXPECT_EQ(r.out, listing);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 0);
  }
  // From the file itself, the pages go by their first lines.
  auto named = run_list({file("t.idx"), file("t.txt")});
  EXPECT_NE(named.out.find(" ~ Release 1\n"), std::string::npos);
  EXPECT_NE(named.out.find(" ~ Release " + std::to_string(pages) + "\n"),
            std::string::npos);
  EXPECT_EQ(named.exit_status, 0) << named.err;
}

TEST_F(Lister, RefusesToWriteAPageOntoItsOwnFiles) {
  write_file(file("t.txt"), three_pages);
  ASSERT_EQ(run_pageidx({file("t.txt"), file("t.idx")}).exit_status, 0);
  const std::string index = read_file(file("t.idx"));
  std::filesystem::create_hard_link(file("t.txt"), file("hard.txt"));
  std::filesystem::create_symlink(file("t.idx"), file("soft.idx"));
  struct {
    const char *name;
    std::string output; // what standard output is appended to
    std::string named;  // the name the diagnostic gives
  } cases[] = {
      {"the text", file("t.txt"), file("t.txt")},
      {"the index", file("t.idx"), file("t.idx")},
      {"a hard link to the text", file("hard.txt"), file("t.txt")},
      {"a symbolic link to the index", file("soft.idx"), file("t.idx")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run("/bin/sh", {"-c",
                             PAGEIDX_LIST_EXE " --page 2 \"$1\" "
                                              "\"$2\" >> \"$3\"",
                             "sh", file("t.idx"), file("t.txt"), c.output});
    EXPECT_EQ(r.err, "pageidx-list: " + c.named +
                         ": is the same file as standard output\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(read_file(file("t.txt")), three_pages);
    EXPECT_EQ(read_file(file("t.idx")), index);
  }
  // Another file, or a sink that keeps nothing, takes the page.
  for (const std::string &output : {file("page.txt"), "/dev/null"s}) {
    SCOPED_TRACE(output);
    auto r = run("/bin/sh", {"-c",
                             PAGEIDX_LIST_EXE " --page 2 \"$1\" "
                                              "\"$2\" >> \"$3\"",
                             "sh", file("t.idx"), file("t.txt"), output});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 0);
  }
  EXPECT_EQ(read_file(file("page.txt")), "Page 2\r\nbody two\r\n");
}
// The commands that write to standard output, each with the inputs it reads:
// $1 and $2 an index and its text, $3 and $4 a second pair.
struct writing_command {
  const char *name;
  const char *args;
  std::vector<int> inputs; // which of $1 to $4 it reads
};
const writing_command writing_commands[] = {
    {"the listing", "\"$1\"", {1}},
    {"the listing with its text", "\"$1\" \"$2\"", {1, 2}},
    {"--page", "--page 2 \"$1\" \"$2\"", {1, 2}},
    {"--tags", "--tags \"$1\" \"$2\" \"$3\" \"$4\"", {1, 2, 3, 4}},
    {"--etags", "--etags \"$1\" \"$2\" \"$3\" \"$4\"", {1, 2, 3, 4}},
};

TEST_F(Lister, EveryCommandRefusesToWriteOntoItsOwnInputs) {
  // Standard output appended to, or opened read-write over, any file the
  // command reads: refused before a byte is written, every file as it was.
  write_file(file("t.txt"), three_pages);
  write_file(file("u.txt"), "\x0cOther\r\n");
  for (const char *text : {"t", "u"})
    ASSERT_EQ(
        run_pageidx({file(text + ".txt"s), file(text + ".idx"s)}).exit_status,
        0);
  const std::string files[] = {file("t.idx"), file("t.txt"), file("u.idx"),
                               file("u.txt")};
  std::vector<std::string> bytes;
  for (const std::string &name : files)
    bytes.push_back(read_file(name));
  for (const auto &command : writing_commands)
    for (const char *redirection : {">>", "1<>"})
      for (int input : command.inputs) {
        const std::string &target = files[input - 1];
        SCOPED_TRACE(std::string(command.name) + " " + redirection + " " +
                     target);
        auto r = run("/bin/sh", {"-c",
                                 std::string("exec " PAGEIDX_LIST_EXE " ") +
                                     command.args + " " + redirection + " \"$" +
                                     std::to_string(input) + "\"",
                                 "sh", files[0], files[1], files[2], files[3]});
        EXPECT_EQ(r.err, "pageidx-list: " + target +
                             ": is the same file as standard output\n");
        EXPECT_EQ(r.exit_status, 1);
        for (std::size_t i = 0; i < bytes.size(); ++i)
          EXPECT_EQ(read_file(files[i]), bytes[i]) << files[i];
      }
  // Any other file takes what each command writes.
  for (const auto &command : writing_commands) {
    SCOPED_TRACE(command.name);
    std::filesystem::remove(file("out"));
    auto r = run("/bin/sh",
                 {"-c",
                  std::string("exec " PAGEIDX_LIST_EXE " ") + command.args +
                      " >> \"$5\"",
                  "sh", files[0], files[1], files[2], files[3], file("out")});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(read_file(file("out")), "");
  }
}

TEST_F(Lister, ReadsATextNoFurtherThanItsSizeWhenOpened) {
  // Standard output appended to the text by a path that is another file to
  // every check, a FUSE mirror: the last page, which runs past the indexed
  // bytes, is read from the text as it was opened, and is added once,
  // rather than read back and written again until the file-size limit.
  if (!std::filesystem::exists(BINDFS_COMMAND))
    GTEST_SKIP() << "bindfs is missing (Debian: bindfs)";
  const std::string text = long_last_page();
  const std::string page = text.substr(text.find("Last page"));
  test::temp_dir mirror_dir;
  const std::string mirror = mirror_dir.path().string();
  test::fuse_mirror mounted(dir.path().string(), mirror);
  ASSERT_TRUE(mounted.mounted());
  struct {
    const char *name;
    std::string read, appended; // the text as read, and as appended to
  } cases[] = {
      {"the text read through the mirror", mirror + "/t.txt", file("t.txt")},
      {"standard output through the mirror", file("t.txt"), mirror + "/t.txt"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(file("t.txt"), text);
    ASSERT_EQ(run_pageidx({file("t.txt"), file("t.idx")}).exit_status, 0);
    run_options limited;
    limited.file_size_limit = 4 * 1024 * 1024;
    auto r =
        run("/bin/sh",
            {"-c", "exec " PAGEIDX_LIST_EXE " --page 2 \"$1\" \"$2\" >> \"$3\"",
             "sh", file("t.idx"), c.read, c.appended},
            limited);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 0);
    std::string now = read_file(file("t.txt"));
    EXPECT_EQ(now.size(), text.size() + page.size());
    EXPECT_TRUE(now == text + page) << "the page is not added once, whole";
  }
}
#else
TEST_F(Lister, RefusesToWriteAPageOntoItsOwnFiles) {
  // Windows has no shell here to append with; the runner's standard output
  // file is emptied as it opens, and the other file must stay as it is.
  write_file(file("t.txt"), three_pages);
  ASSERT_EQ(run_pageidx({file("t.txt"), file("t.idx")}).exit_status, 0);
  const std::string index = read_file(file("t.idx"));
  struct {
    std::string output;
    std::string kept;
    std::string kept_bytes;
  } cases[] = {
      {file("t.txt"), file("t.idx"), index},
      {file("t.idx"), file("t.txt"), three_pages},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.output);
    write_file(file("t.txt"), three_pages);
    write_file(file("t.idx"), index);
    run_options to_file;
    to_file.stdout_path = c.output;
    auto r = run_list({"--page", "2", file("t.idx"), file("t.txt")}, to_file);
    EXPECT_EQ(r.err, printed("pageidx-list: " + c.output +
                             ": is the same file as standard output\n"));
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(read_file(c.output), "");
    EXPECT_EQ(read_file(c.kept), c.kept_bytes);
  }
}

TEST_F(Lister, EveryCommandRefusesToWriteOntoItsOwnInputs) {
  // Each command with its standard output on each file it reads, as the
  // runner opens it (emptied): nothing is written there, and the other
  // files stay as they were.
  write_file(file("t.txt"), three_pages);
  write_file(file("u.txt"), "\x0cOther\r\n");
  for (const char *text : {"t", "u"})
    ASSERT_EQ(
        run_pageidx({file(text + ".txt"s), file(text + ".idx"s)}).exit_status,
        0);
  const std::vector<std::string> files = {file("t.idx"), file("t.txt"),
                                          file("u.idx"), file("u.txt")};
  std::vector<std::string> bytes;
  for (const std::string &name : files)
    bytes.push_back(read_file(name));
  const std::vector<std::vector<std::string>> commands = {
      {files[0]},
      {files[0], files[1]},
      {"--page", "2", files[0], files[1]},
      {"--tags", files[0], files[1], files[2], files[3]},
      {"--etags", files[0], files[1], files[2], files[3]},
  };
  for (const auto &command : commands)
    for (const std::string &target : files) {
      if (std::find(command.begin(), command.end(), target) == command.end())
        continue;
      SCOPED_TRACE(command[0] + " > " + target);
      for (std::size_t i = 0; i < files.size(); ++i)
        write_file(files[i], bytes[i]);
      run_options to_file;
      to_file.stdout_path = target;
      auto r = run_list(command, to_file);
      EXPECT_EQ(r.err, printed("pageidx-list: " + target +
                               ": is the same file as standard output\n"));
      EXPECT_EQ(r.exit_status, 1);
      for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(read_file(files[i]), files[i] == target ? "" : bytes[i])
            << files[i];
    }
}
#endif

TEST_F(Lister, TakesAWhichLongerThanATitle) {
  // The index keeps a title's first 23 bytes; a title line typed whole
  // names the page whose title they are.
  const std::string text = "\x0cHow to plant the seeds of winter\r\nA\r\n"
                           "\x0cHow to plant\r\nB\r\n";
  write_file(file("t.txt"), text);
  ASSERT_EQ(run_pageidx({file("t.txt"), file("t.idx")}).exit_status, 0);
  struct {
    const char *which;
    std::string out;
    std::string err;
  } cases[] = {
      {"How to plant the seeds of winter",
       "How to plant the seeds of winter\r\nA\r\n", ""},
      {"How to plant the seeds ", "How to plant the seeds of winter\r\nA\r\n",
       ""},
      {"How to plant", "How to plant\r\nB\r\n", ""},
      {"How to plant the seedlings", "",
       "pageidx-list: " + file("t.idx") +
           ": no page's title begins with \"How to plant the seedlings\"\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.which);
    auto r = run_list({"--page", c.which, file("t.idx"), file("t.txt")});
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, printed(c.err));
    EXPECT_EQ(r.exit_status, c.err.empty() ? 0 : 1);
  }
}

// Most pages put their form feed on a line of its own, so their stored
// title is empty: with its text, each such page is named by its first line
// that is not blank, in the listing after "~ " and for --page.
TEST_F(Lister, NamesAPageWithABlankTitleByItsFirstLine) {
  const std::string long_line = std::string(99, 'l') + "\xC3\xA9" + "tail";
  const std::string text =
      "\xEF\xBB\xBF  NEWS of frob\r\n\r\n"
      "\x0c\r\n\r\n \t \r\n  Release 2.0, the big one  \r\n"
      "body\r\n"
      "\x0c   \r\nRelease 1.9\r\n"
      "\x0c\r\n\r\n"
      "\x0c\r\n\x1b[2J escape \xC9\r\n"
      "\x0cRelease 1.0\r\n"
      "\x0c\n" +
      long_line + "\n";
  write_file(file("t.txt"), text);
  ASSERT_EQ(run_pageidx({file("t.txt"), file("t.idx")}).exit_status, 0);
  auto listed = run_list({file("t.idx"), file("t.txt")});
  EXPECT_EQ(listed.out, printed(" 1     22 0x00016 ~ Release 2.0, the big one\n"
                                " 2     68 0x00044 ~ Release 1.9\n"
                                // A page of blanks alone has no name.
                                " 3     87 0x00057\n"
                                " 4     92 0x0005C ~ [2J escape \\xC9\n"
                                " 5    110 0x0006E Release 1.0\n"
                                // Cut at 100 bytes, before the character they
                                // would break.
                                " 6    124 0x0007C ~ " +
                                std::string(99, 'l') +
                                "\n"
                                "6 entries\n"));
  EXPECT_EQ(listed.exit_status, 0) << listed.err;
  // Without the text, the index alone has no names to show.
  EXPECT_EQ(lines_of(run_list({file("t.idx")}).out)[0], " 1     22 0x00016");

  auto page = [&](const std::string &line) {
    std::size_t start = text.rfind('\x0c', text.find(line)) + 1;
    return text.substr(start, text.find('\x0c', start) - start);
  };
  struct {
    std::string which;
    std::string out;
  } cases[] = {
      {"Release 2.0, the big one", page("Release 2.0")},
      {"Release 2", page("Release 2.0")},
      {"Release 1.9", page("Release 1.9")},
      // A stored title that is the name wins over longer ones.
      {"Release 1", ""},
      {"Release 1.0", page("Release 1.0")},
      // Control bytes are blanks: the name starts after the ESC.
      {"[2J escape", page("escape")},
      // The text before the first form feed is page 0, named too; its
      // byte-order mark is no part of its name.
      {"NEWS of frob", text.substr(0, text.find('\x0c'))},
      {"0", text.substr(0, text.find('\x0c'))},
      {long_line, page("tail")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.which);
    auto r = run_list({"--page", c.which, file("t.idx"), file("t.txt")});
    if (c.out.empty()) {
      EXPECT_EQ(r.err,
                printed("pageidx-list: " + file("t.idx") +
                        ": more than one title begins with \"" + c.which +
                        "\": 2 "
                        "\"Release 1.9\", 5 \"Release 1.0\"\n"));
      EXPECT_EQ(r.exit_status, 1);
      continue;
    }
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 0);
  }
}

// Page 0 is the text before the first form feed, byte for byte; a text with
// no form feed is all page 0.
TEST_F(Lister, WritesPageZero) {
  std::string big = std::string(130000, 'z') + "\x0cLate\r\n";
  struct {
    const char *why;
    std::string text;
    std::string page;
  } cases[] = {
      {"a front", "Front\r\nmatter\0 \xFF\r\n\x0cOne\r\n"s,
       "Front\r\nmatter\0 \xFF\r\n"s},
      {"no front", "\x0cOne\r\n", ""},
      {"no form feed", "all of it\r\nhere\r\n", "all of it\r\nhere\r\n"},
      {"no form feed before a 0x1A byte", "text\x1a\x0cX\r\n", "text"},
      {"no form feed in the indexed bytes", big, big.substr(0, 130000)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.why);
    write_file(file("t.txt"), c.text);
    ASSERT_EQ(run_pageidx({file("t.txt"), file("t.idx")}).exit_status, 0);
    auto r = run_list({"--page", "0", file("t.idx"), file("t.txt")});
    EXPECT_EQ(r.out.size(), c.page.size());
    EXPECT_TRUE(r.out == c.page) << "the page differs from the text";
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 0);
  }
}

TEST_F(Lister, UsageAndAFullStandardOutput) {
  struct {
    std::vector<std::string> args;
    std::string diagnostic; // the line before the usage, if any
  } cases[] = {
      {{}, ""},
      // --page needs both names with it.
      {{"--page", "1", "t.idx"}, ""},
      {{"t.idx", "--page=1"}, ""},
      // An empty WHICH would begin every title.
      {{"--page", "", "t.idx", "t.txt"},
       "pageidx-list: --page: WHICH is empty"},
      // With "pageidx-list *.idx", the second index would be taken for the
      // text and the first one called stale.
      {{"a.idx", "b.idx", "c.idx"}, "pageidx-list: an extra argument: c.idx"},
      {{"--page", "1", "t.idx", "t.txt", "u.txt", "--", "--help"},
       "pageidx-list: extra arguments: u.txt --help"},
      // --tags and --etags take pairs of names.
      {{"--tags"}, ""},
      {{"--etags", "a.idx", "a.txt", "b.idx"}, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.size());
    auto usage = run_list(c.args);
    EXPECT_EQ(usage.out, "");
    EXPECT_EQ(usage.err,
              printed((c.diagnostic.empty() ? "" : c.diagnostic + "\n") +
                      list_usage));
    EXPECT_EQ(usage.exit_status, 2);
  }

  write_file(file("t.idx"), record("One", 1) + record("/end/", 4));
  run_options full;
  full.stdout_path = host_file("/dev/full");
  auto r = run_list({file("t.idx")}, full);
  EXPECT_EQ(r.err, printed("pageidx-list: standard output: " +
                           test::full_device_reason + "\n"));
  EXPECT_EQ(r.exit_status, 1);

  // A page goes out raw, and a failure to write it is reported the same.
  write_file(file("t.txt"), "\x0cOne");
  auto page = run_list({"--page", "1", file("t.idx"), file("t.txt")}, full);
  EXPECT_EQ(page.err, printed("pageidx-list: standard output: " +
                              test::full_device_reason + "\n"));
  EXPECT_EQ(page.exit_status, 1);
}

#ifndef _WIN32
TEST_F(Lister, ReportsAClosedStandardOutputOnce) {
  // Each command that writes to standard output, with it closed by the
  // shell: one diagnostic for the one fault, whether the bytes were a
  // listing, a page or a tags file.
  write_file(file("t.txt"), three_pages);
  ASSERT_EQ(run_pageidx({file("t.txt"), file("t.idx")}).exit_status, 0);
  const std::vector<std::vector<std::string>> commands = {
      {file("t.idx")},
      {file("t.idx"), file("t.txt")},
      {"--page", "2", file("t.idx"), file("t.txt")},
      {"--tags", file("t.idx"), file("t.txt")},
      {"--etags", file("t.idx"), file("t.txt")},
  };
  for (const auto &command : commands) {
    SCOPED_TRACE(command[0]);
    std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" >&-",
                                     PAGEIDX_LIST_EXE};
    args.insert(args.end(), command.begin(), command.end());
    auto r = run("/bin/sh", args);
    EXPECT_EQ(r.err, "pageidx-list: standard output: Bad file descriptor\n");
    EXPECT_EQ(r.exit_status, 1);
  }
}
#endif

TEST_F(Lister, HelpAndVersion) {
  auto help = run_list({"--help"});
  EXPECT_EQ(help.out.rfind(printed(list_usage), 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.exit_status, 0);
  auto version = run_list({"--version"});
  EXPECT_EQ(version.out, printed("pageidx-list " PAGEIDX_VERSION "\n"));
  EXPECT_EQ(version.exit_status, 0);
  // Written as a path, a file of that name is an index like any other.
  write_file(file("--help"), record("/end/", 0));
  run_options in_dir;
  in_dir.working_dir = dir.path().string();
  EXPECT_EQ(run_list({"./--help"}, in_dir).out, printed("0 entries\n"));
}

#ifndef _WIN32
// A terminal gives only what is typed at it: named as the index it is
// refused at once, for every command, and no key is waited for (the runner
// fails a child that waits quietly). (On Windows the console as the index
// is judged the same by its handle; a run with no console, as under the
// test runner, cannot open CON at all, and says the system's reason.)
TEST_F(Lister, ATerminalIsNoIndex) {
  write_file(file("t.txt"), "\x0cOne");
  const std::string terminal = "/dev/tty";
  run_options on_terminal;
  on_terminal.terminal = true;
  on_terminal.stdout_to_pipe = true;
  const std::vector<std::vector<std::string>> commands = {
      {terminal},
      {terminal, file("t.txt")},
      {"--page", "1", terminal, file("t.txt")},
  };
  for (const std::vector<std::string> &args : commands) {
    SCOPED_TRACE(args.size());
    auto r = run_list(args, on_terminal);
    EXPECT_EQ(r.err, "pageidx-list: " + terminal + ": is a terminal\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_status, 1);
  }
}
#endif

} // namespace
} // namespace pageidx
