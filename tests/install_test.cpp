// `cmake --install` into a fresh prefix: both programs, the three manual
// pages, LICENSE and NEWS land where a packager expects them, the programs
// run from there, and the pages render without a single warning.

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

#include "tests/support.h"

namespace pageidx {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run;
using test::temp_dir;

class Install : public testing::Test {
protected:
  void SetUp() override {
    auto r = run(CMAKE_COMMAND,
                 {"--install", PAGEIDX_BUILD_DIR, "--prefix", prefix()});
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
  }
  std::string prefix() const { return dir.file("prefix"); }
  std::string installed(const std::string &path) const {
    return prefix() + "/" + path;
  }
  temp_dir dir;
};

const char *const man_pages[] = {"share/man/man1/pageidx.1",
                                 "share/man/man1/pageidx-list.1",
                                 "share/man/man5/pageidx.5"};

TEST_F(Install, PutsEachFileInItsPlace) {
  for (const char *program : {"bin/pageidx", "bin/pageidx-list"}) {
    SCOPED_TRACE(program);
    struct stat st;
    ASSERT_EQ(stat(installed(program).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_NE(st.st_mode & S_IXUSR, 0u);
  }
  for (const char *page : man_pages) {
    SCOPED_TRACE(page);
    std::string text = read_file(installed(page));
    // The version is filled in, and nothing else is left to fill.
    EXPECT_NE(text.find("\"pageidx " PAGEIDX_VERSION "\""), std::string::npos);
    EXPECT_EQ(text.find('@'), std::string::npos);
  }
  // The licence, and NEWS with a section for the version being installed.
  EXPECT_NE(
      read_file(installed("share/doc/pageidx/LICENSE")).find("MIT License"),
      std::string::npos);
  EXPECT_NE(read_file(installed("share/doc/pageidx/NEWS"))
                .find("\f* " PAGEIDX_VERSION " ("),
            std::string::npos);
  std::size_t files = 0;
  for (const auto &entry : fs::recursive_directory_iterator(prefix()))
    files += entry.is_regular_file();
  EXPECT_EQ(files, 9u) << "only the programs, their pages, their bash "
                          "completion, LICENSE and NEWS";
}

TEST_F(Install, TheInstalledProgramsRun) {
  auto version = run(installed("bin/pageidx"), {"--version"});
  EXPECT_EQ(version.out, "pageidx " PAGEIDX_VERSION "\n");
  std::string index = dir.file("handbook.idx");
  auto indexed =
      run(installed("bin/pageidx"), {PAGEIDX_EXAMPLES "/handbook.txt", index});
  ASSERT_EQ(indexed.exit_status, 0) << indexed.err;
  auto listed = run(installed("bin/pageidx-list"), {index});
  EXPECT_EQ(listed.exit_status, 0) << listed.err;
  EXPECT_NE(listed.out.find(" Contents\n"), std::string::npos) << listed.out;
}

TEST_F(Install, TheManualPagesRenderWithoutWarnings) {
  if (!fs::exists(GROFF_COMMAND) || !fs::exists(MAN_COMMAND))
    GTEST_SKIP() << "groff or man is missing (Debian: groff-base, man-db)";
  for (const char *page : man_pages) {
    SCOPED_TRACE(page);
    // With and without the table preprocessor: a page read without it must
    // stay quiet too.
    for (const char *tables : {"-man", "-tman"}) {
      auto r = run(GROFF_COMMAND, {tables, "-ww", "-z", installed(page)});
      EXPECT_EQ(r.exit_status, 0);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "") << tables;
    }
    auto shown =
        run(MAN_COMMAND, {"--warnings", "-P", "cat", "-l", installed(page)});
    EXPECT_EQ(shown.exit_status, 0);
    EXPECT_EQ(shown.err, "");
    EXPECT_NE(shown.out.find("NAME"), std::string::npos);
    EXPECT_NE(shown.out.find("SEE ALSO"), std::string::npos);
  }
}

} // namespace
} // namespace pageidx
