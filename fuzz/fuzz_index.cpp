// libFuzzer target: any bytes, as a text file, through loading, scanning and
// writing the index, checking what every index must be.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/index_reader.h"
#include "core/index_build.h"
#include "core/page_scanner.h"
#include "core/page_stream.h"
#include "core/text_loader.h"
#include "core/text_memory.h"
#include "indexer/index_file.h"
#include "lister/tags_file.h"
#include "platform/system.h"

namespace {

using namespace pageidx;

// Both paths are set once in LLVMFuzzerInitialize and reused for each input, so the same two files
// are rewritten over and over.
std::string text_path;
std::string index_path;

// `what` words the condition as it should hold. The abort is what libFuzzer records as a crash,
// keeping the input that caused it; unlike assert, the test stays in builds that define NDEBUG.
void check(bool condition, const char *what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// An empty input passes too: fwrite of 0 bytes returns 0, which equals `size`, and "wb" has
// already emptied the file of the input before. The close is checked because buffered bytes may
// reach the file only then.
void write_text(const std::uint8_t *data, std::size_t size) {
  std::FILE *file = std::fopen(text_path.c_str(), "wb");
  check(file != nullptr, "the text file can be made");
  check(std::fwrite(data, 1, size, file) == size, "the text file is written");
  check(std::fclose(file) == 0, "the text file is closed");
}

std::size_t read_index(unsigned char *out, std::size_t capacity) {
  std::FILE *file = std::fopen(index_path.c_str(), "rb");
  check(file != nullptr, "the index can be opened");
  std::size_t size = std::fread(out, 1, capacity, file);
  // fread stops at `capacity` without telling whether more follows, so one further read must meet
  // the end of the file.
  check(std::fgetc(file) == EOF, "the index holds at most 61 records");
  std::fclose(file);
  return size;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  const char *tmp = std::getenv("TMPDIR");
  // The process id keeps fuzzing processes that run side by side from writing each other's files.
  std::string base = std::string(tmp != nullptr ? tmp : "/tmp") +
                     "/pageidx-fuzz-" + std::to_string(getpid());
  text_path = base + ".txt";
  index_path = base + ".idx";
  // Registered after the two global strings were constructed, so at a normal exit it runs before
  // they are destroyed. std::abort runs no such handlers: after a broken invariant the files stay.
  std::atexit([] {
    std::remove(text_path.c_str());
    std::remove(index_path.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  write_text(data, size);

  // Needed before every load: load_text_from goes on from the current text_length and does not
  // reset it, so without this a second input would be added after the first.
  check(setup_text_buffer() == 1, "the text buffer is set up");
  check(load_text(text_path.c_str()) == 1, "the text loads");
  std::size_t expected = size < TEXT_CAPACITY ? size : TEXT_CAPACITY;
  check(text_length == expected, "the first 128000 bytes are loaded");
  // A copy of its own, because the stream further down reads its pieces into the same text memory
  // and overwrites what was loaded; the tags checks after it still need the whole text.
  static unsigned char loaded[TEXT_CAPACITY];
  text_copy(0, text_length, loaded);
  check(std::memcmp(loaded, data, expected) == 0,
        "the loaded bytes are the text's");
  // From here on the text is the loaded copy.
  const unsigned char *text_buffer = loaded;
  check(text_truncated == (size > TEXT_CAPACITY),
        "a longer text is known to be cut");

  // The file holds the index of the input before: pageidx replaces every
  // index it writes.
  check(create_index(index_path.c_str(), nullptr).refusal ==
            index_refusal::none,
        "the index is made");
  check(write_index(index_path.c_str()) == index_written::whole,
        "the index is written");

  unsigned char index[INDEX_CAPACITY];
  std::size_t index_size = read_index(index, sizeof index);
  check(index_size % RECORD_SIZE == 0, "the index is whole records");
  check(index_size >= RECORD_SIZE, "the index has its end record");

  // pageidx-list accepts every index pageidx writes. A page whose own title
  // reads "/end/" ends the index there for every reader: the reader stops
  // at the first end record and counts the records after it, and pageidx
  // has named that page.
  index_check verdict = check_index(index, index_size);
  check(verdict.fault == index_fault::none, "the reader accepts the index");
  // Record numbers count from 1, and the default is the last record, the real end record. With 4
  // records of which the second is titled "/end/", first_end becomes 2, two records follow it, and
  // end_title_entry must be 2; with no such title it stays 4, none follow, and end_title_entry
  // must be 0.
  std::size_t first_end = index_size / RECORD_SIZE;
  for (std::size_t number = 1; number < index_size / RECORD_SIZE; ++number)
    if (is_end_record(record_at(index, number))) {
      first_end = number;
      break;
    }
  check(verdict.record == first_end,
        "the reader stops at the first end record");
  check((verdict.record + verdict.records_after) * RECORD_SIZE == index_size,
        "the reader counts the records after it");
  check(static_cast<std::size_t>(end_title_entry) ==
            (verdict.records_after == 0 ? 0 : first_end),
        "pageidx names the page titled /end/");
  // And the index is current for its text, as pageidx-list INDEX TEXT
  // finds by building it again in memory.
  unsigned char fresh[INDEX_CAPACITY];
  // Scans the text memory again, so it has to come before the stream reuses that memory.
  std::size_t fresh_size = build_index(text_length, fresh);
  check(compare_index(index, index_size, fresh, fresh_size).change ==
            index_change::none,
        "the index is current for its text");

  std::size_t records = index_size / RECORD_SIZE;
  std::uint32_t last_offset = 0;
  // Goes through all records, also those behind a page titled "/end/": the end record is told by
  // its place, not by its title.
  for (std::size_t i = 0; i < records; ++i) {
    const unsigned char *record = index + i * RECORD_SIZE;
    check(record[TITLE_LENGTH] == 0, "byte 23 of every title is zero");
    std::uint32_t offset = record_offset(record);
    // Equality is allowed: a form feed as the last byte, as in "A\f", gives an empty title at
    // offset 2 in a text of 2 bytes.
    check(offset <= text_length, "offsets lie within the loaded text");
    bool is_end = i + 1 == records;
    if (is_end) {
      check(std::memcmp(record, END_TITLE, TITLE_FIELD_SIZE) == 0,
            "the end record is last");
      check(offset >= last_offset, "the scan stops at or after the last page");
      // The order of the tests matters: at offset == text_length there may be no byte to look at.
      // At the entry limit next_entry returns before it touches text_offset, so the end record
      // repeats the last title's offset.
      check(offset == text_length || text_buffer[offset] == END_OF_TEXT ||
                (i == MAX_ENTRIES && offset == last_offset),
            "the scan stops at the end, at 0x1A or at the entry limit");
      check(i == MAX_ENTRIES ||
                std::memchr(text_buffer + last_offset, FORM_FEED,
                            offset - last_offset) == nullptr,
            "no page before the end is left out");
      break;
    }
    // Strict even for the first entry, since a title starts past its form feed, at 1 or later.
    // "\f\fA" gives the offsets 1 and 2, the first title being "\fA".
    check(offset > last_offset, "offsets rise");
    check(offset >= 1 && text_buffer[offset - 1] == FORM_FEED,
          "each entry follows a form feed");
    // The search stops short of the title itself, which may hold a 0x1A byte.
    check(std::memchr(text_buffer + last_offset, END_OF_TEXT,
                      offset - last_offset) == nullptr,
          "no entry lies past a 0x1A byte");
    std::size_t length = 0;
    while (length < TITLE_LENGTH && record[length] != 0) {
      check(offset + length < text_length &&
                text_buffer[offset + length] == record[length],
            "the title is the text's line");
      ++length;
    }
    // The end of the text counts as a zero byte, so a title cut off there passes like one ended by
    // a NUL.
    unsigned char next =
        offset + length < text_length ? text_buffer[offset + length] : 0;
    check(length == TITLE_LENGTH || next == '\r' || next == '\n' || next == 0,
          "the title runs to its line's end or to 23 bytes");
    for (std::size_t b = length; b < TITLE_FIELD_SIZE; ++b)
      check(record[b] == 0, "the title is zero-filled");
    last_offset = offset;
  }

  // The text as a stream, in pieces small enough that its titles cross
  // them, gives the whole-text scan in memory with no limit of entries.
  if (size <= TEXT_CAPACITY) {
    std::vector<unsigned char> in_memory;
    unsigned char record[RECORD_SIZE];
    // Lifts the limit of MAX_ENTRIES, which the stream does not have either.
    start_scan(text_length, 0xFFFFFFFF);
    while (next_entry() == 1) {
      encode_record(title_field, text_offset, record);
      in_memory.insert(in_memory.end(), record, record + RECORD_SIZE);
    }
    // Saved now, because the stream writes the same text_offset and title_field.
    std::uint32_t in_memory_end = text_offset;
    int handle = file_open(text_path.c_str());
    check(handle != NO_HANDLE, "the text opens again");
    // The least capacity allowed plus 0 to 255 bytes by the input's first byte, so the fuzzer
    // itself moves the places where pieces meet.
    stream_capacity = static_cast<std::uint32_t>(2 * TITLE_FIELD_SIZE +
                                                 (size > 0 ? data[0] : 0));
    start_stream(handle);
    check(read_stream_start() == 1, "the stream reads its first piece");
    std::vector<unsigned char> streamed;
    int found;
    while ((found = next_stream_entry()) == 1) {
      encode_record(title_field, text_offset, record);
      streamed.insert(streamed.end(), record, record + RECORD_SIZE);
    }
    file_close(handle);
    // Zero makes the next start of a stream take the whole text memory again.
    stream_capacity = 0;
    // The loop ends on 0 and on -1 alike; only 0 means the text was read through.
    check(found == 0, "the stream reads to the end");
    check(streamed == in_memory, "the stream gives the scan's entries");
    check(text_offset == in_memory_end, "the stream stops where the scan does");
    check(!stream_cut, "a short text is never cut");
  }

  // Both tags files of the entries a reader sees: each tag's line holds its
  // title, and no line of either file is broken by what a title holds.
  std::vector<tag_page> pages(verdict.record - 1);
  for (std::size_t i = 0; i < pages.size(); ++i)
    pages[i] = {record_at(index, i + 1),
                record_offset(record_at(index, i + 1))};
  text_coding coding = coding_of(text_buffer, text_length, text_truncated);
  tag_places places =
      find_places(pages.data(), pages.size(), text_buffer, coding);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // The three checks together allow one value only: in "ab\ncd\fTitle" the title is at 6 and its
    // line must start at 3.
    std::uint32_t start = places[i].line_start;
    check(start < pages[i].offset, "the title's line starts before it");
    check(start == 0 || text_buffer[start - 1] == '\n',
          "the title's line starts after a line end");
    check(std::memchr(text_buffer + start, '\n', pages[i].offset - start) ==
              nullptr,
          "no line ends between its start and the title");
  }
  vi_tags lines;
  add_vi_tags("t.txt", pages.data(), pages.size(), places, coding, lines);
  out_bytes tags_bytes;
  vi_tags_file(lines, tags_bytes);
  out_bytes etags_bytes;
  etags_section("t.txt", pages.data(), pages.size(), places, text_buffer,
                coding, etags_bytes);
  // Built with explicit sizes, so a NUL inside is kept for the search below, and copied before the
  // buffers are released.
  std::string tags(tags_bytes.bytes, tags_bytes.size);
  std::string etags(etags_bytes.bytes, etags_bytes.size);
  release(tags_bytes);
  release(etags_bytes);
  release(lines);
  release(places);
  std::size_t tabs = 0;
  // Unsigned, so that bytes from 0x80 up do not turn negative and fail as controls.
  for (unsigned char c : tags) {
    check(c >= 0x20 || c == '\t' || c == '\n', "a tags line holds no control");
    tabs += c == '\t';
    if (c == '\n') {
      check(tabs == 2, "a tags line has three fields");
      tabs = 0;
    }
  }
  check(tags.size() > 0 && tags.back() == '\n', "the tags file ends a line");
  // Counted over the whole file: a lone DEL or SOH copied raw from a title would make the totals
  // differ.
  check(std::count(etags.begin(), etags.end(), '\x7f') ==
            std::count(etags.begin(), etags.end(), '\x01'),
        "each TAGS line has one DEL and one SOH");
  check(etags.find('\0') == std::string::npos, "a TAGS file holds no NUL");
  return 0;
}
