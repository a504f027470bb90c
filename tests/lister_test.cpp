// The built pageidx-list, run as a process on indexes that pageidx wrote for
// real texts and on damaged files; and its --help and --version.

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

#include "tests/support.h"

namespace pageidx {
namespace {

using test::record;

using namespace std::string_literals;
using test::host_file;
using test::printed;
using test::read_file;
using test::run;
using test::run_options;
using test::run_pageidx;
using test::run_result;
using test::temp_dir;
using test::write_file;

run_result run_list(const std::vector<std::string> &args,
                    const run_options &options = {}) {
  return run(PAGEIDX_LIST_EXE, args, options);
}

// Undoes the escapes of a shown title: "\\" and "\xHH".
std::string unescape(const std::string &shown) {
  std::string bytes;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] != '\\') {
      bytes += shown[i];
    } else if (shown[i + 1] == '\\') {
      bytes += '\\';
      i += 1;
    } else {
      EXPECT_EQ(shown[i + 1], 'x') << shown;
      bytes +=
          static_cast<char>(std::stoi(shown.substr(i + 2, 2), nullptr, 16));
      i += 3;
    }
  }
  return bytes;
}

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

class Lister : public test::in_temp_dir {};

TEST_F(Lister, ListsAnIndex) {
  write_file(file("t.idx"), record("Chapter one", 8) + record("", 70000) +
                                record("C:\\ \x1b[2J\xC9", 128000) +
                                record("/end/", 128000));
  auto r = run_list({file("t.idx")});
  EXPECT_EQ(r.out, printed(" 1      8 0x00008 Chapter one\n"
                           " 2  70000 0x11170\n"
                           " 3 128000 0x1F400 C:\\\\ \\x1B[2J\\xC9\n"
                           "3 entries\n"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);

  write_file(file("one.idx"), record("Only", 1) + record("/end/", 5));
  EXPECT_EQ(run_list({file("one.idx")}).out,
            printed(" 1      1 0x00001 Only\n1 entry\n"));
  write_file(file("none.idx"), record("/end/", 0));
  EXPECT_EQ(run_list({file("none.idx")}).out, printed("0 entries\n"));
}

// Texts to index, then list: each entry must show the title and offset that
// stand in the text.
std::string many_pages() {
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
      {"70 pages past 64 KiB", many_pages()},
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
                                  "(?: ([ -~]*))?");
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
      std::string title = unescape(m[4]);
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
      {"an offset past the text", record("One", 200000) + record("/end/", 0),
       "record 1: offset 200000 is not within the 128000 bytes of text an "
       "index covers"},
      {"more than 60 entries", sixty_one + record("/end/", 61),
       "record 61: more than 60 entries before the \"/end/\" record"},
      {"bytes after the end record", sound + "\r\n",
       "record 3: bytes follow the \"/end/\" record"},
      {"a page titled /end/ in the middle",
       record("One", 1) + record("/end/", 9) + record("Two", 20) +
           record("/end/", 30),
       "record 2: bytes follow the \"/end/\" record"},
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

#ifndef _WIN32
TEST_F(Lister, ReadsAnIndexFromAPipe) {
  // Through /dev/stdin: the file is read to its end, not by its size.
  write_file(file("t.idx"), record("One", 1) + record("/end/", 4));
  auto r = run("/bin/sh", {"-c", "cat \"$0\" | " PAGEIDX_LIST_EXE " /dev/stdin",
                           file("t.idx")});
  EXPECT_EQ(r.out, " 1      1 0x00001 One\n1 entry\n");
  EXPECT_EQ(r.exit_status, 0) << r.err;
}
#endif

TEST_F(Lister, UsageAndAFullStandardOutput) {
  auto usage = run_list({});
  EXPECT_EQ(usage.out, "");
  EXPECT_EQ(usage.err, printed("usage: pageidx-list INDEX\n"));
  EXPECT_EQ(usage.exit_status, 2);

  write_file(file("t.idx"), record("One", 1) + record("/end/", 4));
  run_options full;
  full.stdout_path = host_file("/dev/full");
  auto r = run_list({file("t.idx")}, full);
  EXPECT_EQ(r.err, printed("pageidx-list: standard output: " +
                           test::full_device_reason + "\n"));
  EXPECT_EQ(r.exit_status, 1);
}

TEST_F(Lister, HelpAndVersion) {
  auto help = run_list({"--help"});
  EXPECT_EQ(help.out.rfind(printed("usage: pageidx-list INDEX\n"), 0), 0u)
      << help.out;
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

} // namespace
} // namespace pageidx
