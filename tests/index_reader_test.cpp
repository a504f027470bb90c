// Reading an index back: a sound index is taken whole up to its end record,
// and every kind of damage is found at the record where it lies.

#include "common/index_reader.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support.h"

namespace pageidx {
namespace {

using test::record;

using namespace std::string_literals;

std::string end_record(std::uint32_t offset) {
  return record(END_TITLE, offset);
}

// A record whose title fills its field, byte 23 and all, with 'x'.
std::string unended_record(std::uint32_t offset) {
  // record() is given 23 bytes, which leaves byte 23 as the closing zero, so that byte has to be
  // overwritten afterwards.
  std::string r = record(std::string(TITLE_LENGTH, 'x'), offset);
  r[TITLE_LENGTH] = 'x';
  return r;
}

// `count` entries with rising offsets.
std::string entries(int count) {
  // Offsets go up in tens, so entries(3) has 10, 20 and 30. No end record is added; each case
  // appends its own and picks an offset to suit.
  std::string index;
  for (int i = 1; i <= count; ++i)
    index += record("Page " + std::to_string(i), 10u * i);
  return index;
}

index_check check(const std::string &index) {
  // The length goes along with the pointer because the index is full of zero bytes and may be cut
  // at any place.
  return check_index(reinterpret_cast<const unsigned char *>(index.data()),
                     index.size());
}

TEST(CheckIndex, TakesSoundIndexesUpToTheirEndRecord) {
  // Records are numbered from 1, so the end record's number is the number of entries plus one: 4
  // after three entries. Only a title equal to "/end/" ends the index; "/end/x" and "/end" are
  // ordinary entries.
  struct {
    const char *name;
    std::string index;
    std::size_t end_record;
  } cases[] = {
      {"no entries", end_record(0), 1},
      {"the longest index", entries(MAX_ENTRIES) + end_record(600), 61},
      // The end record's offset means nothing a reader may rely on.
      {"end offset zero", entries(3) + end_record(0), 4},
      {"end offset at the last entry", entries(2) + end_record(20), 3},
      // A title may hold any byte but NUL, and use all 23 bytes.
      {"odd titles",
       record("\x0c\x1a\xC9\xCD\xBB\\\r\n", 1) +
           record(std::string(23, '\xFF'), 2) + record("", 3) + end_record(3),
       4},
      {"a title that only begins with /end/",
       record("/end/x", 1) + record("/end", 2) + end_record(2), 3},
      {"entries at the first and last offsets a text may have",
       record("A", 1) + record("B", 128000) + end_record(128000), 3},
      {"offsets rising by one", record("A", 1) + record("", 2) + end_record(2),
       3},
      // What pageidx --whole writes: any number of entries, any offset.
      {"61 entries", entries(MAX_ENTRIES + 1) + end_record(700), 62},
      {"100,000 entries", entries(100000) + end_record(1000001), 100001},
      {"an entry past 128,000 bytes",
       entries(1) + record("B", 128001) + end_record(128001), 3},
      {"the last offset a record can hold",
       record("A", 1) + record("B", 0xFFFFFFFF) + end_record(0xFFFFFFFF), 3},
  };
  // The largest offset, 0xFFFFFFFF, passes only if offsets are compared as unsigned numbers; as a
  // signed value it would seem to fall below 1.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    index_check result = check(c.index);
    EXPECT_EQ(result.fault, index_fault::none);
    EXPECT_EQ(result.record, c.end_record);
    EXPECT_EQ(result.records_after, 0u);
  }
}

TEST(CheckIndex, EndsAtAPageTitledEndAndCountsTheRecordsAfterIt) {
  // What pageidx writes for a text with a page whose title line is "/end/":
  // its record is an end record, with the later pages and the real end
  // record after it.
  std::string sixty = entries(MAX_ENTRIES);
  // Only the title field of the first record is exchanged. Its offset stays 10, below the 20 of
  // the next record, so the index remains sound.
  sixty.replace(0, TITLE_FIELD_SIZE, end_record(0), 0, TITLE_FIELD_SIZE);
  // The count after the first "/end/" record includes the real end record. With A, /end/, B,
  // /end/, /end/ the first is record 2 and 3 records follow it.
  struct {
    const char *name;
    std::string index;
    std::size_t end_record;
    std::size_t records_after;
  } cases[] = {
      {"the first page", end_record(6) + record("Second", 12) + end_record(24),
       1, 2},
      {"a page in the middle",
       record("One", 1) + end_record(9) + record("Two", 20) + end_record(30), 2,
       2},
      {"the last page", entries(2) + end_record(30) + end_record(30), 3, 1},
      {"two such pages",
       record("A", 1) + end_record(5) + record("B", 9) + end_record(13) +
           end_record(20),
       2, 3},
      {"the first of 60 pages", sixty + end_record(600), 1, 60},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    index_check result = check(c.index);
    EXPECT_EQ(result.fault, index_fault::none);
    // The record reported is the first one titled "/end/", where a reader stops, and not the one
    // that closes the file.
    EXPECT_EQ(result.record, c.end_record);
    EXPECT_EQ(result.records_after, c.records_after);
  }
}

TEST(CheckIndex, FindsDamageAtTheRecordWhereItLies) {
  // Four records, 112 bytes. One byte less leaves three whole records and 27 bytes, so the cut is
  // in record 4; the first 30 bytes are one record and 2 bytes, so the cut is in record 2.
  std::string sound = entries(3) + end_record(40);
  // A missing end record is reported at the number it would have had: 3 after two entries, 1 in an
  // empty file. What follows an end record is judged by how the file closes. If its last whole
  // record is an end record with no stray bytes after it, the records between are checked as
  // entries; otherwise the fault is bytes_after_end at the first end record.
  struct {
    const char *name;
    std::string index;
    index_fault fault;
    std::size_t record;
  } cases[] = {
      {"empty file", "", index_fault::no_end_record, 1},
      {"no end record", entries(2), index_fault::no_end_record, 3},
      {"cut in the end record", sound.substr(0, sound.size() - 1),
       index_fault::cut_short, 4},
      {"cut in an entry", sound.substr(0, 30), index_fault::cut_short, 2},
      {"a few stray bytes", "/end/", index_fault::cut_short, 1},
      {"byte 23 set", entries(1) + unended_record(20),
       index_fault::title_not_ended, 2},
      {"byte 23 set in the end record",
       entries(1) + "/end/" + std::string(18, '\0') + "x" + "\0\0\0\0"s,
       index_fault::title_not_ended, 2},
      {"bytes after a title's zero", record("Ab\0c"s, 1) + end_record(1),
       index_fault::padding_not_zero, 1},
      {"end title with more after its zero",
       entries(1) + record("/end/\0x"s, 20), index_fault::padding_not_zero, 2},
      {"equal offsets", record("A", 5) + record("B", 5) + end_record(5),
       index_fault::offset_not_rising, 2},
      {"falling offsets", entries(2) + record("C", 15) + end_record(30),
       index_fault::offset_not_rising, 3},
      // An entry follows a form feed, so no entry starts a text.
      {"an entry at offset 0", record("A", 0) + end_record(0),
       index_fault::offset_out_of_range, 1},
      {"an entry at offset 0 after 100 sound ones",
       entries(100) + record("B", 0) + end_record(2000),
       index_fault::offset_out_of_range, 101},
      {"a byte after the end record", sound + "\n",
       index_fault::bytes_after_end, 4},
      {"a record after the end record", sound + record("D", 50),
       index_fault::bytes_after_end, 4},
      {"part of a record after records that follow the end record",
       sound + record("D", 50) + end_record(60) + "/en",
       index_fault::bytes_after_end, 4},
      // Whole records after an end record, up to another, are the pages
      // after one titled "/end/", and are checked as entries.
      {"two indexes one after the other", sound + sound,
       index_fault::offset_not_rising, 5},
      {"byte 23 set after an end record",
       sound + unended_record(50) + end_record(60),
       index_fault::title_not_ended, 5},
      {"a page titled /end/ at offset 0",
       end_record(0) + record("A", 5) + end_record(9),
       index_fault::offset_out_of_range, 1},
      {"a fault after a page titled /end/ in a long index",
       entries(70) + end_record(701) + entries(3) + end_record(900),
       index_fault::offset_not_rising, 72},
      {"a fault after a page titled /end/, then bytes after the end",
       entries(70) + end_record(701) + entries(3) + end_record(900) + "x",
       index_fault::bytes_after_end, 71},
  };
  // The last two cases differ by one byte. Record 71 is "/end/" at 701 and record 72 falls back to
  // 10, a fault at 72. With "x" appended, the file no longer closes with an end record, and
  // bytes_after_end at 71 takes precedence over that fault.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    index_check result = check(c.index);
    EXPECT_EQ(result.fault, c.fault);
    EXPECT_EQ(result.record, c.record);
  }
}

