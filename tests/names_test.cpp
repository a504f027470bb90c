// File names in any script: both programs find, write, compare and remove
// the files they name, and print each name byte for byte as typed, in UTF-8
// when standard output or standard error is a file or a pipe. On POSIX
// systems a name is its bytes, so the same cases hold there as they stand.

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "platform/system.h"
#include "tests/support.h"

namespace pageidx {
namespace {

using test::chapter_index;
using test::chapter_text;
using test::path_of;
using test::printed;
using test::read_file;
using test::run;
using test::run_list;
using test::run_options;
using test::run_pageidx;
using test::run_result;
using test::temp_dir;
using test::write_file;
namespace fs = std::filesystem;

struct script_name {
  const char *script;
  std::string stem; // without an extension
  // The stem as diagnostics show it: bytes that are no UTF-8 escaped.
  std::string shown_stem = stem;
};

// The names of the tests, each with a file name and an index name of its
// own.
std::vector<script_name> names() {
  std::vector<script_name> all = {
      {"Japanese", "日本語"},
      {"Greek", "Ελληνικά"},
      {"an emoji, beyond the 16-bit characters", "📖"},
      {"Latin with accents", "Résumé"},
      {"a blank and scripts mixed", "Σ 日 é"},
  };
#ifndef _WIN32
  // Bytes that are no UTF-8 name a file here too; Windows holds no such name.
  all.push_back({"Latin-1 bytes", "R\xE9sum\xE9", "R\\xE9sum\\xE9"});
#endif
  return all;
}

// The diagnostic for `name` that cannot be opened because it is not there.
std::string missing(const std::string &program, const std::string &name) {
  return printed(program + ": " + name + ": No such file or directory\n");
}

// Runs a program in the folder `dir`.
run_options in(const temp_dir &dir) {
  run_options options;
  options.working_dir = dir.path().string();
  return options;
}

TEST(Names, IndexAndListUnderEveryName) {
  for (const script_name &name : names()) {
    SCOPED_TRACE(name.script);
    temp_dir dir;
    std::string text = name.stem + ".txt";
    std::string index = name.stem + ".idx";

    // The names as typed, in the folder the programs run in.
    auto absent = run_pageidx({text, index}, in(dir));
    EXPECT_EQ(absent.out, printed(test::indexing(text) + test::forced_abort));
    EXPECT_EQ(absent.err, missing("pageidx", name.shown_stem + ".txt"));
    EXPECT_EQ(absent.exit_status, 1);
    EXPECT_FALSE(fs::exists(path_of(dir.file(index))));

    write_file(dir.file(text), chapter_text);
    auto indexed = run_pageidx({text, index}, in(dir));
    EXPECT_EQ(indexed.out,
              printed(test::indexing(text) + test::complete(index)));
    EXPECT_EQ(indexed.err, "");
    EXPECT_EQ(indexed.exit_status, 0);
    EXPECT_EQ(read_file(dir.file(index)), chapter_index);
    EXPECT_EQ(read_file(dir.file(text)), chapter_text);

    // Full paths, with the messages sent to a file of such a name.
    run_options to_file;
    to_file.stdout_path = dir.file(name.stem + ".out");
    auto redirected =
        run_pageidx({dir.file(text), dir.file(name.stem + "2.idx")}, to_file);
    EXPECT_EQ(redirected.exit_status, 0) << redirected.err;
    EXPECT_EQ(read_file(to_file.stdout_path),
              printed(test::indexing(dir.file(text)) +
                      test::complete(dir.file(name.stem + "2.idx"))));
    EXPECT_EQ(read_file(dir.file(name.stem + "2.idx")), chapter_index);

    auto listed = run_list({index}, in(dir));
    EXPECT_EQ(listed.out, printed(" 1      8 0x00008 Chapter one\n1 entry\n"));
    EXPECT_EQ(listed.err, "");
    EXPECT_EQ(listed.exit_status, 0);
    auto not_listed = run_list({name.stem + ".none"}, in(dir));
    EXPECT_EQ(not_listed.out, "");
    EXPECT_EQ(not_listed.err,
              missing("pageidx-list", name.shown_stem + ".none"));
    EXPECT_EQ(not_listed.exit_status, 1);
  }
}

TEST(Names, TheTextIsNeverItsOwnIndex) {
  std::vector<script_name> all = names();
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(all[i].script);
    temp_dir dir;
    std::string text = all[i].stem + ".txt";
    // A hard link named in the next script.
    const script_name &next = all[(i + 1) % all.size()];
    std::string link = next.stem + ".idx";
    std::string shown_text = all[i].shown_stem + ".txt";
    write_file(dir.file(text), chapter_text);
    fs::create_hard_link(path_of(dir.file(text)), path_of(dir.file(link)));
    struct {
      std::string index, shown;
    } indexes[] = {{text, shown_text}, {link, next.shown_stem + ".idx"}};
    for (const auto &index : indexes) {
      auto r = run_pageidx({text, index.index}, in(dir));
      EXPECT_EQ(r.out, printed(test::indexing(text)));
      EXPECT_EQ(r.err, printed("pageidx: " + shown_text + " and " +
                               index.shown + " are the same file\n"));
      EXPECT_EQ(r.exit_status, 1);
      EXPECT_EQ(read_file(dir.file(text)), chapter_text);
    }
  }
}

#ifndef _WIN32
// A file size limit is POSIX's own way to make a write fail part way.
TEST(Names, AFailedWriteRemovesTheIncompleteIndex) {
  for (const script_name &name : names()) {
    SCOPED_TRACE(name.script);
    temp_dir dir;
    write_file(dir.file("t.txt"), test::numbered_pages(70));
    std::string index = dir.file(name.stem + ".idx");
    run_options limited;
    limited.file_size_limit = 1024;
    auto r = run_pageidx({dir.file("t.txt"), index}, limited);
    EXPECT_EQ(r.err, "pageidx: " + dir.file(name.shown_stem + ".idx") +
                         ": File too large\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_FALSE(fs::exists(fs::symlink_status(path_of(index))));
  }
}
#endif

// Makes standard error the file `handle` while it lives, then puts the one
// before back.
class standard_error_as {
public:
  explicit standard_error_as(int handle) : saved_(dup(STANDARD_ERROR)) {
    dup2(handle, STANDARD_ERROR);
  }
  ~standard_error_as() {
    dup2(saved_, STANDARD_ERROR);
    close(saved_);
  }
  standard_error_as(const standard_error_as &) = delete;
  standard_error_as &operator=(const standard_error_as &) = delete;

private:
  int saved_;
};

// The system layer's own calls, each given such a name.
TEST(Names, EveryCallThatTakesANameTakesThem) {
  const unsigned char bytes[] = {'p', 'a', 'g', 'e', 0x0C};
  for (const script_name &name : names()) {
    SCOPED_TRACE(name.script);
    temp_dir dir;
    std::string file = dir.file(name.stem + ".idx");
    std::string link = dir.file(name.stem + " link.idx");

    int out = file_create(file.c_str());
    ASSERT_NE(out, NO_HANDLE) << error_text(system_error());
    EXPECT_EQ(file_write(out, bytes, sizeof bytes), 1);
    EXPECT_EQ(file_close(out), 1);
    EXPECT_EQ(read_file(file), "page\x0c");
    int in = file_open(file.c_str());
    ASSERT_NE(in, NO_HANDLE) << error_text(system_error());
    unsigned char back[8];
    EXPECT_EQ(file_read(in, back, sizeof back), long(sizeof bytes));
    EXPECT_EQ(file_close(in), 1);

    fs::create_hard_link(path_of(file), path_of(link));
    EXPECT_EQ(same_file(file.c_str(), file.c_str()), 1);
    EXPECT_EQ(same_file(file.c_str(), link.c_str()), 1);
    EXPECT_EQ(same_file(file.c_str(), dir.file("t.idx").c_str()), 0);

    EXPECT_EQ(standard_stream_of(file.c_str()), 0);
    {
      int err = file_create(file.c_str());
      ASSERT_NE(err, NO_HANDLE);
      standard_error_as redirected(err);
      file_close(err);
      EXPECT_EQ(standard_stream_of(file.c_str()), STANDARD_ERROR);
      EXPECT_EQ(standard_stream_of(link.c_str()), STANDARD_ERROR);
    }

    fs::create_directory(path_of(dir.file(name.stem)));
    remove_if_regular_file(dir.file(name.stem).c_str());
    EXPECT_TRUE(fs::is_directory(path_of(dir.file(name.stem))));
    remove_if_regular_file(file.c_str());
    EXPECT_FALSE(fs::exists(fs::symlink_status(path_of(file))));
    EXPECT_TRUE(fs::exists(path_of(link)));
  }
}

#ifdef _WIN32
// Windows holds names in UTF-16: bytes that are no UTF-8 (Latin-1, a cut
// sequence, an overlong form, a surrogate pair spelt as two characters) can
// name no file there, and say so rather than open another.
TEST(Names, BytesThatAreNoUtf8NameNoFile) {
  temp_dir dir;
  // What the broken bytes would be if each were taken for U+FFFD.
  write_file(dir.file("R\uFFFDsum\uFFFD.txt"), chapter_text);
  for (const char *bytes : {"R\xE9sum\xE9.txt", "\xF0\x9F\x93.txt",
                            "\xC0\xAE.txt", "\xED\xA0\x80\xED\xB0\x80.txt"}) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    // Built as bytes: the test's own paths take UTF-8 alone.
    std::string name = dir.file("") + bytes;
    EXPECT_EQ(file_open(name.c_str()), NO_HANDLE);
    EXPECT_EQ(system_error(), EILSEQ);
    EXPECT_EQ(file_create(name.c_str()), NO_HANDLE);
    EXPECT_EQ(system_error(), EILSEQ);
    EXPECT_EQ(same_file(name.c_str(), name.c_str()), 0);
  }
}
#endif

} // namespace
} // namespace pageidx
