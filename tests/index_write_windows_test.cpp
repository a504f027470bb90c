// On Windows a run holds the index by opening it shared with no one: a run
// that finds it in use waits until it is free, touching nothing of it, and
// then writes it in place. The built pageidx.exe, against a handle that the
// test itself holds.

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <windows.h>

#include "tests/support.h"

namespace pageidx {
namespace {

using test::chapter_index;
using test::chapter_text;
using test::read_file;
using test::write_file;
namespace fs = std::filesystem;

class IndexWrite : public test::in_temp_dir {};

TEST_F(IndexWrite, ARunWaitsForTheIndexInUseAndThenWritesItInPlace) {
  write_file(file("t.txt"), chapter_text);
  const std::string old_index =
      end_to_end::first_sixty_index(end_to_end::many_pages(60));
  write_file(file("t.idx"), old_index);
  fs::create_hard_link(file("t.idx"), file("other-name.idx"));
  HANDLE in_use = CreateFileW(test::path_of(file("t.idx")).c_str(),
                              GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(in_use, INVALID_HANDLE_VALUE) << GetLastError();
  // Let go after a while, once the run has had time to find the file in
  // use; until then not a byte of it may change.
  std::string while_held;
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    char bytes[4096];
    DWORD got = 0;
    SetFilePointer(in_use, 0, nullptr, FILE_BEGIN);
    if (ReadFile(in_use, bytes, sizeof bytes, &got, nullptr) != 0)
      while_held.assign(bytes, got);
    CloseHandle(in_use);
  });
  auto r = test::run_pageidx({file("t.txt"), file("t.idx")});
  holder.join();
  EXPECT_EQ(while_held, old_index);
  // The wait is said as it begins, once.
  EXPECT_EQ(r.err, test::printed("pageidx: " + file("t.idx") +
                                 ": waiting: another program holds it\n"));
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(file("t.idx")), chapter_index);
  EXPECT_EQ(read_file(file("other-name.idx")), chapter_index);
}

TEST_F(IndexWrite, TheIndexAsTheRunsOwnStandardInputIsRefusedNotWaitedFor) {
  // cmd.exe holds the file open as the run's standard input, which never
  // lets go while the run lasts: waiting for it would wait for ever.
  write_file(file("t.txt"), chapter_text);
  const std::string old_index =
      end_to_end::first_sixty_index(end_to_end::many_pages(60));
  write_file(file("w.idx"), old_index);
  test::run_options in_folder;
  in_folder.working_dir = dir.path().string();
  auto r = test::run(
      "C:\\windows\\system32\\cmd.exe",
      {"/c", test::host_file(PAGEIDX_EXE) + " t.txt w.idx < w.idx"}, in_folder);
  EXPECT_EQ(r.err, test::printed(
                       "pageidx: w.idx: is the same file as standard input\n"));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(read_file(file("w.idx")), old_index);
}

TEST_F(IndexWrite, ANamedPipeSeesOneClientTheRunItself) {
  // A pipe server takes one client and reads what it writes. The run opens
  // the pipe once, to write the index: no open of its own just to look at
  // the name, which the server would take for its client.
  write_file(file("t.txt"), chapter_text);
  const std::string name =
      "\\\\.\\pipe\\pageidx-test-" + std::to_string(GetCurrentProcessId());
  HANDLE server =
      CreateNamedPipeW(test::path_of(name).c_str(), PIPE_ACCESS_DUPLEX,
                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE) << GetLastError();
  std::string got;
  std::thread reader([&] {
    if (ConnectNamedPipe(server, nullptr) == 0 &&
        GetLastError() != ERROR_PIPE_CONNECTED)
      return;
    char bytes[4096];
    DWORD count = 0;
    while (ReadFile(server, bytes, sizeof bytes, &count, nullptr) != 0 &&
           count > 0)
      got.append(bytes, count);
  });
  auto r = test::run_pageidx({file("t.txt"), name});
  reader.join();
  CloseHandle(server);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(got, chapter_index);
}

} // namespace
} // namespace pageidx
