// The end-to-end cases that every system runs (tests/end_to_end_cases.h and
// tests/lister_cases.h), here on POSIX systems and on Windows: each in a
// fresh folder that it runs in, with its messages, exit status and files
// checked byte for byte.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

#include "tests/end_to_end_cases.h"
#include "tests/lister_cases.h"
#include "tests/support.h"

namespace pageidx::end_to_end {

namespace {

namespace fs = std::filesystem;

// How each system spells what differs, and the C runtime's words for each
// reason. Windows opens no folder as a file.
#ifdef _WIN32
const conventions SYSTEM = {.version = PAGEIDX_VERSION,
                            .separator = '\\',
                            .null_device = "NUL",
                            .manual = "pageidx.1.txt",
                            .list_manual = "pageidx-list.1.txt"};
const char *const FOLDER_WORDS = "Permission denied";
#else
const conventions SYSTEM = {PAGEIDX_VERSION, '/'};
const char *const FOLDER_WORDS = "Is a directory";
#endif
const reason_words RUNTIME_WORDS = {"No such file or directory",
                                    "No such file or directory",
                                    "Permission denied", FOLDER_WORDS};

fs::perms write_permissions() {
  return fs::perms::owner_write | fs::perms::group_write |
         fs::perms::others_write;
}

// Whether this process may open `path` for writing.
bool writable(const std::string &path) {
  std::fstream probe(test::path_of(path),
                     std::ios::in | std::ios::out | std::ios::binary);
  return probe.is_open();
}

class EndToEnd : public testing::TestWithParam<end_to_end_case> {
protected:
  ~EndToEnd() override {
    // Write permission back, so that the folder can be removed.
    for (const file &f : GetParam().files) {
      std::error_code ignored;
      if (f.read_only)
        fs::permissions(test::path_of(dir.file(f.name)), write_permissions(),
                        fs::perm_options::add, ignored);
    }
  }
  test::temp_dir dir;
};

TEST_P(EndToEnd, Case) {
  const end_to_end_case &c = GetParam();
  SCOPED_TRACE(c.what);
  test::run_options in_folder;
  in_folder.working_dir = dir.path().string();
  for (const file &f : c.files) {
    test::write_file(dir.file(f.name), f.bytes);
    if (!f.read_only)
      continue;
    fs::permissions(test::path_of(dir.file(f.name)), write_permissions(),
                    fs::perm_options::remove);
    if (!writable(dir.file(f.name)))
      continue;
    // Root may write it all the same: the program then runs as a user who
    // may not, in a folder open to all, each file readable by all.
    if (!test::other_user_available())
      GTEST_SKIP() << f.name
                   << " is marked read-only, and this process may write it "
                      "all the same (as wine run by root may)";
    in_folder.as_other_user = true;
  }
  if (in_folder.as_other_user)
    fs::permissions(dir.path(), fs::perms::all, fs::perm_options::add);
  test::run_result r = c.program == program::pageidx_list
                           ? test::run_list(c.args, in_folder)
                           : test::run_pageidx(c.args, in_folder);
  EXPECT_EQ(r.out, c.raw_out ? c.out : test::printed(c.out));
  EXPECT_EQ(r.err, test::printed(error_text(c.err, RUNTIME_WORDS)));
  EXPECT_EQ(r.exit_status, c.status);
  if (c.index.outcome == index_outcome::written) {
    EXPECT_EQ(test::read_file(dir.file(c.index.name)), c.index.bytes);
  } else if (c.index.outcome == index_outcome::not_made) {
    EXPECT_FALSE(fs::exists(test::path_of(dir.file(c.index.name))));
  }
  EXPECT_EQ(folder_differences(c, files_in(dir.path())), "");
}

std::string case_name(const testing::TestParamInfo<end_to_end_case> &info) {
  return info.param.id;
}

INSTANTIATE_TEST_SUITE_P(Shared, EndToEnd, testing::ValuesIn(cases(SYSTEM)),
                         case_name);
INSTANTIATE_TEST_SUITE_P(Lister, EndToEnd,
                         testing::ValuesIn(lister_cases(SYSTEM)), case_name);

} // namespace
} // namespace pageidx::end_to_end