TEST(CheckIndex, GivesTheBytesAndOffsetsAtFault) {
  // record_bytes is how much of a cut record is there: "/end/" and two zeros make 7. An offset of
  // 0 after 5 is also a falling one, but out of range comes first and previous_offset stays 0.
  // That index has no end record either, and the earlier fault is still the one given.
  struct {
    const char *name;
    std::string index;
    index_fault fault;
    std::size_t record_bytes;
    std::uint32_t offset, previous_offset;
  } cases[] = {
      {"cut in the second record", record("A", 5) + "/end/\0\0"s,
       index_fault::cut_short, 7, 0, 0},
      {"an offset of 0", record("A", 5) + record("B", 0),
       index_fault::offset_out_of_range, 0, 0, 0},
      {"a falling offset", record("A", 9) + record("B", 4) + end_record(9),
       index_fault::offset_not_rising, 0, 4, 9},
  };
  // Fields that do not belong to the fault found are expected to be 0, so a caller can tell them
  // from leftovers of an earlier record.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    index_check result = check(c.index);
    EXPECT_EQ(result.fault, c.fault);
    EXPECT_EQ(result.record_bytes, c.record_bytes);
    EXPECT_EQ(result.offset, c.offset);
    EXPECT_EQ(result.previous_offset, c.previous_offset);
  }
}

