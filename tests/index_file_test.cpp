// The index holds one 28-byte record per page and the "/end/" record, with
// offsets least significant byte first, and is written whole or not at all.

#include "indexer/index_file.h"

#include <gtest/gtest.h>
#include <string>

#include "core/index_build.h"
#include "core/text_loader.h"
#include "harness/text_store.h"
#include "platform/system.h"
#include "tests/support.h"

namespace pageidx {
namespace {

using test::record;

using namespace std::string_literals;
using test::host_file;
using test::read_file;
using test::temp_dir;
using test::write_file;

// Puts `text` into the text memory, as if loaded.
void put_text(const std::string &text) {
  setup_text_buffer();
  // ASSERT_TRUE returns from the function it stands in and needs that function to be void, so this
  // helper returns nothing and build() collects the bytes.
  ASSERT_TRUE(test::store_text(text));
  // The length is shared state: build() passes it on to build_index, while the create_index and
  // write_index tests hand over no text and depend on what was put here.
  text_length = static_cast<std::uint32_t>(text.size());
}

std::string build(const std::string &text) {
  put_text(text);
  unsigned char out[INDEX_CAPACITY];
  std::size_t size = build_index(text_length, out);
  // The size is given because offsets and title padding hold zero bytes; a string made from the
  // pointer alone would end at the first of them.
  return {reinterpret_cast<const char *>(out), size};
}

TEST(EncodeRecord, WritesTheOffsetLeastSignificantByteFirst) {
  unsigned char title[TITLE_FIELD_SIZE] = {'T'};
  unsigned char out[RECORD_SIZE];
  // 70000 is 0x00011170, so bytes 24 to 27 must read 70 11 01 00. The s suffix keeps the final
  // zero byte in the expected string.
  encode_record(title, 70000, out);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out) + 24, 4),
            "\x70\x11\x01\x00"s);
  // The same buffer is encoded again with four different bytes, so a byte left over from 70000 or
  // a swapped pair would show.
  encode_record(title, 0xA1B2C3D4, out);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out) + 24, 4),
            "\xD4\xC3\xB2\xA1"s);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 24),
            "T" + std::string(23, '\0'));
}

