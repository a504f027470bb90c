// The loader takes a file's first bytes unchanged, at most 128,000 of them,
// and tells an unreadable file from a missing one.

#include "core/text_loader.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>

#include "core/text_memory.h"
#include "platform/system.h"
#include "tests/support.h"

namespace pageidx {
namespace {

using test::host_file;
using test::temp_dir;
using test::write_file;

// Bytes that differ from window to window and from 0x0A, 0x0D, 0x1A alike,
// so that a window loaded in the wrong place or translated shows.
std::string patterned(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    s[i] = static_cast<char>((i * 31 + i / 997) % 256);
  return s;
}

std::string loaded() {
  std::string text(text_length, '\0');
  text_copy(0, text_length, reinterpret_cast<unsigned char *>(text.data()));
  return text;
}

TEST(LoadText, TakesTheFirstBytesOfFilesAcrossWindowBoundaries) {
  struct {
    std::size_t size;
    std::size_t expected_length;
    bool truncated;
  } cases[] = {
      {0, 0, false},           {1, 1, false},           {31999, 31999, false},
      {32000, 32000, false},   {32001, 32001, false},   {100000, 100000, false},
      {127999, 127999, false}, {128000, 128000, false}, {128001, 128000, true},
      {200000, 128000, true},
  };
  temp_dir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE("file of " + std::to_string(c.size) + " bytes");
    std::string content = patterned(c.size);
    std::string name = dir.file("t" + std::to_string(c.size));
    write_file(name, content);

    ASSERT_EQ(setup_text_buffer(), 1);
    ASSERT_EQ(load_text(name.c_str()), 1);
    EXPECT_EQ(text_length, c.expected_length);
    EXPECT_TRUE(loaded() == content.substr(0, c.expected_length));
    EXPECT_EQ(text_truncated, c.truncated);
  }
}

TEST(LoadText, KeepsLineEndsAndControlBytesRaw) {
  temp_dir dir;
  using namespace std::string_literals;
  std::string content = "a\r\nb\nc\rd\x1a"
                        "e\x0c\0f\x1a\r\n\0"s;
  write_file(dir.file("raw"), content);
  setup_text_buffer();
  ASSERT_EQ(load_text(dir.file("raw").c_str()), 1);
  EXPECT_EQ(loaded(), content);
}

TEST(LoadText, ReportsWhyAFileCannotBeLoaded) {
  temp_dir dir;
  struct {
    const char *name;
    std::string path;
    bool opened;
    int error;
  } cases[] = {
      {"missing file", dir.file("absent"), false, ENOENT},
      {"missing folder", dir.file("no/such"), false, ENOENT},
#ifdef _WIN32
      // Windows opens no folder as a file.
      {"a folder", dir.path().string(), false, EACCES},
#else
      {"a folder", dir.path().string(), true, EISDIR},
#endif
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    setup_text_buffer();
    EXPECT_EQ(load_text(c.path.c_str()), 0);
    EXPECT_EQ(text_opened, c.opened);
    EXPECT_EQ(system_error(), c.error);
  }
}

TEST(LoadText, ReadsAFileThatMayNotBeWritten) {
  // Even root cannot open this file for writing.
  setup_text_buffer();
  ASSERT_EQ(load_text(host_file("/proc/sys/kernel/ostype").c_str()), 1);
  EXPECT_EQ(loaded(), "Linux\n");
}

TEST(LoadTextFrom, LeavesTheRestOfTheFileToBeReadOn) {
  // What a reader of the whole file gets from one open: the loaded bytes,
  // the byte read to learn that the file goes on, and then the rest.
  struct {
    std::size_t size;
    bool truncated;
  } cases[] = {{127999, false},
               {128000, false},
               {128001, true},
               {128002, true},
               {200000, true}};
  temp_dir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE("file of " + std::to_string(c.size) + " bytes");
    std::string content = patterned(c.size);
    write_file(dir.file("t"), content);
    ASSERT_EQ(setup_text_buffer(), 1);
    int handle = file_open(dir.file("t").c_str());
    ASSERT_NE(handle, NO_HANDLE);
    ASSERT_EQ(load_text_from(handle), 1);
    std::string whole = loaded();
    EXPECT_EQ(text_truncated, c.truncated);
    if (text_truncated)
      whole += static_cast<char>(text_next_byte);
    unsigned char chunk[4096];
    for (long got; (got = file_read(handle, chunk, sizeof chunk)) > 0;)
      whole.append(reinterpret_cast<const char *>(chunk),
                   static_cast<std::size_t>(got));
    EXPECT_EQ(file_close(handle), 1);
    EXPECT_TRUE(whole == content) << "bytes lost or read twice";
  }
}

TEST(SetupTextBuffer, ForgetsTheLastLoad) {
  temp_dir dir;
  write_file(dir.file("big"), patterned(130000));
  setup_text_buffer();
  ASSERT_EQ(load_text(dir.file("big").c_str()), 1);
  setup_text_buffer();
  EXPECT_EQ(text_length, 0u);
  EXPECT_FALSE(text_truncated);
}

} // namespace
} // namespace pageidx