TEST(CompareIndex, GivesTheRecordWhereTheyPartAndWhatEachHolds) {
  // Two pages and the end record; this side stays the same throughout, so only the fresh index
  // varies.
  const std::string index =
      record("One", 5) + record("Two", 20) + end_record(40);
  // The first record that differs decides. With a page more, record 3 is "/end/" on one side and
  // "Three" on the other: that is page_count, not title_and_offset, though both title and offset
  // differ. When no entry differs, the record given is the end record, number 3, with each side's
  // own offset.
  struct {
    const char *name;
    std::string fresh;
    index_change change;
    std::size_t record;
    std::string title, fresh_title;
    std::uint32_t offset, fresh_offset;
    std::size_t fresh_pages;
  } cases[] = {
      {"the same", index, index_change::none, 3, "/end/", "/end/", 40, 40, 2},
      {"another offset", record("One", 5) + record("Two", 21) + end_record(41),
       index_change::offset, 2, "Two", "Two", 20, 21, 2},
      {"another title", record("Uno", 5) + record("Two", 20) + end_record(40),
       index_change::title, 1, "One", "Uno", 5, 5, 2},
      {"another page", record("One", 5) + record("Six", 22) + end_record(40),
       index_change::title_and_offset, 2, "Two", "Six", 20, 22, 2},
      {"a page more",
       record("One", 5) + record("Two", 20) + record("Three", 30) +
           end_record(40),
       index_change::page_count, 3, "/end/", "Three", 40, 30, 3},
      // The end record's offset means nothing: another writer's 0, or the
      // last page grown, leaves every entry as it is.
      {"the last page longer",
       record("One", 5) + record("Two", 20) + end_record(44),
       index_change::none, 3, "/end/", "/end/", 40, 44, 2},
      {"an end record's offset of 0",
       record("One", 5) + record("Two", 20) + end_record(0), index_change::none,
       3, "/end/", "/end/", 40, 0, 2},
  };
  auto bytes = [](const std::string &s) {
    return reinterpret_cast<const unsigned char *>(s.data());
  };
  // The title is cut by title_length, since the field is 24 bytes wide and padded with zeros that
  // the expected strings do not have.
  auto title = [](const unsigned char *field) {
    return std::string(reinterpret_cast<const char *>(field),
                       title_length(field));
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The existing index goes first and the fresh one second; exchanged, the plain and the fresh_
    // fields of the result would change places.
    index_comparison result = compare_index(bytes(index), index.size(),
                                            bytes(c.fresh), c.fresh.size());
    EXPECT_EQ(result.change, c.change);
    EXPECT_EQ(result.record, c.record);
    EXPECT_EQ(title(result.title), c.title);
    EXPECT_EQ(title(result.fresh_title), c.fresh_title);
    EXPECT_EQ(result.offset, c.offset);
    EXPECT_EQ(result.fresh_offset, c.fresh_offset);
    // The end record is not counted, so three records are two pages.
    EXPECT_EQ(result.pages, 2u);
    EXPECT_EQ(result.fresh_pages, c.fresh_pages);
  }
}

