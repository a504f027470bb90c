#include "harness/text_store.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

#include "common/index_format.h"
#include "core/text_memory.h"
#include "platform/system.h"

namespace pageidx::test {

namespace {

// A name in the temporary folder that no other test process picks: tests
// run in parallel.
std::filesystem::path fresh_name() {
  std::random_device random;
  std::uint64_t tag = (std::uint64_t{random()} << 32) | random();
  return std::filesystem::temp_directory_path() /
         ("pageidx-text-" + std::to_string(tag));
}

// Reads the whole of `handle` into the text memory, a window at a time as
// the loader does.
bool read_all(int handle, std::uint32_t size) {
  std::uint32_t at = 0;
  while (at < size) {
    std::uint32_t left = size - at;
    long got = text_read(handle, at, left < WINDOW_SIZE ? left : WINDOW_SIZE);
    if (got <= 0)
      return false;
    at += static_cast<std::uint32_t>(got);
  }
  return true;
}

} // namespace

bool store_text(const std::string &text) {
  if (text.size() > TEXT_CAPACITY || text_memory_setup() == 0)
    return false;
  std::filesystem::path name = fresh_name();
  {
    std::ofstream out(name, std::ios::binary);
    out << text;
    if (!out.flush())
      return false;
  }
  int handle = file_open(name.string().c_str());
  bool stored = handle != NO_HANDLE &&
                read_all(handle, static_cast<std::uint32_t>(text.size()));
  if (handle != NO_HANDLE)
    file_close(handle);
  std::error_code ignored;
  std::filesystem::remove(name, ignored);
  return stored;
}

} // namespace pageidx::test
