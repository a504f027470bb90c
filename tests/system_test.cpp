// The system layer's questions about files: same_file knows a file by every
// name that leads to it, and by nothing else; remove_if_regular_file
// removes a regular file and nothing else.

#include "platform/system.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support.h"

namespace pageidx {
namespace {

using test::read_file;
using test::write_file;
namespace fs = std::filesystem;

class FileSystem : public test::in_temp_dir {};

TEST_F(FileSystem, SameFileByEveryNameOfIt) {
  write_file(file("t.txt"), "text");
  write_file(file("other.txt"), "text");
  fs::create_directory(file("sub"));
  fs::create_hard_link(file("t.txt"), file("hard.txt"));
  struct same_case {
    const char *name;
    std::string a, b;
    bool same;
  };
  std::vector<same_case> cases = {
      {"one name twice", file("t.txt"), file("t.txt"), true},
      {"another path", file("t.txt"), file("sub/../t.txt"), true},
      {"a hard link", file("t.txt"), file("hard.txt"), true},
      {"equal contents, two files", file("t.txt"), file("other.txt"), false},
      {"the second missing", file("t.txt"), file("new.idx"), false},
      {"the first missing", file("new.txt"), file("t.txt"), false},
      {"both missing, one name", file("new.idx"), file("new.idx"), false},
  };
#ifdef _WIN32
  // Windows names a file in any case, with either slash. wine makes no
  // symbolic links.
  cases.insert(
      cases.end(),
      {{"another case", file("t.txt"), file("T.TXT"), true},
       {"a backslash", file("sub/../t.txt"), file("sub\\..\\t.txt"), true}});
#else
  fs::create_symlink("t.txt", file("soft.txt"));
  fs::create_symlink("missing.txt", file("dangling.txt"));
  cases.insert(cases.end(),
               {{"a symbolic link", file("soft.txt"), file("t.txt"), true},
                {"two links to it", file("soft.txt"), file("hard.txt"), true},
                {"a dangling link and its target's name", file("dangling.txt"),
                 file("missing.txt"), false}});
#endif
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(same_file(c.a.c_str(), c.b.c_str()), c.same);
  }
}

TEST_F(FileSystem, RemovesOnlyARegularFile) {
  fs::create_directory(file("folder.idx"));
  write_file(file("plain.idx"), "partial");

  for (const char *name : {"folder.idx", "missing.idx"})
    remove_if_regular_file(file(name).c_str());
#ifndef _WIN32
  // wine makes no symbolic links.
  write_file(file("target.txt"), "kept");
  fs::create_symlink("target.txt", file("link.idx"));
  remove_if_regular_file(file("link.idx").c_str());
  EXPECT_TRUE(fs::is_symlink(file("link.idx")));
  EXPECT_EQ(read_file(file("target.txt")), "kept");
#endif
  EXPECT_TRUE(fs::is_directory(file("folder.idx")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(file("missing.idx"))));

  remove_if_regular_file(file("plain.idx").c_str());
  EXPECT_FALSE(fs::exists(fs::symlink_status(file("plain.idx"))));
}

TEST_F(FileSystem, ReadsAFileNoFurtherThanItsSizeWhenOpened) {
  // Bytes added while the file is open, through another handle, are not
  // read: the file read is the one that was opened. Reopened, it has them.
  write_file(file("t.txt"), "first");
  for (int round = 0; round < 2; ++round) {
    int handle = file_open(file("t.txt").c_str());
    ASSERT_NE(handle, NO_HANDLE);
    unsigned char bytes[64];
    ASSERT_EQ(file_read(handle, bytes, 2), 2);
    std::string before = read_file(file("t.txt"));
    write_file(file("t.txt"), before + " and more");
    std::string got(reinterpret_cast<const char *>(bytes), 2);
    for (long count; (count = file_read(handle, bytes, sizeof bytes)) > 0;)
      got.append(reinterpret_cast<const char *>(bytes),
                 static_cast<std::size_t>(count));
    EXPECT_EQ(got, before);
    EXPECT_EQ(file_close(handle), 1);
  }
  EXPECT_EQ(read_file(file("t.txt")), "first and more and more");
}

} // namespace
} // namespace pageidx