TEST(BuildIndex, MakesTheExactBytes) {
  // A page here is 7 bytes: a form feed, four letters and CR LF. Counting from 0, the title of
  // page i starts at 7 * i + 1, just past its form feed: 1, 8, 15 and so on.
  std::string sixty_one;
  for (int i = 0; i < 61; ++i)
    sixty_one += "\x0cpage\r\n";
  std::string sixty;
  for (int i = 0; i < 60; ++i)
    sixty += record("page", static_cast<std::uint32_t>(7 * i + 1));
  // The end record's offset is where the text ends, which a 0x1A brings forward: "Intro\r\nbody"
  // gives 7 + 4 = 11. With a 61st page it is instead the 60th entry's offset again, 414, though
  // the text has 427 bytes. "Chapter one" is a literal of its own because its C would otherwise be
  // read as a further hex digit of \x0c.
  struct {
    const char *name;
    std::string text;
    std::string index;
  } cases[] = {
      {"no form feed before 0x1A", "Intro\r\nbody\x1a\x0cgone\r\n",
       record("/end/", 11)},
      {"empty text", "", record("/end/", 0)},
      {"intro then chapter one",
       "Intro\r\n\x0c"
       "Chapter one\r\nbody\x1a",
       record("Chapter one", 8) + record("/end/", 25)},
      {"long last title leaves no trace in the end record",
       "\x0cThis title is much longer than five\r\n",
       record("This title is much long", 1) + record("/end/", 38)},
      {"more than 60 pages", sixty_one, sixty + record("/end/", 7 * 59 + 1)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(build(c.text), c.index);
  }
  // 60 entries and the end record make 61 * 28 = 1708 bytes; the 61st page adds nothing.
  EXPECT_EQ(build(sixty_one).size(), 1708u);
}

// GoogleTest makes a new fixture object for each test, so each one starts with the chapter text in
// memory and a temporary folder of its own.
class WriteIndex : public testing::Test {
protected:
  void SetUp() override { put_text(test::chapter_text); }
  temp_dir dir;
};

TEST_F(WriteIndex, WritesTheWholeIndexAndClosesIt) {
  std::string name = dir.file("t.idx");
  // An old index, longer than the new one, replaced whole.
  std::string old_index = build(test::numbered_pages(59));
  // build() above left the 59 numbered pages in the text memory, so the chapter text has to be put
  // back before the index is written.
  put_text(test::chapter_text);
  write_file(name, old_index);
  ASSERT_EQ(create_index(name.c_str(), nullptr).refusal, index_refusal::none);
  ASSERT_EQ(write_index(name.c_str()), index_written::whole);
  EXPECT_EQ(file_handle, NO_HANDLE);
  EXPECT_EQ(read_file(name), test::chapter_index);
}

// /dev/full opens like an ordinary file but fails each write with ENOSPC, so create_index succeeds
// and the failure first appears in write_index.
TEST_F(WriteIndex, ReportsAFullDiskAndLeavesTheDeviceAlone) {
  std::string full = host_file("/dev/full");
  ASSERT_EQ(create_index(full.c_str(), nullptr).refusal, index_refusal::none);
  EXPECT_EQ(write_index(full.c_str()), index_written::failed);
  EXPECT_EQ(system_error(), ENOSPC);
#ifdef _WIN32
  // The Windows C runtime cannot stat a device; it can still open it.
  std::FILE *device = std::fopen(full.c_str(), "rb");
  EXPECT_NE(device, nullptr);
  if (device != nullptr)
    std::fclose(device);
#else
  // A failed write must not end in the output's name being removed when that name is a device.
  EXPECT_TRUE(std::filesystem::exists(full));
#endif
}

TEST_F(WriteIndex, CreateReportsWhyTheIndexCannotBeMade) {
  struct {
    const char *name;
    std::string path;
    int error;
  } cases[] = {
      {"missing folder", dir.file("no/such.idx"), ENOENT},
#ifdef _WIN32
      // Windows opens no folder as a file.
      {"a folder", dir.path().string(), EACCES},
#else
      {"a folder", dir.path().string(), EISDIR},
#endif
      {"a read-only /proc file", host_file("/proc/sys/kernel/ostype"), EACCES},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The refusal says only that the system would not make the file; the reason is left in
    // system_error(), which has to be read before another system call can change it.
    EXPECT_EQ(create_index(c.path.c_str(), nullptr).refusal,
              index_refusal::failed);
    EXPECT_EQ(system_error(), c.error);
  }
}

// An index of `count` entries titled "Page N" at rising offsets, from 1,000
// on, as far past 128,000 bytes as an index of a whole text goes; closed by
// the end record.
std::string long_index(int count) {
  // The result has count + 1 records. Offsets reach 128,000 at entry 128, so the longer indexes
  // here go past it; the end record lies 7 bytes beyond the last entry.
  std::string bytes;
  for (int i = 1; i <= count; ++i)
    bytes += record("Page " + std::to_string(i),
                    static_cast<std::uint32_t>(1000 * i));
  return bytes + record("/end/", static_cast<std::uint32_t>(1000 * count + 7));
}

// `index` with the offset of record `number` (from 1) set to `offset`.
std::string with_offset(std::string index, int number, std::uint32_t offset) {
  std::string changed = record("x", offset);
  // Record numbers start at 1, so the offset of record 60 is at 59 * 28 + 24 = 1676. Only those
  // four bytes change.
  index.replace(static_cast<std::size_t>(number - 1) * 28 + 24, 4,
                changed.substr(24));
  return index;
}

TEST(HoldsPageIndex, JudgesEveryLengthAsTheReadersCheckDoes) {
  // The file is judged a piece of `piece` records at a time: the cases put
  // what matters on both sides of where one piece ends and the next begins,
  // past the limits of a default index, and around the first 60 records.
  const int piece = static_cast<int>(judged_piece_records());
  std::string piece_end_titled = long_index(2 * piece + 5);
  // Record number `piece`, the last of the first piece, starts at (piece - 1) * 28. Replacing just
  // its 24 title bytes keeps its offset, so the offsets still rise.
  piece_end_titled.replace(static_cast<std::size_t>(piece) * 28 - 28, 24,
                           record("/end/", 0).substr(0, 24));
  std::string next_piece_end_titled = long_index(2 * piece + 5);
  next_piece_end_titled.replace(static_cast<std::size_t>(piece) * 28, 24,
                                record("/end/", 0).substr(0, 24));
  std::string unended_in_second = long_index(piece + 3);
  // Byte 23 of a title field must be zero; here it is set in record piece + 1, the first one of
  // the second piece.
  unended_in_second[static_cast<std::size_t>(piece) * 28 + 23] = 'x';
  std::string end_titled = long_index(130);
  end_titled.replace(59 * 28, 24, record("/end/", 0).substr(0, 24));
  std::string second_end = long_index(130);
  second_end.replace(118 * 28, 24, record("/end/", 0).substr(0, 24));
  std::string unended = long_index(150);
  unended[149 * 28 + 23] = 'x';
  // An empty file is judged 1 here, although check_index finds no end record in one. For a
  // repeated offset, record 60 gets 59000, the offset of record 59; for a falling one, record 250
  // gets 200000 after 249000.
  struct {
    const char *name;
    std::string bytes;
    int judged;
  } cases[] = {
      {"empty", "", 1},
      {"one page", test::chapter_index, 1},
      {"the end record alone", record("/end/", 9), 1},
      {"59 pages", long_index(59), 1},
      {"60 pages", long_index(60), 1},
      {"61 pages, offsets past 128,000", long_index(61), 1},
      {"117 pages", long_index(117), 1},
      {"118 pages", long_index(118), 1},
      {"400 pages", long_index(400), 1},
      {"page 60 titled /end/", end_titled, 1},
      {"page 119 titled /end/", second_end, 1},
      {"a text", test::chapter_text, 0},
      {"cut short by a byte", long_index(118).substr(0, 119 * 28 - 1), 0},
      {"cut at a piece's end", long_index(118).substr(0, 59 * 28), 0},
      {"a byte after the end record", long_index(60) + "x", 0},
      {"a record after the end record", long_index(60) + record("x", 99999), 0},
      {"offset not rising across pieces", with_offset(long_index(130), 60, 1),
       0},
      {"offset repeated across pieces", with_offset(long_index(130), 60, 59000),
       0},
      {"offset 0 at page 119", with_offset(long_index(130), 119, 0), 0},
      {"offset falling far past 128,000",
       with_offset(long_index(300), 250, 200000), 0},
      {"title not ended at page 150", unended, 0},
      {"a piece less a page", long_index(piece - 2), 1},
      {"a piece with its end record", long_index(piece - 1), 1},
      {"a piece and the end record", long_index(piece), 1},
      {"a piece and a page", long_index(piece + 1), 1},
      {"two pieces and more", long_index(2 * piece + 5), 1},
      {"a piece's last page titled /end/", piece_end_titled, 1},
      {"the next piece's first page titled /end/", next_piece_end_titled, 1},
      {"cut at the end of a piece",
       long_index(piece + 3).substr(0, static_cast<std::size_t>(piece) * 28),
       0},
      {"cut a byte into the next piece",
       long_index(piece + 3).substr(0,
                                    static_cast<std::size_t>(piece) * 28 + 1),
       0},
      {"offset falling from one piece to the next",
       with_offset(long_index(piece + 3), piece + 1, 5), 0},
      {"offset repeated from one piece to the next",
       with_offset(long_index(piece + 3), piece + 1,
                   static_cast<std::uint32_t>(1000 * piece)),
       0},
      {"title not ended in the next piece", unended_in_second, 0},
      {"a byte after the end record of two pieces",
       long_index(2 * piece + 5) + "x", 0},
  };
  temp_dir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = dir.file("t.idx");
    write_file(name, c.bytes);
    int handle = file_open(name.c_str());
    ASSERT_NE(handle, NO_HANDLE);
    // EXPECT rather than ASSERT lets a wrong verdict still reach file_close, as the handle stays
    // the caller's to close.
    EXPECT_EQ(holds_page_index(handle), c.judged);
    file_close(handle);
  }
}

} // namespace
} // namespace pageidx