TEST(CheckIndex, GivesTheSameVerdictPieceByPiece) {
  // The checker fed one record at a time, as a reader of a long index feeds
  // it, and check_index over the whole file agree on every index: sound,
  // damaged early or late, with a page titled "/end/", cut at any length.
  std::string page_end = entries(70) + end_record(701) + record("Z", 800);
  // In page_end the record after the "/end/" page, number 72, has offset 800. The entry at 700
  // after it therefore falls, a fault that can only count once a later end record is seen. In the
  // last index the fault is at record 4, and the 80 entries after it must not replace it.
  std::vector<std::string> indexes = {
      entries(100) + end_record(1001),
      page_end + end_record(900),
      page_end + record("Y", 700) + end_record(900),
      page_end + end_record(900) + "tail",
      entries(3) + unended_record(40) + entries(80) + end_record(900),
  };
  std::string sound = entries(65) + end_record(650);
  // 13 has no common factor with 28, so the cuts fall at each of the 28 places within a record,
  // the boundary included: 364 bytes, for one, is exactly 13 records.
  for (std::size_t cut = 0; cut <= sound.size(); cut += 13)
    indexes.push_back(sound.substr(0, cut));
  for (const std::string &index : indexes) {
    SCOPED_TRACE(std::to_string(index.size()) + " bytes");
    index_check whole = check(index);
    index_checker checker;
    start_check(checker);
    const auto *bytes = reinterpret_cast<const unsigned char *>(index.data());
    // Only whole records are fed. A remainder, such as the 4 bytes of "tail" or a cut of 26 bytes
    // with no record at all, is made known to the checker by the total size given to finish_check.
    for (std::size_t at = 0; at + RECORD_SIZE <= index.size();
         at += RECORD_SIZE)
      check_record(checker, bytes + at);
    index_check pieces = finish_check(checker, index.size());
    EXPECT_EQ(pieces.fault, whole.fault);
    EXPECT_EQ(pieces.record, whole.record);
    EXPECT_EQ(pieces.records_after, whole.records_after);
    EXPECT_EQ(pieces.offset, whole.offset);
  }
}

TEST(CheckIndex, TellsAWholeIndexFromADefaultOne) {
  // An index is a whole one if it has more than 60 entries or an entry offset above 128,000; 60
  // entries, or an offset of exactly 128,000, still fit a default one.
  struct {
    const char *name;
    std::string index;
    bool whole;
  } cases[] = {
      {"60 entries", entries(MAX_ENTRIES) + end_record(600), false},
      {"61 entries", entries(MAX_ENTRIES + 1) + end_record(610), true},
      {"an entry at 128,000", record("A", 128000) + end_record(128000), false},
      {"an entry past 128,000", record("A", 128001) + end_record(128001), true},
      // The end record's offset is each writer's own.
      {"an end record past 128,000", record("A", 9) + end_record(128001),
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    index_checker checker;
    start_check(checker);
    // Each index here is made of whole records, so the loop can run to its size without reading
    // past the end.
    for (std::size_t at = 0; at < c.index.size(); at += RECORD_SIZE)
      check_record(checker,
                   reinterpret_cast<const unsigned char *>(c.index.data()) +
                       at);
    // Both kinds must pass as sound: whole_run tells which kind of index it is and is not a fault.
    EXPECT_EQ(finish_check(checker, c.index.size()).fault, index_fault::none);
    EXPECT_EQ(checker.whole_run, c.whole);
  }
}

TEST(TitleLength, EndsAtTheFirstZeroOrAtTwentyThreeBytes) {
  // A zero at each place of the field, after bytes that a word at a time
  // must not take for one (0x01, 0x80, 0xFF); none before byte 23.
  const std::string before = "\x01\x80\xff high and low bytes, then more";
  // The range takes in 24, where the field has no zero at all. At 23 the zero is in the last byte,
  // and both give a length of 23.
  for (std::size_t at = 0; at <= TITLE_FIELD_SIZE; ++at) {
    SCOPED_TRACE(at);
    std::string field = before.substr(0, at);
    // Filling up to a whole record puts the first zero at byte `at` and gives title_length a
    // complete record to read from. For 24 the zeros start in the offset, so a scan that ran on
    // past the field would return 24 instead of 23.
    field.resize(RECORD_SIZE, '\0');
    EXPECT_EQ(
        title_length(reinterpret_cast<const unsigned char *>(field.data())),
        at < TITLE_LENGTH ? at : TITLE_LENGTH);
  }
}

TEST(RecordOffset, ReadsLeastSignificantByteFirst) {
  std::string r = record("T", 0);
  // The offset bytes are written by hand, so the test does not depend on the order in which
  // record() stores them. All four are above 0x7F and would spoil the sum if they were widened as
  // signed values.
  r.replace(24, 4, "\xD4\xC3\xB2\xA1"s);
  EXPECT_EQ(record_offset(reinterpret_cast<const unsigned char *>(r.data())),
            0xA1B2C3D4u);
  // 0x70 + 0x11 * 256 + 0x01 * 65536 is 112 + 4352 + 65536 = 70000, the same value and bytes that
  // the encode_record test uses.
  r.replace(24, 4, "\x70\x11\x01\x00"s);
  EXPECT_EQ(record_offset(reinterpret_cast<const unsigned char *>(r.data())),
            70000u);
}

} // namespace
} // namespace pageidx
