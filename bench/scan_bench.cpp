// The scan and the whole index over a full buffer of 128,000 bytes, in
// bytes of text per second. The byte-at-a-time walk that the scan replaces
// runs beside it, for comparison.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/index_build.h"
#include "core/page_scanner.h"
#include "core/text_loader.h"
#include "harness/text_store.h"

namespace {

using namespace pageidx;

// TEXT_CAPACITY bytes of CRLF lines: `page_count` pages of equal length, each
// opened by a form feed and a title line, or one page with no form feed at
// all when `page_count` is 0 (the scan then searches the whole buffer). No
// 0x1A byte, so only the entry limit or the end of the buffer stops the scan.
std::string make_text(int page_count) {
  const std::string line =
      "The quick brown fox jumps over the lazy dog again and again.\r\n";
  std::size_t page_size =
      page_count > 0 ? TEXT_CAPACITY / static_cast<std::size_t>(page_count)
                     : TEXT_CAPACITY;
  std::string text;
  text.reserve(TEXT_CAPACITY + page_size);
  for (int page = 1; text.size() < TEXT_CAPACITY; ++page) {
    std::size_t end = text.size() + page_size;
    if (page_count > 0)
      text += "\x0c"
              "Chapter " +
              std::to_string(page) + ": the handbook\r\n";
    while (text.size() < end)
      text += line;
    text.resize(end);
  }
  text.resize(TEXT_CAPACITY);
  return text;
}

const unsigned char *bytes_of(const std::string &text) {
  return reinterpret_cast<const unsigned char *>(text.data());
}

void set_up(benchmark::State &state, const std::string &text) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
  state.counters["pages"] = static_cast<double>(state.range(0));
}

// Puts `text` into the text memory, where the scan reads it.
void store(const std::string &text) {
  if (!test::store_text(text))
    std::abort();
}

// Every entry and the search for more that the warning needs, as a run does.
void scan(benchmark::State &state) {
  const std::string text = make_text(static_cast<int>(state.range(0)));
  store(text);
  for (auto _ : state) {
    start_scan(static_cast<std::uint32_t>(text.size()));
    while (next_entry() == 1)
      benchmark::DoNotOptimize(title_field);
    benchmark::DoNotOptimize(pages_left_out());
    benchmark::DoNotOptimize(text_offset);
  }
  set_up(state, text);
}
BENCHMARK(scan)->Arg(68)->Arg(0);

// The index as written: the scan, the records and the end record.
void build_whole_index(benchmark::State &state) {
  const std::string text = make_text(static_cast<int>(state.range(0)));
  unsigned char index[INDEX_CAPACITY];
  store(text);
  for (auto _ : state) {
    std::size_t size =
        build_index(static_cast<std::uint32_t>(text.size()), index);
    benchmark::DoNotOptimize(size);
    benchmark::DoNotOptimize(index);
  }
  set_up(state, text);
}
BENCHMARK(build_whole_index)->Arg(68)->Arg(0);

// For comparison: one byte at a time with a running offset, the same
// entries and the same stop.
void bytewise_walk(benchmark::State &state) {
  const std::string text = make_text(static_cast<int>(state.range(0)));
  const unsigned char *start = bytes_of(text);
  const unsigned char *end = start + text.size();
  unsigned char title[TITLE_FIELD_SIZE];
  for (auto _ : state) {
    const unsigned char *position = start;
    std::uint32_t offset = 0;
    for (int entry = 0; entry < MAX_ENTRIES; ++entry) {
      while (position != end && *position != FORM_FEED &&
             *position != END_OF_TEXT) {
        ++position;
        ++offset;
      }
      if (position == end || *position == END_OF_TEXT)
        break;
      ++position;
      ++offset;
      copy_line(position, end, title, TITLE_LENGTH);
      benchmark::DoNotOptimize(title);
    }
    benchmark::DoNotOptimize(offset);
  }
  set_up(state, text);
}
BENCHMARK(bytewise_walk)->Arg(68)->Arg(0);

} // namespace
