#include "common/index_reader.h"

#include <cstring>

namespace pageidx {

namespace {

// Checks a title field: a zero at byte 23 and nothing but zeros after the
// title's first zero byte.
index_fault check_title(const unsigned char *title) {
  if (title[TITLE_LENGTH] != 0)
    return index_fault::title_not_ended;
  const unsigned char *end = title + TITLE_FIELD_SIZE;
  for (const unsigned char *p = title + title_length(title); p != end; ++p)
    if (*p != 0)
      return index_fault::padding_not_zero;
  return index_fault::none;
}

} // namespace

const unsigned char *record_at(const unsigned char *index, std::size_t number) {
  return index + (number - 1) * RECORD_SIZE;
}

void start_check(index_checker &checker) { checker = index_checker{}; }

namespace {

// The fault of `record`, number `number`, checked as an entry after one at
// `previous`; none when it is sound.
index_check entry_fault(const unsigned char *record, std::size_t number,
                        std::uint32_t previous) {
  std::uint32_t offset = record_offset(record);
  index_check check;
  check.record = number;
  check.offset = offset;
  if (offset == 0) {
    check.fault = index_fault::offset_out_of_range;
  } else if (number > 1 && offset <= previous) {
    check.fault = index_fault::offset_not_rising;
    check.previous_offset = previous;
  }
  return check;
}

// Keeps `fault` as the one found after the first end record, unless one was
// found before it.
void keep_pending(index_checker &checker, const index_check &fault) {
  if (fault.fault != index_fault::none &&
      checker.pending.fault == index_fault::none)
    checker.pending = fault;
}

// check_record for any record.
int any_record(index_checker &checker, const unsigned char *record) {
  if (checker.decided.fault != index_fault::none)
    return 0;
  std::size_t number = ++checker.records;
  // The end record before this one was no index's last: it is checked as
  // the entry of a page titled "/end/".
  if (checker.last_is_end)
    keep_pending(checker, checker.held);
  checker.held = {};
  index_check fault;
  fault.fault = check_title(record);
  fault.record = number;
  if (fault.fault == index_fault::none) {
    fault = entry_fault(record, number, checker.previous);
    std::uint32_t offset = fault.offset;
    // Only a whole run writes more records, or an entry past the bytes a
    // default run reads; the end record's offset is each writer's own.
    if (number > static_cast<std::size_t>(MAX_ENTRIES) + 1 ||
        (offset > TEXT_CAPACITY && !is_end_record(record)))
      checker.whole_run = true;
    checker.previous = offset;
  }
  checker.last_is_end = is_end_record(record);
  if (checker.last_is_end) {
    // The end record's offset has no meaning a reader may rely on, so it
    // is not checked against the entries' unless records follow it.
    checker.held = fault;
    if (checker.first_end == 0)
      checker.first_end = number;
    return 1;
  }
  if (checker.first_end != 0) {
    keep_pending(checker, fault);
    return 1;
  }
  checker.decided = fault;
  return fault.fault == index_fault::none ? 1 : 0;
}

// Whether any_record, given `record`, would take it as a sound entry
// that follows entries, before any end record: then this does what it
// would, at less cost. Most records of an index are such.
bool took_plain_entry(index_checker &checker, const unsigned char *record) {
  if (checker.decided.fault != index_fault::none || checker.last_is_end ||
      checker.first_end != 0 || record[0] == END_TITLE[0] ||
      check_title(record) != index_fault::none)
    return false;
  std::uint32_t offset = record_offset(record);
  std::size_t number = checker.records + 1;
  if (offset == 0 || (number > 1 && offset <= checker.previous))
    return false;
  checker.records = number;
  if (number > static_cast<std::size_t>(MAX_ENTRIES) + 1 ||
      offset > TEXT_CAPACITY)
    checker.whole_run = true;
  checker.previous = offset;
  // The verdict so far: no fault, at this record.
  checker.decided.record = number;
  checker.decided.offset = offset;
  return true;
}

} // namespace

int check_record(index_checker &checker, const unsigned char *record) {
  return took_plain_entry(checker, record) ? 1 : any_record(checker, record);
}

index_check finish_check(index_checker &checker, std::size_t size) {
  if (checker.decided.fault != index_fault::none)
    return checker.decided;
  std::size_t whole = checker.records;
  bool ends_whole = size % RECORD_SIZE == 0 && checker.last_is_end;
  // An end record with anything after it but whole records up to an end
  // record, the last thing in the file, is damage.
  if (checker.first_end != 0 && !ends_whole &&
      !(checker.first_end == whole && size % RECORD_SIZE == 0))
    return {index_fault::bytes_after_end, checker.first_end};
  if (ends_whole) {
    if (checker.first_end == whole)
      return {index_fault::none, whole};
    if (checker.pending.fault != index_fault::none)
      return checker.pending;
    return {index_fault::none, checker.first_end, whole - checker.first_end};
  }
  if (size % RECORD_SIZE != 0) {
    index_check check{index_fault::cut_short, whole + 1};
    check.record_bytes = size % RECORD_SIZE;
    return check;
  }
  return {index_fault::no_end_record, whole + 1};
}

index_check check_index(const unsigned char *index, std::size_t size) {
  index_checker checker;
  start_check(checker);
  std::size_t whole = size / RECORD_SIZE;
  for (std::size_t number = 1; number <= whole; ++number) {
    const unsigned char *record = record_at(index, number);
    if (check_record(checker, record) == 0)
      break;
  }
  return finish_check(checker, size);
}

std::size_t title_length(const unsigned char *title) {
  // A word at a time while no byte is zero, most titles being most of the
  // field long; the word that ends at the title's end covers the bytes
  // left. Only the word that may hold the zero is looked at byte by byte.
  // (The test finds whether a zero is there, not where.)
  using word = std::size_t;
  constexpr word ones = ~word(0) / 0xFF;
  constexpr word highs = ones * 0x80;
  std::size_t length = 0;
  for (std::size_t at = 0;; at += sizeof(word)) {
    // The last word ends where the title does.
    bool last = at + sizeof(word) >= TITLE_LENGTH;
    if (last)
      at = TITLE_LENGTH - sizeof(word);
    word bytes;
    std::memcpy(&bytes, title + at, sizeof bytes);
    if (((bytes - ones) & ~bytes & highs) != 0)
      break;
    length = at + sizeof(word);
    if (last)
      return TITLE_LENGTH;
  }
  while (length < TITLE_LENGTH && title[length] != 0)
    ++length;
  return length;
}

namespace {

// The entries of a sound index of `records` records that a reader sees:
// those before its first end record.
std::size_t pages_seen(const unsigned char *index, std::size_t records) {
  std::size_t number = 1;
  while (number < records && !is_end_record(record_at(index, number)))
    ++number;
  return number - 1;
}

} // namespace

index_comparison compare_index(const unsigned char *index, std::size_t size,
                               const unsigned char *fresh,
                               std::size_t fresh_size) {
  std::size_t records = size / RECORD_SIZE;
  std::size_t fresh_records = fresh_size / RECORD_SIZE;
  index_comparison found;
  found.pages = pages_seen(index, records);
  found.fresh_pages = pages_seen(fresh, fresh_records);
  found.unseen = records - 1 - found.pages;
  found.fresh_unseen = fresh_records - 1 - found.fresh_pages;
  for (std::size_t number = 1;; ++number) {
    const unsigned char *record = record_at(index, number);
    const unsigned char *fresh_record = record_at(fresh, number);
    bool last = number == records;
    found.change =
        change_between(record, last, fresh_record, number == fresh_records);
    if (found.change == index_change::none && !last)
      continue;
    keep_parting(found, number, record, fresh_record);
    return found;
  }
}

void keep_parting(index_comparison &found, std::size_t number,
                  const unsigned char *record, const unsigned char *fresh) {
  found.record = number;
  std::memcpy(found.title, record, TITLE_FIELD_SIZE);
  std::memcpy(found.fresh_title, fresh, TITLE_FIELD_SIZE);
  found.offset = record_offset(record);
  found.fresh_offset = record_offset(fresh);
}

index_change change_between(const unsigned char *record, bool last,
                            const unsigned char *fresh, bool fresh_last) {
  bool same_offset = record_offset(record) == record_offset(fresh);
  if (last != fresh_last)
    return index_change::page_count;
  // The end record's offset has no meaning a reader may rely on: it is not
  // compared.
  if (last)
    return index_change::none;
  if (std::memcmp(record, fresh, TITLE_FIELD_SIZE) != 0)
    return same_offset ? index_change::title : index_change::title_and_offset;
  return same_offset ? index_change::none : index_change::offset;
}

} // namespace pageidx
