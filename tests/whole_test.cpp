// pageidx --whole where only a POSIX system can take it: a sparse text past
// the 4 GiB that offsets reach, and a text whose read fails half way, once
// part of its index is written. The texts that every system indexes both
// ways are in the shared table (end_to_end_cases.h).

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <system_error>

#include "tests/support.h"

namespace pageidx {
namespace {

namespace fs = std::filesystem;
using test::printed;
using test::read_file;
using test::record;
using test::run_pageidx;

class Whole : public test::in_temp_dir {};

TEST_F(Whole, IndexesTheFirst4GiBOfASparseTextAndSaysSo) {
  // Pages at the start, a page whose title ends just before the last byte
  // covered, a form feed that is that byte (its title would lie past it),
  // and one more page past it that no offset can reach.
  const std::uint64_t last = 0xFFFFFFFF; // the first byte not covered
  // On tmpfs a hole reads as the one zero page, in a fraction of the time
  // that a disk's file system takes to fill pages with zeros for it.
  std::string big = file("big.txt");
  std::string shm_folder = "/dev/shm/pageidx-test-XXXXXX";
  if (fs::is_directory("/dev/shm") && mkdtemp(shm_folder.data()) != nullptr)
    big = shm_folder + "/big.txt";
  struct remover {
    std::string file;
    ~remover() {
      std::error_code ignored;
      fs::remove(file, ignored);
      fs::remove(fs::path(file).parent_path(), ignored);
    }
  } remove_big{big};
  {
    std::ofstream out(big, std::ios::binary);
    out << "Preface\r\n\fFirst page\r\nbody\r\n\fSecond page\r\n";
    out.seekp(static_cast<std::streamoff>(last - 16));
    out << "\fNear the end\r\n";
    out.seekp(static_cast<std::streamoff>(last - 1));
    out << "\fZ title past the limit\r\n\fUnreachable\r\n";
    ASSERT_TRUE(out.flush());
  }
  ASSERT_GT(fs::file_size(big), last);
  auto r = run_pageidx({"--whole", big, file("big.idx")});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out,
            printed(test::indexing(big) + test::complete(file("big.idx"))));
  EXPECT_EQ(r.err, "pageidx: warning: " + big +
                       ": only the first 4294967295 bytes are indexed\n");
  EXPECT_EQ(read_file(file("big.idx")),
            record("First page", 10) + record("Second page", 29) +
                record("Near the end", static_cast<std::uint32_t>(last - 15)) +
                record("", 0xFFFFFFFF) + record("/end/", 0xFFFFFFFF));
}

TEST_F(Whole, AReadThatFailsHalfWayRemovesTheIndexWrittenSoFar) {
  // strace makes a read of the text fail with EIO, the first after the
  // index has had its first bufferful of records written: the index goes,
  // as after any failed write, and the run says why.
  if (!fs::exists(STRACE_COMMAND))
    GTEST_SKIP() << "strace is missing (Debian: strace)";
  std::string text;
  for (int page = 1; page <= 30000; ++page)
    text += "\fPage " + std::to_string(page) + "\r\n" + std::string(90, 'x') +
            "\r\n";
  test::write_file(file("t.txt"), text);
  test::write_file(file("t.idx"), test::chapter_index);
  // A run traced first, to count the reads up to that one: the dynamic
  // loader's are there too, and the old index's, judged before it is
  // replaced.
  const std::string log = file("reads.log");
  // A sanitizer build's leak check cannot run under ptrace, and says so.
  test::run_options no_leak_check;
  no_leak_check.environment["ASAN_OPTIONS"] = "detect_leaks=0";
  auto traced =
      test::run(STRACE_COMMAND,
                {"-qq", "-o", log, "-e", "trace=read,write", PAGEIDX_EXE,
                 "--whole", file("t.txt"), file("t.idx")},
                no_leak_check);
  ASSERT_EQ(traced.exit_status, 0) << traced.err;
  // The text's reads are those by the handle of its first piece; the
  // index's first write begins with the first page's record.
  std::ifstream reads(log);
  std::string line, text_read;
  bool records_written = false;
  int count = 0, failing_read = 0;
  while (std::getline(reads, line) && failing_read == 0) {
    if (line.rfind("write(", 0) == 0) {
      records_written =
          records_written || line.find("\"Page 1\\0\\0") != std::string::npos;
      continue;
    }
    ++count;
    if (text_read.empty() &&
        line.find("\"\\fPage 1\\r\\n") != std::string::npos)
      text_read = line.substr(0, line.find(',') + 1);
    else if (records_written && line.rfind(text_read, 0) == 0)
      failing_read = count;
  }
  ASSERT_GT(failing_read, 0) << read_file(log);
  // The old index again, as the traced run found it.
  test::write_file(file("t.idx"), test::chapter_index);
  auto r =
      test::run(STRACE_COMMAND,
                {"-qq", "-o", log, "-e", "trace=read", "-e",
                 "inject=read:error=EIO:when=" + std::to_string(failing_read),
                 PAGEIDX_EXE, "--whole", file("t.txt"), file("t.idx")},
                no_leak_check);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, test::indexing(file("t.txt")));
  EXPECT_EQ(r.err, "pageidx: " + file("t.txt") + ": Input/output error\n");
  EXPECT_FALSE(fs::exists(file("t.idx")));
  EXPECT_EQ(read_file(file("t.txt")), text);
}

} // namespace
} // namespace pageidx
