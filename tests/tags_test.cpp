// pageidx-list --tags and --etags, run as a process: the files written for
// real texts and the names typed, and the refusals, which write nothing.

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support.h"

namespace pageidx {
namespace {

using namespace std::string_literals;
using test::host_file;
using test::printed;
using test::read_file;
using test::record;
using test::run;
using test::run_options;
using test::run_pageidx;
using test::run_result;
using test::write_file;

const std::string headers =
    "!_TAG_FILE_ENCODING\tutf-8\t//\n"
    "!_TAG_FILE_FORMAT\t1\t/original ctags format/\n"
    "!_TAG_FILE_SORTED\t1\t/0=unsorted, 1=sorted, 2=foldcase/\n";
const std::string unsorted_headers =
    "!_TAG_FILE_ENCODING\tutf-8\t//\n"
    "!_TAG_FILE_FORMAT\t1\t/original ctags format/\n"
    "!_TAG_FILE_SORTED\t0\t/0=unsorted, 1=sorted, 2=foldcase/\n";

class Tags : public test::in_temp_dir {
protected:
  run_result list(const std::vector<std::string> &args) {
    run_options in_dir;
    in_dir.working_dir = dir.path().string();
    return run(PAGEIDX_LIST_EXE, args, in_dir);
  }

  // Writes the text `name` and its index `name`.idx, in the test's folder.
  void indexed(const std::string &name, const std::string &text) {
    write_file(file(name), text);
    run_options in_dir;
    in_dir.working_dir = dir.path().string();
    ASSERT_EQ(run_pageidx({name, name + ".idx"}, in_dir).exit_status, 0);
  }

