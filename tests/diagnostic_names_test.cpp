// The names in diagnostics: on standard error, which is often a terminal,
// both programs show a name with every byte that could act on the terminal,
// or that is not text, escaped; valid UTF-8 stays as typed. pageidx-list
// shows titles and a typed WHICH by the same rule, in its listing too. The
// messages on standard output keep the name exactly as typed.

#include <gtest/gtest.h>
#include <string>

#include "tests/support.h"

namespace pageidx {
namespace {

using test::printed;
using test::run_options;

class DiagnosticNames : public test::in_temp_dir {};

// Whether `text` holds a byte below 0x20 or 0x7F, line ends apart.
bool holds_control_byte(const std::string &text) {
  for (char c : text)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\r') ||
        c == '\x7f')
      return true;
  return false;
}

TEST_F(DiagnosticNames, ShowWhatCouldActOnATerminalEscaped) {
  struct {
    const char *name;
    std::string typed;
    std::string shown;
  } cases[] = {
      {"an escape sequence", "nope\x1b[2J", R"(nope\x1B[2J)"},
      {"bell, DEL, tab, line ends",
       "a\x07"
       "b\x7f\tc\r\n",
       R"(a\x07b\x7F\x09c\x0D\x0A)"},
      // Backslashes are doubled where they stand before what reads as an
      // escape, and only there, so that paths keep their separators.
      {"backslashes that could start an escape", "a\\x41\\\\\\\x1b\\b",
       R"(a\\x41\\\\\\\x1B\b)"},
      {"backslashes in a path", R"(no\such\folder.txt)",
       R"(no\such\folder.txt)"},
      {"a backslash before x, not an escape", R"(no\x.txt)", R"(no\x.txt)"},
      {"a UNC path", R"(\\nosuchserver\share\x.idx)",
       R"(\\nosuchserver\share\x.idx)"},
      {"a long path", R"(\\?\Z:\no\such\t.idx)", R"(\\?\Z:\no\such\t.idx)"},
      // An empty name is shown as two double quotes, so that it is seen.
      {"an empty name", "", R"("")"},
      // Bidirectional controls would reorder what follows them on screen.
      {"a right-to-left override", "a\xe2\x80\xaetxt.exe",
       R"(a\xE2\x80\xAEtxt.exe)"},
      {"an isolate", "\xe2\x81\xa7x\xe2\x81\xa9",
       R"(\xE2\x81\xA7x\xE2\x81\xA9)"},
      {"UTF-8 letters kept", "Caf\xc3\xa9.txt", "Caf\xc3\xa9.txt"},
#ifndef _WIN32
      // A Windows program gets its arguments through a code page, not as the
      // bytes typed.
      {"UTF-8 kept", "日本語.txt", "日本語.txt"},
      {"four-byte UTF-8 kept", "\xf0\x9f\x93\x84.txt", "\xf0\x9f\x93\x84.txt"},
      {"C1 control CSI",
       "a\xc2\x9b"
       "2J",
       R"(a\xC2\x9B2J)"},
      {"last C1 control, then no-break space", "\xc2\x9f\xc2\xa0",
       "\\xC2\\x9F\xc2\xa0"},
      {"bytes of no UTF-8 character",
       "\xff\xfe"
       "a\x80",
       R"(\xFF\xFEa\x80)"},
      {"a character cut short",
       "\xe6\x97"
       "a",
       R"(\xE6\x97a)"},
      {"an overlong form", "\xc0\xaf", R"(\xC0\xAF)"},
      {"a UTF-16 surrogate", "\xed\xa0\x80", R"(\xED\xA0\x80)"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", R"(\xF4\x90\x80\x80)"},
#endif
  };
  run_options in_dir;
  in_dir.working_dir = dir.path().string();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Neither file exists; the reason is the system's.
    auto indexer = test::run_pageidx({c.typed, "t.idx"}, in_dir);
    EXPECT_EQ(indexer.out,
              printed(test::indexing(c.typed) + test::forced_abort));
    EXPECT_EQ(indexer.err.rfind("pageidx: " + c.shown + ": ", 0), 0u)
        << indexer.err;
    EXPECT_FALSE(holds_control_byte(indexer.err)) << indexer.err;
    EXPECT_EQ(indexer.exit_status, 1);

    auto lister = test::run(PAGEIDX_LIST_EXE, {c.typed}, in_dir);
    EXPECT_EQ(lister.out, "");
    EXPECT_EQ(lister.err.rfind("pageidx-list: " + c.shown + ": ", 0), 0u)
        << lister.err;
    EXPECT_FALSE(holds_control_byte(lister.err)) << lister.err;
    EXPECT_EQ(lister.exit_status, 1);
  }
}

TEST_F(DiagnosticNames, AreEscapedInEveryDiagnostic) {
  // The same rule for a name in the other diagnostics: a damaged index, two
  // names for one file, a warning.
  // Windows keeps control bytes out of file names, but for DEL.
  const std::string name = "odd\x7f.txt";
  const std::string shown = R"(odd\x7F.txt)";
  run_options in_dir;
  in_dir.working_dir = dir.path().string();

  test::write_file(file(name), "short");
  auto lister = test::run(PAGEIDX_LIST_EXE, {name}, in_dir);
  EXPECT_EQ(lister.err,
            printed("pageidx-list: " + shown +
                    ": record 1: only 5 of 28 bytes; the size, 5 bytes, is not "
                    "a multiple of 28\n"));

  test::write_file(file(name), test::numbered_pages(61));
  auto same = test::run_pageidx({name, "./" + name}, in_dir);
  EXPECT_EQ(same.err, printed("pageidx: " + shown + " and ./" + shown +
                              " are the same file\n"));
  auto warned = test::run_pageidx({name, "t.idx"}, in_dir);
  EXPECT_EQ(warned.out,
            printed(test::indexing(name) + test::complete("t.idx")));
  EXPECT_EQ(warned.err, printed("pageidx: warning: " + shown +
                                ": only the first 60 pages are indexed\n"));
}

TEST_F(DiagnosticNames, TitlesAndWhichAreShownByTheSameRule) {
  // pageidx-list's listing on standard output, and its diagnostics, show a
  // title, and a typed WHICH, as a name is shown.
  struct {
    const char *name;
    std::string title; // as it stands in the text
    std::string shown; // its first 23 bytes, as shown
    bool typed;        // valid UTF-8, which every system takes as an argument
  } cases[] = {
      {"UTF-8 letters", "Caf\xc3\xa9", "Caf\xc3\xa9", true},
      {"Latin-1 bytes", "Caf\xe9", R"(Caf\xE9)", false},
      {"a right-to-left override",
       "\xe2\x80\xae"
       "cba",
       R"(\xE2\x80\xAEcba)", true},
      {"a C1 control",
       "a\xc2\x9b"
       "2J",
       R"(a\xC2\x9B2J)", true},
      {"an escape sequence", "\x1b[2J", R"(\x1B[2J)", true},
      // Backslashes as typed, unless an escape in the same title would
      // make "\x41" read as one.
      {"a backslash before x", R"(C:\x41\new)", R"(C:\x41\new)", true},
      {"a backslash before x, and an escape", "C:\\x41\\new\x1b",
       R"(C:\\x41\new\x1B)", true},
      {"a DOS path", R"(C:\DOS\)", R"(C:\DOS\)", true},
      // 11 two-byte letters and the first byte of a three-byte one.
      {"cut inside a character",
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3"
       "\xa9\xc3\xa9\xc3\xa9\xe2\x82\xac",
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3"
       "\xa9\xc3\xa9\xc3\xa9\\xE2",
       false},
  };
  run_options in_dir;
  in_dir.working_dir = dir.path().string();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(file("t.txt"), "front\r\n\x0c" + c.title + "\r\nbody\r\n");
    ASSERT_EQ(test::run_pageidx({"t.txt", "t.idx"}, in_dir).exit_status, 0);
    auto listed = test::run(PAGEIDX_LIST_EXE, {"t.idx"}, in_dir);
    EXPECT_EQ(listed.out,
              printed(" 1      8 0x00008 " + c.shown + "\n1 entry\n"));
    EXPECT_EQ(listed.err, "");

    if (c.typed) {
      auto which =
          test::run(PAGEIDX_LIST_EXE,
                    {"--page", c.title + "?", "t.idx", "t.txt"}, in_dir);
      EXPECT_EQ(which.out, "");
      EXPECT_EQ(which.err,
                printed("pageidx-list: t.idx: no page's title begins with \"" +
                        c.shown + "?\"\n"));
      EXPECT_EQ(which.exit_status, 1);
    }

    test::write_file(file("t.txt"), "front\r\n\x0cOther\r\nbody\r\n");
    auto stale = test::run(PAGEIDX_LIST_EXE, {"t.idx", "t.txt"}, in_dir);
    EXPECT_EQ(stale.out, "");
    EXPECT_EQ(stale.err,
              printed("pageidx-list: t.idx: record 1: title \"" + c.shown +
                      "\", but t.txt now has \"Other\" there; run pageidx "
                      "again\n"));
    EXPECT_EQ(stale.exit_status, 1);
  }
}

} // namespace
} // namespace pageidx
