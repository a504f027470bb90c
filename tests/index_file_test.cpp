// The index holds one 28-byte record per page and the "/end/" record, with
// offsets least significant byte first, and is written whole or not at all.

#include "indexer/index_file.h"

#include <gtest/gtest.h>
#include <string>

#include "core/index_build.h"
#include "core/text_loader.h"
#include "platform/system.h"
#include "tests/support.h"
#include "harness/text_store.h"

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
  ASSERT_TRUE(test::store_text(text));
  text_length = static_cast<std::uint32_t>(text.size());
}

std::string build(const std::string &text) {
  put_text(text);
  unsigned char out[INDEX_CAPACITY];
  std::size_t size = build_index(text_length, out);
  return {reinterpret_cast<const char *>(out), size};
}

TEST(EncodeRecord, WritesTheOffsetLeastSignificantByteFirst) {
  unsigned char title[TITLE_FIELD_SIZE] = {'T'};
  unsigned char out[RECORD_SIZE];
  encode_record(title, 70000, out);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out) + 24, 4),
            "\x70\x11\x01\x00"s);
  encode_record(title, 0xA1B2C3D4, out);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out) + 24, 4),
            "\xD4\xC3\xB2\xA1"s);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 24),
            "T" + std::string(23, '\0'));
}

TEST(BuildIndex, MakesTheExactBytes) {
  std::string sixty_one;
  for (int i = 0; i < 61; ++i)
    sixty_one += "\x0cpage\r\n";
  std::string sixty;
  for (int i = 0; i < 60; ++i)
    sixty += record("page", static_cast<std::uint32_t>(7 * i + 1));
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
  EXPECT_EQ(build(sixty_one).size(), 1708u);
}

class WriteIndex : public testing::Test {
protected:
  void SetUp() override { put_text(test::chapter_text); }
  temp_dir dir;
};

TEST_F(WriteIndex, WritesTheWholeIndexAndClosesIt) {
  std::string name = dir.file("t.idx");
  write_file(name, std::string(5000, 'o')); // an old index, replaced whole
  ASSERT_EQ(create_index(name.c_str()), 1);
  ASSERT_EQ(write_index(name.c_str()), 1);
  EXPECT_EQ(file_handle, NO_HANDLE);
  EXPECT_EQ(read_file(name), test::chapter_index);
}

TEST_F(WriteIndex, ReportsAFullDiskAndLeavesTheDeviceAlone) {
  std::string full = host_file("/dev/full");
  ASSERT_EQ(create_index(full.c_str()), 1);
  EXPECT_EQ(write_index(full.c_str()), 0);
  EXPECT_EQ(system_error(), ENOSPC);
#ifdef _WIN32
  // The Windows C runtime cannot stat a device; it can still open it.
  std::FILE *device = std::fopen(full.c_str(), "rb");
  EXPECT_NE(device, nullptr);
  if (device != nullptr)
    std::fclose(device);
#else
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
    EXPECT_EQ(create_index(c.path.c_str()), 0);
    EXPECT_EQ(system_error(), c.error);
  }
}

} // namespace
} // namespace pageidx