  // Writes `text` as t.txt, indexes it whole as t.idx, and makes its tags
  // file (`vi`) and TAGS file (`emacs`), both runs succeeding.
  void whole_tags(const std::string &text, run_result &vi, run_result &emacs) {
    write_file(file("t.txt"), text);
    run_options in_dir;
    in_dir.working_dir = dir.path().string();
    ASSERT_EQ(run_pageidx({"--whole", "t.txt", "t.idx"}, in_dir).exit_status,
              0);
    vi = list({"--tags", "t.idx", "t.txt"});
    emacs = list({"--etags", "t.idx", "t.txt"});
    ASSERT_EQ(vi.exit_status, 0) << vi.err;
    ASSERT_EQ(emacs.exit_status, 0) << emacs.err;
  }
};

TEST_F(Tags, OneFileForEveryPairWithTheNamesAsTyped) {
  std::filesystem::create_directory(file("sub dir"));
  indexed("a.txt", "Front\r\n\x0cSeeds\r\nbody\r\n\x0c\r\n\x0c"
                   "1999\r\n");
  indexed("sub dir/b.txt", "\x0cSeeds\n\x0c  Winter care\t\n");
  indexed("日本語.txt", "序\n\x0c第一章\n");
  std::string absolute = file("a.txt");
  // The text before the first form feed is page 0, named by its first
  // line too.
  std::string a_tags = "Front\x7f"
                       "0\x01"
                       "1,0\n"
                       "Front\x7f"
                       "Front\x01"
                       "1,0\n"
                       "\x0cSeeds\x7fSeeds\x01"
                       "2,7\n\x0cSeeds\x7f"
                       "1\x01"
                       "2,7\n\x0c\x7f"
                       "2\x01"
                       "4,21\n\x0c"
                       "1999\x7f"
                       "3\x01"
                       "5,24\n";
  std::string a_section =
      "\x0c\na.txt," + std::to_string(a_tags.size()) + "\n" + a_tags;
  struct {
    const char *why;
    std::vector<std::string> pairs;
    std::string tags;
    std::string etags;
  } cases[] = {
      {"one text",
       {"a.txt.idx", "a.txt"},
       headers + "0\ta.txt\t1\n1\ta.txt\t2\n2\ta.txt\t4\n3\ta.txt\t5\n"
                 "Front\ta.txt\t1\nSeeds\ta.txt\t2\n",
       a_section},
      {"three texts, in folders and in any script",
       {"a.txt.idx", "a.txt", "sub dir/b.txt.idx", "sub dir/b.txt",
        "日本語.txt.idx", "日本語.txt"},
       // With a name that is not ASCII, the order is that of bytes taken
       // as signed numbers, nvi's, and the file is not sorted for Vim.
       unsorted_headers +
           "序\t日本語.txt\t1\n第一章\t日本語.txt\t2\n"
           "0\ta.txt\t1\n0\t日本語.txt\t1\n"
           "1\ta.txt\t2\n1\tsub dir/b.txt\t1\n1\t日本語.txt\t2\n"
           "2\ta.txt\t4\n2\tsub dir/b.txt\t2\n3\ta.txt\t5\n"
           "Front\ta.txt\t1\nSeeds\ta.txt\t2\nSeeds\tsub dir/b.txt\t1\n"
           "Winter care\tsub dir/b.txt\t2\n",
       ""},
      {"the same text again, by the same name and by another",
       {"a.txt.idx", "a.txt", "a.txt.idx", "a.txt", "a.txt.idx", "./a.txt",
        absolute + ".idx", absolute},
       headers + "0\ta.txt\t1\n1\ta.txt\t2\n2\ta.txt\t4\n3\ta.txt\t5\n"
                 "Front\ta.txt\t1\nSeeds\ta.txt\t2\n",
       a_section},
      {"a path as typed",
       {absolute + ".idx", absolute},
       headers + "0\t" + absolute + "\t1\n1\t" + absolute + "\t2\n2\t" +
           absolute + "\t4\n3\t" + absolute + "\t5\nFront\t" + absolute +
           "\t1\nSeeds\t" + absolute + "\t2\n",
       ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> args = {"--tags"};
    args.insert(args.end(), c.pairs.begin(), c.pairs.end());
    auto tags = list(args);
    // Byte for byte, with LF line ends, on every system.
    EXPECT_EQ(tags.out, c.tags);
    // nvi and less cannot open a file whose name has a blank.
    std::string warned;
    for (std::size_t i = 1; i < c.pairs.size(); i += 2)
      if (c.pairs[i].find(' ') != std::string::npos)
        warned += "pageidx-list: warning: " + c.pairs[i] +
                  ": nvi and less take a file name only up to a blank: these "
                  "tags work in Vim and Neovim\n";
    EXPECT_EQ(tags.err, printed(warned));
    EXPECT_EQ(tags.exit_status, 0);
    if (c.etags.empty())
      continue;
    args[0] = "--etags";
    auto etags = list(args);
    EXPECT_EQ(etags.out, c.etags);
    EXPECT_EQ(etags.err, "");
    EXPECT_EQ(etags.exit_status, 0);
  }
  // A section per text, each in the order given.
  auto two = list({"--etags", "sub dir/b.txt.idx", "sub dir/b.txt",
                   "日本語.txt.idx", "日本語.txt"});
  std::string b_tags = "\x0cSeeds\x7fSeeds\x01"
                       "1,0\n\x0cSeeds\x7f"
                       "1\x01"
                       "1,0\n\x0c  Winter care\t\x7fWinter care\x01"
                       "2,7\n"
                       "\x0c  Winter care\t\x7f"
                       "2\x01"
                       "2,7\n";
  std::string j_tags = "序\x7f"
                       "0\x01"
                       "1,0\n"
                       "序\x7f序\x01"
                       "1,0\n"
                       "\x0c第一章\x7f第一章\x01"
                       "2,2\n\x0c第一章\x7f"
                       "1\x01"
                       "2,2\n";
  EXPECT_EQ(two.out, "\x0c\nsub dir/b.txt," + std::to_string(b_tags.size()) +
                         "\n" + b_tags + "\x0c\n日本語.txt," +
                         std::to_string(j_tags.size()) + "\n" + j_tags);
  EXPECT_EQ(two.exit_status, 0) << two.err;
}

TEST_F(Tags, NameEveryPageOfAWholeIndex) {
  // 70 pages, the last ten past the 128,000 bytes a default index covers:
  // a whole index names them all, each at its line.
  std::string text = "Preface\n";
  for (int page = 1; page <= 70; ++page) {
    while (text.size() < static_cast<std::size_t>(page) * 2000)
      text += "a line of the page\n";
    text += "\fPage " + std::to_string(page) + "\n";
  }
  run_result vi, emacs;
  ASSERT_NO_FATAL_FAILURE(whole_tags(text, vi, emacs));
  for (int page : {1, 60, 61, 70}) {
    SCOPED_TRACE(page);
    std::string title = "Page " + std::to_string(page);
    std::size_t start = text.find("\f" + title + "\n");
    std::string line = std::to_string(
        std::count(text.begin(), text.begin() + start, '\n') + 1);
    EXPECT_NE(vi.out.find(title + "\tt.txt\t" + line + "\n"),
              std::string::npos);
    EXPECT_NE(
        vi.out.find("\n" + std::to_string(page) + "\tt.txt\t" + line + "\n"),
        std::string::npos);
    EXPECT_NE(emacs.out.find("\f" + title + "\x7f" + title + "\x01" + line +
                             "," + std::to_string(start) + "\n"),
              std::string::npos);
  }
}

TEST_F(Tags, NameTheBlankTitledPagesOfAWholeIndexByTheirFirstLines) {
  // Form feeds alone on their lines, past the 128,000 bytes a default index
  // covers: each page goes by its first line that is not blank, and the
  // text before the first form feed by "0" and by its first line, in both
  // files, as with a default index.
  std::string text = "Release notes\n";
  std::vector<std::string> names;
  for (int page = 1; page <= 70; ++page) {
    while (text.size() < static_cast<std::size_t>(page) * 3000)
      text += "a line of the page\n";
    names.push_back("Version " + std::to_string(100 - page));
    text += "\f\n\n  " + names.back() + "\n";
  }
  run_result vi, emacs;
  ASSERT_NO_FATAL_FAILURE(whole_tags(text, vi, emacs));
  EXPECT_NE(vi.out.find("\n0\tt.txt\t1\n"), std::string::npos);
  EXPECT_NE(vi.out.find("\nRelease notes\tt.txt\t1\n"), std::string::npos);
  EXPECT_NE(emacs.out.find("\x7f"
                           "Release notes\x01"
                           "1,0\n"),
            std::string::npos);
  for (int page : {1, 42, 70}) {
    const std::string &name = names[static_cast<std::size_t>(page - 1)];
    SCOPED_TRACE(name);
    std::size_t start = text.find("  " + name + "\n");
    std::string line = std::to_string(
        std::count(text.begin(), text.begin() + start, '\n') + 1);
    EXPECT_NE(vi.out.find("\n" + name + "\tt.txt\t" + line + "\n"),
              std::string::npos);
    EXPECT_NE(emacs.out.find("  " + name + "\x7f" + name + "\x01" + line + "," +
                             std::to_string(start) + "\n"),
              std::string::npos);
  }
}

TEST_F(Tags, RefusesAPairThatListingWouldRefuseAndWritesNothing) {
  indexed("good.txt", "front\n\x0cOne\n\x0cTwo\n");
  indexed("stale.txt", "front\n\x0cOne\n");
  write_file(file("stale.txt"), "more front\n\x0cOne\n");
  write_file(file("bad.idx"), record("One", 1));
  std::filesystem::create_directory(file("folder"));
  struct {
    const char *why;
    std::string index;
    std::string text;
  } cases[] = {
      {"a damaged index", "bad.idx", "good.txt"},
      {"an index that is not current", "stale.txt.idx", "stale.txt"},
      {"the index of another text", "good.txt.idx", "stale.txt"},
      {"no index", "absent.idx", "good.txt"},
      {"no text", "good.txt.idx", "absent.txt"},
      {"a folder as the text", "good.txt.idx", "folder"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.why);
    // What listing the pair says, and its status.
    auto listed = list({c.index, c.text});
    ASSERT_EQ(listed.exit_status, 1);
    ASSERT_NE(listed.err, "");
    for (const char *option : {"--tags", "--etags"}) {
      // Alone, or after a sound pair and before another.
      for (const auto &args :
           {std::vector<std::string>{option, c.index, c.text},
            std::vector<std::string>{option, "good.txt.idx", "good.txt",
                                     c.index, c.text, "good.txt.idx",
                                     "good.txt"}}) {
        auto r = list(args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, listed.err);
        EXPECT_EQ(r.exit_status, 1);
      }
    }
  }

  // A file name that would break its line of the tags file.
#ifndef _WIN32
  for (const std::string name : {"tab\there.txt", "line\nend.txt"}) {
    auto r = list({"--tags", "good.txt.idx", name});
    EXPECT_EQ(r.out, "");
    std::string shown =
        name[3] == '\t' ? "tab\\x09here.txt" : "line\\x0Aend.txt";
    EXPECT_EQ(r.err, printed("pageidx-list: " + shown +
                             ": a file name with a control character cannot "
                             "go into a tags file\n"));
    EXPECT_EQ(r.exit_status, 1);
  }
#endif

  // An index that ends at a page titled "/end/" is listed up to it, with a
  // warning; so are its tags.
  indexed("end.txt", "front\n\x0cOne\n\x0c/end/\n\x0cTwo\n");
  auto listed = list({"end.txt.idx", "end.txt"});
  auto tags = list({"--tags", "end.txt.idx", "end.txt"});
  EXPECT_EQ(tags.err, listed.err);
  EXPECT_NE(tags.err, "");
  EXPECT_EQ(tags.out, headers + "0\tend.txt\t1\n1\tend.txt\t2\n"
                                "One\tend.txt\t2\nfront\tend.txt\t1\n");
  EXPECT_EQ(tags.exit_status, 0);
}

#ifndef _WIN32
// A tags file names its texts for editors to open later: a name that only
// this run can read (a stream, a FIFO) would lead nowhere. Listing and
// --page still read them.
TEST_F(Tags, RefusesATextThatCannotBeOpenedAgain) {
  const std::string text = "front\n\x0cOne\n\x0cTwo\n";
  indexed("t.txt", text);
  std::string reason =
      ": not a regular file that an editor can open again by this name\n";
  struct {
    const char *why;
    std::string command; // run by bash in the test's folder; $LIST, $ARGS
    std::string shown;   // the TEXT as the diagnostic names it
  } cases[] = {
      {"standard input, from the text itself", "$LIST $ARGS /dev/stdin < t.txt",
       "/dev/stdin"},
      {"a pipe as standard input", "cat t.txt | $LIST $ARGS /dev/stdin",
       "/dev/stdin"},
      {"a descriptor of the process", "$LIST $ARGS /dev/fd/3 3< t.txt",
       "/dev/fd/3"},
      {"a FIFO",
       "mkfifo fifo; cat t.txt > fifo & $LIST $ARGS fifo; s=$?; wait; exit $s",
       "fifo"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.why);
    for (const char *option : {"--tags", "--etags"}) {
      run_options in_dir;
      in_dir.working_dir = dir.path().string();
      in_dir.environment["LIST"] = PAGEIDX_LIST_EXE;
      in_dir.environment["ARGS"] = std::string(option) + " t.txt.idx";
      std::filesystem::remove(file("fifo"));
      auto r = run("/bin/bash", {"-c", c.command}, in_dir);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "pageidx-list: " + c.shown + reason);
      EXPECT_EQ(r.exit_status, 1);
    }
    // The same text is still listed and paged from there.
    run_options in_dir;
    in_dir.working_dir = dir.path().string();
    in_dir.environment["LIST"] = PAGEIDX_LIST_EXE;
    in_dir.environment["ARGS"] = "--page Two t.txt.idx";
    std::filesystem::remove(file("fifo"));
    auto r = run("/bin/bash", {"-c", c.command}, in_dir);
    EXPECT_EQ(r.out, "Two\n");
    EXPECT_EQ(r.exit_status, 0) << r.err;
  }
  // From bash's <(...), too.
  run_options in_dir;
  in_dir.working_dir = dir.path().string();
  auto r = run("/bin/bash",
               {"-c", std::string(PAGEIDX_LIST_EXE) +
                          " --tags t.txt.idx <(cat t.txt) 2>&1 | "
                          "grep -c 'not a regular file'"},
               in_dir);
  EXPECT_EQ(r.out, "1\n");
}
#endif

// Pages that a limit left out of the index get no tag, and the user hears
// of it: past the 60th page, or past the 128,000 bytes an index covers.
TEST_F(Tags, WarnsOfPagesTheIndexLeavesOut) {
  std::string long_text = test::numbered_pages(3) + std::string(130000, 'x');
  const std::string warning =
      ": the index leaves out pages past its last, which have no tag; pageidx "
      "--whole indexes them\n";
  struct {
    const char *why;
    std::string text;
    bool warned;
  } cases[] = {
      {"61 pages", test::numbered_pages(61), true},
      {"60 pages", test::numbered_pages(60), false},
      {"a page past the indexed bytes", long_text + "\x0cLate\r\n", true},
      {"no page past the indexed bytes", long_text, false},
      {"pages after a 0x1A byte", test::numbered_pages(3) + "\x1a\x0cX\r\n",
       false},
      {"pages after a 0x1A byte past the indexed bytes",
       long_text + "\x1a\x0cX\r\n", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.why);
    indexed("t.txt", c.text);
    for (const char *option : {"--tags", "--etags"}) {
      auto r = list({option, "t.txt.idx", "t.txt"});
      EXPECT_EQ(r.err, c.warned
                           ? printed("pageidx-list: warning: t.txt" + warning)
                           : "");
      EXPECT_NE(r.out, "");
      EXPECT_EQ(r.exit_status, 0);
    }
  }
}

TEST_F(Tags, UsageAndAFullStandardOutput) {
  for (const auto &args :
       {std::vector<std::string>{"--tags"},
        std::vector<std::string>{"--etags", "t.idx"},
        std::vector<std::string>{"--tags", "t.idx", "t.txt", "u.idx"}}) {
    SCOPED_TRACE(args.size());
    auto r = list(args);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(printed("       pageidx-list --tags INDEX TEXT "
                                 "[INDEX TEXT ...]\n")),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.exit_status, 2);
  }

  indexed("t.txt", "\x0cOne\n");
  run_options full;
  full.working_dir = dir.path().string();
  full.stdout_path = host_file("/dev/full");
  for (const char *option : {"--tags", "--etags"}) {
    auto r = run(PAGEIDX_LIST_EXE, {option, "t.txt.idx", "t.txt"}, full);
    EXPECT_EQ(r.err, printed("pageidx-list: standard output: " +
                             test::full_device_reason + "\n"));
    EXPECT_EQ(r.exit_status, 1);
  }
}

} // namespace
} // namespace pageidx
