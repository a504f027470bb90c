// The scan of a text read as a stream: whatever the size of its pieces and
// of the reads that fill them, it gives the index that is worked out from
// the whole text at once, byte for byte; and a text that the loader has
// begun goes on from where the loader stopped.

#include "core/page_stream.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "common/index_format.h"
#include "core/index_build.h"
#include "core/page_scanner.h"
#include "core/text_loader.h"
#include "platform/system.h"
#include "tests/support.h"

namespace pageidx {
namespace {

using end_to_end::index_for;

class PageStream : public test::in_temp_dir {
protected:
  ~PageStream() override { stream_capacity = 0; }

  // The index the stream gives for `text`, read from a file in pieces of
  // `capacity` bytes; with `loaded`, after the loader has taken its first
  // part. A failure of the stream leaves the index empty.
  std::string stream_index(const std::string &text, std::uint32_t capacity,
                           bool loaded = false) {
    test::write_file(file("t.txt"), text);
    EXPECT_EQ(setup_text_buffer(), 1);
    int handle = file_open(file("t.txt").c_str());
    EXPECT_NE(handle, NO_HANDLE);
    stream_capacity = capacity;
    if (loaded) {
      EXPECT_EQ(load_text_from(handle), 1);
      start_loaded_stream(handle);
    } else {
      start_stream(handle);
      EXPECT_EQ(read_stream_start(), 1);
    }
    std::string index;
    unsigned char record[RECORD_SIZE];
    int found;
    while ((found = next_stream_entry()) == 1) {
      encode_record(title_field, text_offset, record);
      index.append(reinterpret_cast<const char *>(record), RECORD_SIZE);
    }
    file_close(handle);
    if (found < 0)
      return "";
    return index + end_to_end::record("/end/", text_offset);
  }

