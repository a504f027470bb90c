// How names, typed arguments and titles are shown: what a terminal would
// obey is escaped, everything else stays as typed, and what is shown can be
// read back to the bytes it came from. These run where names are UTF-8; the
// DOS suite shows the code page's letters as they are.

#include "common/shown_text.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

#include "tests/support.h"

namespace pageidx {
namespace {

using test::read_back;

std::string shown(const std::string &bytes) {
  std::string out(shown_size(bytes.size()) + 1, '#');
  std::size_t length =
      show_text(reinterpret_cast<const unsigned char *>(bytes.data()),
                bytes.size(), out.data());
  EXPECT_EQ(out[length], '\0');
  out.resize(length);
  return out;
}

struct shown_case {
  const char *what;
  std::string bytes;
  std::string shown;
};

const shown_case cases[] = {
    {"plain ASCII", "Chapter one", "Chapter one"},
    {"nothing", "", ""},
    {"blanks and a tilde", " ~ spaces and tilde ~ ", " ~ spaces and tilde ~ "},
    {"control bytes and DEL", "\x0c\x1a\x7f\x1b[2J", R"(\x0C\x1A\x7F\x1B[2J)"},
    {"tab and line ends", "a\tb\r\n", R"(a\x09b\x0D\x0A)"},
    {"UTF-8 letters", "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC",
     "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"},
    {"a character beyond 16 bits", "\xF0\x9F\x93\x84", "\xF0\x9F\x93\x84"},
    {"Latin-1 bytes", "Caf\xE9", R"(Caf\xE9)"},
    {"code page 437 box drawing", "\xB3 box \xB3", R"(\xB3 box \xB3)"},
    {"code page 437 bytes that make a UTF-8 letter", "\xC9\xCD\xBB box",
     "\\xC9\xCD\xBB box"},
    {"cut inside a character", "\xE2\x82\xAC\xE2\x82",
     "\xE2\x82\xAC\\xE2\\x82"},
    {"C1 control CSI",
     "a\xC2\x9B"
     "2J",
     R"(a\xC2\x9B2J)"},
    {"first and last C1 control, then no-break space",
     "\xC2\x80\xC2\x9F\xC2\xA0", "\\xC2\\x80\\xC2\\x9F\xC2\xA0"},
    {"right-to-left override", "abc\xE2\x80\xAEtxt.exe",
     R"(abc\xE2\x80\xAEtxt.exe)"},
    {"every embedding and override",
     "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD",
     R"(\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD)"},
    {"every isolate", "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9",
     R"(\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9)"},
    {"the characters on either side of those",
     "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
     "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
    {"an overlong form", "\xC0\xAF", R"(\xC0\xAF)"},
    {"a UTF-16 surrogate", "\xED\xA0\x80", R"(\xED\xA0\x80)"},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80", R"(\xF4\x90\x80\x80)"},
    {"a lone continuation byte", "a\x80", R"(a\x80)"},
    // Backslashes: as typed in a text with nothing escaped, however they
    // stand; in one with an escape, doubled where they stand before one.
    {"a DOS path", "C:\\DOS\\", "C:\\DOS\\"},
    {"a UNC path", R"(\\server\share\x.idx)", R"(\\server\share\x.idx)"},
    {"a long path", R"(\\?\Z:\t.idx)", R"(\\?\Z:\t.idx)"},
    {"a DOS path through a folder x86", R"(c:\x86\book.idx)",
     R"(c:\x86\book.idx)"},
    {"a Windows build folder", R"(C:\build\x64\a.txt)",
     R"(C:\build\x64\a.txt)"},
    {"before x and two hex digits", R"(\x41)", R"(\x41)"},
    {"two before x and two hex digits", R"(\\x41)", R"(\\x41)"},
    {"a long row before x and two hex digits", std::string(40, '\\') + "x41",
     std::string(40, '\\') + "x41"},
    {"at the end", "a\\", "a\\"},
    {"before x and two hex digits, an escape after", "\\x41\x1B",
     R"(\\x41\x1B)"},
    {"before x and lower-case hex digits, an escape before",
     "\x01"
     "a\\xab",
     R"(\x01a\\xab)"},
    {"before x and one hex digit, an escape after", "\\x4\x7F", R"(\x4\x7F)"},
    {"before x and no hex digit, an escape after", "\\xg1\x7F", R"(\xg1\x7F)"},
    {"two before x and two hex digits, an escape after", "\\\\x41\x7F",
     R"(\\\\x41\x7F)"},
    {"a path through x64 to a file with an escape", "C:\\x64\\\x01",
     R"(C:\\x64\\\x01)"},
    {"a path, then an escape", "C:\\DOS\\\xE9", R"(C:\DOS\\\xE9)"},
    {"before an escaped byte", "\\\x1B", R"(\\\x1B)"},
    {"two before an escaped byte", "\\\\\x1B", R"(\\\\\x1B)"},
    {"before a C1 control", "\\\xC2\x9B", R"(\\\xC2\x9B)"},
    {"before a letter of UTF-8", "\\\xC3\xA9", "\\\xC3\xA9"},
    {"a long row before an escape", std::string(40, '\\') + "\x1B",
     std::string(80, '\\') + "\\x1B"},
};

TEST(ShowText, EscapesWhatATerminalWouldObeyAndNothingElse) {
  for (const shown_case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shown(c.bytes), c.shown);
  }
}

TEST(ShowText, AByteIsShownAsItIsAloneWhereverItStands) {
  // Plain text is looked at a word at a time: each byte, at each place of a
  // title-sized text and past it, is shown as it is alone. (A backslash's
  // showing depends on the rest of the text, and is covered above.)
  const std::string plain = "The handbook, chapter 12: seeds";
  for (std::size_t at = 0; at < plain.size(); ++at) {
    for (int byte = 0; byte < 256; ++byte) {
      if (byte == '\\')
        continue;
      std::string one(1, static_cast<char>(byte));
      std::string text = plain.substr(0, at) + one + plain.substr(at);
      SCOPED_TRACE(::testing::Message() << "byte " << byte << " at " << at);
      ASSERT_EQ(shown(text),
                plain.substr(0, at) + shown(one) + plain.substr(at));
    }
  }
}

// Either a text is shown exactly as typed, or it holds an escape, and then
// it reads back to its bytes.
void expect_as_typed_or_read_back(const std::string &bytes) {
  std::string text = shown(bytes);
  if (text != bytes) {
    ASSERT_EQ(read_back(text), bytes);
  }
}

TEST(ShowText, ReadsBackToTheBytesItShows) {
  for (const shown_case &c : cases) {
    SCOPED_TRACE(c.what);
    expect_as_typed_or_read_back(c.bytes);
  }
  // Every pair of bytes and each after a backslash; and each in a text that
  // an escape elsewhere makes the reader read as escapes, before it and after
  // it after a backslash.
  for (int first = 0; first < 256; ++first)
    for (int second = 0; second < 256; ++second) {
      SCOPED_TRACE(testing::Message() << first << " " << second);
      std::string bytes = {static_cast<char>(first), static_cast<char>(second)};
      for (const std::string &text : {bytes, "\\" + bytes}) {
        expect_as_typed_or_read_back(text);
        if (HasFatalFailure())
          return;
      }
      for (const std::string &text : {bytes + "\x01", "\x01\\" + bytes})
        ASSERT_EQ(read_back(shown(text)), text);
    }
}

TEST(ShowText, FitsTheWorstCaseInItsSize) {
  // Each byte escaped: the four characters that shown_size counts.
  std::string bytes(23, '\x01');
  char out[shown_size(23) + 1 + 8];
  std::fill(std::begin(out), std::end(out), '#');
  std::size_t length = show_text(
      reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), out);
  EXPECT_EQ(length, shown_size(23));
  EXPECT_EQ(out[shown_size(23)], '\0');
  EXPECT_EQ(out[shown_size(23) + 1], '#');
}

} // namespace
} // namespace pageidx
