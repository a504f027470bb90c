// Reading an index file back: checking its records and decoding them, from
// bytes already in memory. The file itself is read by the caller, and what
// is found is returned as facts (which fault, which record, which offsets and
// titles) for the caller to word.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/index_format.h"

namespace pageidx {

// The bytes of an index a reader holds at once: the longest index a default
// run writes and one record more, so that any such index is read in one
// piece. A longer one, written with --whole, is read and checked piece by
// piece (index_checker).
inline constexpr std::size_t READ_LIMIT = INDEX_CAPACITY + RECORD_SIZE;
static_assert(READ_LIMIT % RECORD_SIZE == 0,
              "a piece of an index is whole records");

// What is wrong with an index, in the order the checks meet it.
enum class index_fault {
  none,
  cut_short,           // the last record is shorter than RECORD_SIZE
  no_end_record,       // the records run out before the end record
  title_not_ended,     // byte 23 of a title field is not zero
  padding_not_zero,    // a byte after the title's first zero is not zero
  offset_out_of_range, // an entry's offset is 0: no form feed comes before
  offset_not_rising,   // an entry's offset is not above the one before it
  bytes_after_end,     // the end record is not the last thing in the file
};

struct index_check {
  index_fault fault = index_fault::none;
  // The record at fault, counted from 1; or, for a sound index, the end
  // record, so that record - 1 entries come before it.
  std::size_t record = 0;
  // For a sound index, the records that follow its end record. They are
  // there when a page's own title reads "/end/": its record is then the end
  // record for every reader, and the pages after it, and the real end
  // record, are never seen.
  std::size_t records_after = 0;
  // For cut_short, the bytes of the last record.
  std::size_t record_bytes = 0;
  // For offset_out_of_range and offset_not_rising, the record's offset; for
  // offset_not_rising, the one before it too.
  std::uint32_t offset = 0;
  std::uint32_t previous_offset = 0;
};

// Checks the `size` bytes of `index`, record by record. An end record ends
// the index when it is the last thing in the file, or when whole records
// follow it up to another end record, the file's last record: those are
// checked as entries, as the records of a page titled "/end/" and of the
// pages after it. Anything else after an end record is damage.
index_check check_index(const unsigned char *index, std::size_t size);

// The same check over an index read piece by piece: check_record for each
// whole record in turn, then finish_check with the size of the file. The
// verdict is check_index's for the whole file, in the same memory whatever
// its size. Any number of entries, and any offset above 0, are sound.
struct index_checker {
  std::size_t records = 0;    // the records checked so far
  std::size_t first_end = 0;  // the first end record, 0 before one
  bool last_is_end = false;   // whether the last record was an end record
  std::uint32_t previous = 0; // the last record's offset
  index_check decided;        // a fault before any end record
  index_check pending;        // the first fault after one
  index_check held;           // the last end record's, were it an entry
  bool whole_run = false;     // more entries, or offsets, than a default
                              // run writes
};
void start_check(index_checker &checker);
// Returns 0 once the verdict is a fault whatever follows, 1 otherwise.
int check_record(index_checker &checker, const unsigned char *record);
index_check finish_check(index_checker &checker, std::size_t size);

// The record `number` (from 1) of an index.
const unsigned char *record_at(const unsigned char *index, std::size_t number);

// The length of a title field's title: its bytes before the first zero, at
// most TITLE_LENGTH.
std::size_t title_length(const unsigned char *title);

// How an index differs from another, at the first record where they part.
enum class index_change {
  none,
  offset,           // the same title at another offset
  title,            // another title at the same offset
  title_and_offset, // another title at another offset
  page_count,       // one index has its last record where the other goes on
};

struct index_comparison {
  index_change change = index_change::none;
  std::size_t record = 0; // the record where they part, counted from 1
  // That record in each: its title field and its offset.
  unsigned char title[TITLE_FIELD_SIZE] = {};
  unsigned char fresh_title[TITLE_FIELD_SIZE] = {};
  std::uint32_t offset = 0;
  std::uint32_t fresh_offset = 0;
  // The pages each index has as its readers see them, up to its first end
  // record, and the records that follow a page titled "/end/" there, which
  // readers do not see.
  std::size_t pages = 0;
  std::size_t fresh_pages = 0;
  std::size_t unseen = 0;
  std::size_t fresh_unseen = 0;
};

// Compares two sound indexes record by record, `index` as a file holds it
// and `fresh` as pageidx would write it now; each one's last record is its
// end record. The end records' offsets are not compared: the format gives
// that field no meaning, other writers put 0 there, and an index whose
// entries are all as they would be written now leads a reader to every
// page as well as a fresh one would.
index_comparison compare_index(const unsigned char *index, std::size_t size,
                               const unsigned char *fresh,
                               std::size_t fresh_size);

// How the records `record` and `fresh` of two indexes differ, each `last`
// when it is its index's last record (the end record); index_change::none
// when they are the same and the comparison goes on.
index_change change_between(const unsigned char *record, bool last,
                            const unsigned char *fresh, bool fresh_last);

// Keeps in `found` where the two part: record `number`, `record` in the
// index and `fresh` in the fresh one, their titles and offsets.
void keep_parting(index_comparison &found, std::size_t number,
                  const unsigned char *record, const unsigned char *fresh);

} // namespace pageidx
