// The one line writer: a number goes out as all its digits, in its base and
// width, and a name of any length goes out whole, in one write, shown by
// the rule of show_text.

#include "common/diagnostics.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/system.h"
#include "tests/support.h"

namespace pageidx {
namespace {

class LineWriter : public test::in_temp_dir {
protected:
  // What `pieces` make of a diagnostic, standard error sent to a file of
  // this test's own meanwhile.
  std::string reported_line(std::initializer_list<piece> pieces) {
    std::string path = file("err");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int saved = dup(STANDARD_ERROR);
    EXPECT_GE(fd, 0);
    EXPECT_GE(saved, 0);
    dup2(fd, STANDARD_ERROR);
    close(fd);
    report(pieces);
    dup2(saved, STANDARD_ERROR);
    close(saved);
    return test::read_file(path);
  }

  // What `part` makes of a diagnostic.
  std::string reported(const piece &part) {
    return reported_line({"at ", part, "."});
  }
};

TEST_F(LineWriter, ANumberGoesOutAsAllItsDigits) {
  const struct {
    const char *name;
    piece part;
    std::string expected;
  } cases[] = {
      {"zero", 0, "0"},
      {"an int", 60, "60"},
      {"the most negative int", INT_MIN, "-2147483648"},
      {"the largest 32-bit offset", UINT32_MAX, "4294967295"},
      {"the largest 64-bit value", UINT64_MAX, "18446744073709551615"},
      {"an unsigned char, a number and not a byte",
       static_cast<unsigned char>(200), "200"},
      {"right aligned", right_aligned(7, 3), "  7"},
      {"wider than its width", right_aligned(128000, 2), "128000"},
      {"exactly its width", right_aligned(128000, 6), "128000"},
      {"one digit wider than its width", right_aligned(1000, 3), "1000"},
      {"hex, zero-filled", as_hex(0xA, 5), "0000A"},
      {"hex, upper case, all digits", as_hex(0x1F400, 2), "1F400"},
      {"hex zero", as_hex(0, 5), "00000"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reported(c.part), "pageidx: at " + c.expected + ".\n");
  }
}

TEST_F(LineWriter, ANumberInAWidthIsAsPrintfWritesIt) {
  // Each count of digits, in each width about it: the narrow widths that
  // take the digits in place, the wide ones, and one wider than any
  // number's digits. In a line and in a buffer (put_number).
  std::vector<std::uint64_t> values = {0, UINT64_MAX, UINT32_MAX};
  for (std::uint64_t power = 1; power <= UINT64_MAX / 10; power *= 10)
    values.insert(values.end(), {power, power * 10 - 1});
  for (std::uint64_t power = 1; power <= UINT64_MAX / 16; power *= 16)
    values.insert(values.end(), {power, power * 16 - 1});
  const unsigned widths[] = {0,  1,  2,  3,  5,  6,  7,  15,
                             16, 17, 20, 21, 64, 65, 70, 255};
  for (std::uint64_t value : values)
    for (unsigned width : widths) {
      SCOPED_TRACE(testing::Message() << value << " in " << width);
      char decimal[300], hex[300];
      std::snprintf(decimal, sizeof decimal, "%*llu", int(width),
                    static_cast<unsigned long long>(value));
      std::snprintf(hex, sizeof hex, "%0*llX", int(width),
                    static_cast<unsigned long long>(value));
      EXPECT_EQ(reported(right_aligned(value, width)),
                "pageidx: at " + std::string(decimal) + ".\n");
      EXPECT_EQ(reported(as_hex(value, width)),
                "pageidx: at " + std::string(hex) + ".\n");
      if (width > NUMBER_SIZE)
        continue;
      char out[NUMBER_SIZE + 1];
      std::memset(out, '#', sizeof out);
      char *end = put_number(out, right_aligned(value, width));
      EXPECT_EQ(std::string(out, end), decimal);
      end = put_number(out, as_hex(value, width));
      EXPECT_EQ(std::string(out, end), hex);
      EXPECT_EQ(out[NUMBER_SIZE], '#');
    }
}

TEST_F(LineWriter, ANameLongerThanTheLineBufferGoesOutWhole) {
  // Past 512 bytes the line goes out in parts; none of it is cut.
  const std::string name = std::string(1500, 'n') + "\x1b" + "end";
  EXPECT_EQ(reported(as_name(name.c_str())),
            "pageidx: at " + std::string(1500, 'n') + "\\x1Bend.\n");
  EXPECT_EQ(reported(as_shown(name.data(), name.size())),
            "pageidx: at " + std::string(1500, 'n') + "\\x1Bend.\n");
}

TEST_F(LineWriter, APieceAcrossTheLineBuffersEndGoesOutWhole) {
  // "pageidx: at " and the words fill all but a few bytes of the 512: the
  // next piece, a number, a title or words, goes on into the next part.
  for (std::size_t words = 490; words <= 512; ++words) {
    SCOPED_TRACE(words);
    const std::string before(words, 'w');
    const std::string title = "Chapter 12: the handbook";
    std::string got = reported_line(
        {"at ", before.c_str(), right_aligned(1000, 6), as_hex(0x1F400, 5),
         as_shown(title.data(), title.size()), before.c_str(), "."});
    EXPECT_EQ(got,
              "pageidx: at " + before + "  10001F400" + title + before + ".\n");
  }
}

} // namespace
} // namespace pageidx
