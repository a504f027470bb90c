// The built pageidx, run as a process, on what the DOS suite cannot give it:
// host files, the bundled example, blanks inside an argument, option names
// as file names. The cases that every system runs are in
// end_to_end_cases.h.

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support.h"

namespace pageidx {
namespace {

using test::chapter_index;
using test::chapter_text;
using test::complete;
using test::forced_abort;
using test::host_file;
using test::indexing;
using test::printed;
using test::read_file;
using test::record;
using test::run_options;
using test::run_pageidx;
using test::usage;
using test::write_file;

class Pageidx : public test::in_temp_dir {};

TEST_F(Pageidx, ReplacesAnExistingIndexAndIgnoresFurtherArgumentsAloud) {
  write_file(file("t.txt"), chapter_text);
  write_file(file("third"), "keep");
  const std::string third = file("third");
  struct {
    const char *name;
    std::vector<std::string> extra;
    std::string warning;
  } cases[] = {
      {"one more", {third}, "ignoring an extra argument: " + third},
      {"one shown escaped",
       {"\x1b[2J", third},
       "ignoring extra arguments: \\x1B[2J " + third},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A longer old index, replaced whole.
    write_file(file("t.idx"),
               end_to_end::first_sixty_index(end_to_end::many_pages(60)));
    std::vector<std::string> args = {file("t.txt"), file("t.idx")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = run_pageidx(args);
    EXPECT_EQ(r.out,
              printed(indexing(file("t.txt")) + complete(file("t.idx"))));
    EXPECT_EQ(r.err, printed("pageidx: warning: " + c.warning + "\n"));
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(read_file(file("t.idx")), chapter_index);
    EXPECT_EQ(read_file(file("third")), "keep");
  }

  // The warning comes whatever the run then does.
  auto r = run_pageidx({file("absent.txt"), file("t.idx"), third});
  EXPECT_EQ(r.out, printed(indexing(file("absent.txt")) + forced_abort));
  EXPECT_EQ(r.err, printed("pageidx: warning: ignoring an extra argument: " +
                           third + "\npageidx: " + file("absent.txt") +
                           ": No such file or directory\n"));
  EXPECT_EQ(r.exit_status, 1);
}

TEST_F(Pageidx, ReadsATextThatMayNotBeWritten) {
  // Nothing is ever written to the text, so it is opened for reading only.
  // Even root cannot open this file for writing, where the shared case of a
  // read-only text is skipped.
  auto r = run_pageidx({host_file("/proc/sys/kernel/ostype"), file("t.idx")});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(file("t.idx")), record("/end/", 6));
}

TEST_F(Pageidx, IndexesTheBundledExample) {
  std::string example = PAGEIDX_EXAMPLES "/handbook.txt";
  auto r = run_pageidx({example, file("handbook.idx")});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::string text = read_file(example);
  std::string index = read_file(file("handbook.idx"));
  ASSERT_EQ(index.size() % 28, 0u);
  ASSERT_GE(index.size(), 4 * 28u);
  // Each record's offset points just past a form feed, at its title's line.
  for (std::size_t at = 0; at + 28 < index.size(); at += 28) {
    std::uint32_t offset = test::record_offset(index, at);
    ASSERT_GT(offset, 0u);
    EXPECT_EQ(text[offset - 1], '\x0c');
    std::string line = text.substr(offset, text.find('\r', offset) - offset);
    std::string title = index.substr(at, 24);
    EXPECT_EQ(title.c_str(), line.substr(0, 23));
  }
  EXPECT_EQ(index.substr(index.size() - 28, 24),
            record("/end/", 0).substr(0, 24));
}

TEST_F(Pageidx, AnOptionFollowedByABlankIsNoOption) {
  // Only the exact word is the option: with a blank after it, it is a name,
  // and one name alone gets the usage.
  auto r = run_pageidx({"--version "});
  EXPECT_EQ(r.out, printed(usage));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 2);
}

TEST_F(Pageidx, TakesOptionNamesAsFileNamesWithTwoArguments) {
  write_file(file("--help"), chapter_text);
  run_options in_dir;
  in_dir.working_dir = dir.path().string();
  auto r = run_pageidx({"--help", "--version"}, in_dir);
  EXPECT_EQ(r.out, printed(indexing("--help") + complete("--version")));
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(file("--version")), chapter_index);
  EXPECT_EQ(read_file(file("--help")), chapter_text);
}

} // namespace
} // namespace pageidx