  // The same, the records taken `room` at a time.
  std::string batched_index(const std::string &text, std::uint32_t capacity,
                            std::size_t room) {
    test::write_file(file("t.txt"), text);
    EXPECT_EQ(setup_text_buffer(), 1);
    int handle = file_open(file("t.txt").c_str());
    EXPECT_NE(handle, NO_HANDLE);
    stream_capacity = capacity;
    start_stream(handle);
    EXPECT_EQ(read_stream_start(), 1);
    std::vector<unsigned char> records(room * RECORD_SIZE);
    std::string index;
    long found;
    while ((found = next_stream_records(records.data(), room)) > 0) {
      EXPECT_LE(static_cast<std::size_t>(found), room);
      index.append(reinterpret_cast<const char *>(records.data()),
                   static_cast<std::size_t>(found) * RECORD_SIZE);
    }
    file_close(handle);
    if (found < 0)
      return "";
    return index + end_to_end::record("/end/", text_offset);
  }
};

// Texts made of the bytes with a role, and a few others, so that form
// feeds, line ends and the 0x1A byte fall on every side of every piece's
// edge.
std::string random_text(std::mt19937 &random, std::size_t size) {
  static const char bytes[] = {'\f', '\f', '\r', '\n', '\0',  'a',
                               'b',  'c',  'd',  ' ',  '\x1a'};
  std::string text;
  std::uniform_int_distribution<std::size_t> pick(0, sizeof bytes - 1);
  std::uniform_int_distribution<int> mark(0, 30);
  for (std::size_t i = 0; i < size; ++i) {
    char c = bytes[pick(random)];
    // The 0x1A byte rarely, or the scan would seldom get far.
    if (c == '\x1a' && mark(random) != 0)
      c = 'e';
    text += c;
  }
  return text;
}

TEST_F(PageStream, GivesTheIndexOfTheWholeTextWhateverItsPieces) {
  std::mt19937 random(26);
  for (std::uint32_t capacity : {48u, 49u, 50u, 61u, 100u, 333u, 4096u}) {
    for (int round = 0; round < 40; ++round) {
      std::string text = random_text(random, 1 + random() % 3000);
      SCOPED_TRACE("pieces of " + std::to_string(capacity) + " bytes, text " +
                   std::to_string(round));
      std::string expected = index_for(text, true);
      ASSERT_EQ(stream_index(text, capacity), expected);
      ASSERT_EQ(stream_index(text, capacity, true), expected);
    }
  }
}

TEST_F(PageStream, TitlesAcrossEveryEdgeOfAPiece) {
  // A form feed at each place around the edge of the first and second
  // piece, its title running on past the edge by any count of bytes.
  const std::uint32_t capacity = 64;
  for (std::size_t at = 30; at < 2 * capacity + 10; ++at) {
    std::string text(at, 'x');
    text += "\fA title of thirty bytes long.\r\nbody\fNext\n";
    SCOPED_TRACE("form feed at " + std::to_string(at));
    EXPECT_EQ(stream_index(text, capacity), index_for(text, true));
  }
}

TEST_F(PageStream, GoesOnFromTheLoadedTextInPlaceOfTheByteReadPastIt) {
  // The loader reads one byte past its buffer to learn that the text goes
  // on; the stream takes that byte as the text's, once.
  for (std::size_t at : {TEXT_CAPACITY - 5, TEXT_CAPACITY - 1, TEXT_CAPACITY,
                         TEXT_CAPACITY + 1}) {
    std::string text(at, 'y');
    text += "\fAcross the loaded bytes\r\n";
    text += std::string(70000, 'z') + "\fLast\r\n";
    SCOPED_TRACE("form feed at " + std::to_string(at));
    EXPECT_EQ(stream_index(text, 0, true), index_for(text, true));
    EXPECT_EQ(stream_index(text, 1000, true), index_for(text, true));
  }
}

TEST_F(PageStream, FindsThe0x1AAndTheFormFeedsOnEverySideOfASearchedSpan) {
  // The 0x1A byte is looked for END_SEARCH_SPAN bytes ahead of the form
  // feeds: a form feed, a title or the 0x1A at each place around the edges
  // of the first spans, in pieces of the whole memory and in pieces that
  // end elsewhere than the spans do.
  const std::size_t span = END_SEARCH_SPAN;
  std::vector<std::size_t> edges;
  for (std::size_t edge : {span, 2 * span, 3 * span})
    for (std::size_t at = edge - 3; at <= edge + 2; ++at)
      edges.push_back(at);
  for (std::size_t at : edges) {
    std::string pages;
    for (std::size_t page = 0; pages.size() < 4 * span; ++page)
      pages += "\fPage " + std::to_string(page) + "\r\n" +
               std::string(700 + page % 300, 'x');
    std::string form_feed_there = pages;
    form_feed_there[at] = '\f';
    std::string mark_there = pages;
    mark_there[at] = '\x1a';
    std::string mark_in_a_title = pages;
    mark_in_a_title[at - 1] = '\f';
    mark_in_a_title[at] = '\x1a';
    for (const std::string &text :
         {form_feed_there, mark_there, mark_in_a_title}) {
      SCOPED_TRACE("byte " + std::to_string(at));
      std::string expected = index_for(text, true);
      for (std::uint32_t capacity : {0u, 10007u, 48u}) {
        SCOPED_TRACE("pieces of " + std::to_string(capacity));
        ASSERT_EQ(stream_index(text, capacity), expected);
      }
    }
  }
}

TEST_F(PageStream, GivesTheSameRecordsWhateverTheirCountAtATime) {
  std::mt19937 random(13);
  std::string text;
  for (int page = 0; page < 500; ++page)
    text += "\f" + std::string(random() % 30, 'T') + "\n" +
            std::string(random() % 400, 'y');
  std::string with_mark = text + "\x1a\ftail";
  for (const std::string &t : {text, with_mark}) {
    std::string expected = index_for(t, true);
    for (std::size_t room : {1u, 2u, 7u, 499u, 500u, 501u, 4096u})
      for (std::uint32_t capacity : {0u, 333u}) {
        SCOPED_TRACE(std::to_string(room) + " records at a time, pieces of " +
                     std::to_string(capacity));
        EXPECT_EQ(batched_index(t, capacity, room), expected);
      }
  }
}

TEST_F(PageStream, MatchesTheScanInMemoryWithNoLimitOfEntries) {
  // Where the whole text fits the memory, the scanner with no limit of
  // entries and the stream are one scan.
  std::mt19937 random(60);
  for (int round = 0; round < 20; ++round) {
    std::string text = random_text(random, 5000 + random() % 20000);
    test::write_file(file("m.txt"), text);
    ASSERT_EQ(setup_text_buffer(), 1);
    ASSERT_EQ(load_text(file("m.txt").c_str()), 1);
    std::string in_memory;
    unsigned char record[RECORD_SIZE];
    start_scan(text_length, 0xFFFFFFFF);
    while (next_entry() == 1) {
      encode_record(title_field, text_offset, record);
      in_memory.append(reinterpret_cast<const char *>(record), RECORD_SIZE);
    }
    in_memory += end_to_end::record("/end/", text_offset);
    EXPECT_EQ(stream_index(text, 77), in_memory);
  }
}

} // namespace
} // namespace pageidx
