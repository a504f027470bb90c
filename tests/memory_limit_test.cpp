// Both programs under an address-space limit (prlimit --as), over the range
// of limits where memory runs out within a run: each run either does its
// work whole, or says what it could not get and exits with status 1, or
// never starts (the dynamic loader, or the exec itself, finds no room). No
// limit makes a run die by a signal.

#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

#include "tests/support.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PAGEIDX_ADDRESS_SANITIZER 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define PAGEIDX_ADDRESS_SANITIZER 1
#endif

namespace pageidx {
namespace {

using test::read_file;
using test::run;
using test::run_result;
using test::write_file;

class MemoryLimit : public test::in_temp_dir {
protected:
  // The program and its arguments under a limit of `bytes`, or none at 0.
  run_result run_limited(const std::vector<std::string> &command,
                         long bytes) const {
    if (bytes == 0)
      return run(command[0], {command.begin() + 1, command.end()});
    std::vector<std::string> args = {"--as=" + std::to_string(bytes)};
    args.insert(args.end(), command.begin(), command.end());
    return run(PRLIMIT_COMMAND, args);
  }
};

TEST_F(MemoryLimit, NoLimitEndsARunByASignal) {
  if (!std::filesystem::exists(PRLIMIT_COMMAND))
    GTEST_SKIP() << "prlimit is missing (Debian: util-linux)";
#ifdef PAGEIDX_ADDRESS_SANITIZER
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space at "
                  "start, so no limit lets it start; the dev workflow runs "
                  "this test";
#endif
  // Two texts, one of them with titles beyond ASCII, so that the tags files
  // take every path that allocates.
  write_file(file("a.txt"), test::numbered_pages(70));
  write_file(file("b.txt"), "front\n\x0c"
                            "Caf\xC3\xA9 one\n\x0cTwo\n");
  for (const char *name : {"a", "b"})
    ASSERT_EQ(test::run_pageidx({file(name + std::string(".txt")),
                                 file(name + std::string(".idx"))})
                  .exit_status,
              0);
  const std::string a_idx = file("a.idx"), a_txt = file("a.txt");
  const std::string b_idx = file("b.idx"), b_txt = file("b.txt");
  struct {
    const char *name;
    std::vector<std::string> command;
    const char *program; // as diagnostics name it
    bool allocates;      // takes memory as it runs, beyond what it starts with
  } forms[] = {
      {"pageidx", {PAGEIDX_EXE, a_txt, file("new.idx")}, "pageidx", false},
      {"the listing", {PAGEIDX_LIST_EXE, a_idx}, "pageidx-list", false},
      {"the listing with its text",
       {PAGEIDX_LIST_EXE, a_idx, a_txt},
       "pageidx-list",
       false},
      {"--page",
       {PAGEIDX_LIST_EXE, "--page", "Page 7", a_idx, a_txt},
       "pageidx-list",
       false},
      {"--tags",
       {PAGEIDX_LIST_EXE, "--tags", a_idx, a_txt, b_idx, b_txt},
       "pageidx-list",
       true},
      {"--etags",
       {PAGEIDX_LIST_EXE, "--etags", a_idx, a_txt, b_idx, b_txt},
       "pageidx-list",
       true},
  };
  for (const auto &form : forms) {
    SCOPED_TRACE(form.name);
    const run_result whole = run_limited(form.command, 0);
    ASSERT_EQ(whole.exit_status, 0) << whole.err;
    const std::string index = read_file(file("a.idx"));
    auto works = [&](long bytes) {
      run_result r = run_limited(form.command, bytes);
      return r.exit_status == 0 && r.out == whole.out;
    };
    // The least limit at which the run works, as far as a bisection tells:
    // the runs that fail for want of memory lie below it.
    long low = 64 * 1024, high = 1024L * 1024 * 1024;
    ASSERT_TRUE(works(high));
    while (high - low > 4096) {
      long middle = (low + high) / 2;
      (works(middle) ? high : low) = middle;
    }
    const std::regex diagnostic(std::string(form.program) + ": [^\n]*\n");
    int failed = 0;
    for (long bytes = high - 512 * 1024; bytes <= high + 64 * 1024;
         bytes += 4096) {
      SCOPED_TRACE(testing::Message() << "limit " << bytes);
      run_result r = run_limited(form.command, bytes);
      ASSERT_EQ(r.signal, 0) << r.err;
      if (r.exit_status == 0) {
        EXPECT_EQ(r.out, whole.out);
        if (form.command[0] == PAGEIDX_EXE) {
          EXPECT_EQ(read_file(file("new.idx")), index);
        }
      } else if (r.exit_status == 1) {
        // Its own words, once; nothing of a listing, page or tags file.
        EXPECT_TRUE(std::regex_match(r.err, diagnostic)) << r.err;
        if (form.command[0] == PAGEIDX_LIST_EXE) {
          EXPECT_EQ(r.out, "");
        }
        ++failed;
      } else {
        // Never started: the loader's exit status, or prlimit's.
        EXPECT_TRUE(r.exit_status == 126 || r.exit_status == 127)
            << r.exit_status << ": " << r.err;
      }
      EXPECT_EQ(read_file(file("a.idx")), index);
    }
    // The range holds limits at which the memory such a run takes as it
    // goes cannot be had, though it starts.
    if (form.allocates) {
      EXPECT_GT(failed, 0) << "no run met a want of memory";
    }
  }
}

} // namespace
} // namespace pageidx
