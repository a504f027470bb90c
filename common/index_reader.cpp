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
  const unsigned char *zero = static_cast<const unsigned char *>(
      std::memchr(title, 0, TITLE_FIELD_SIZE));
  for (const unsigned char *p = zero; p != end; ++p)
    if (*p != 0)
      return index_fault::padding_not_zero;
  return index_fault::none;
}

} // namespace

const unsigned char *record_at(const unsigned char *index, std::size_t number) {
  return index + (number - 1) * RECORD_SIZE;
}

index_check check_index(const unsigned char *index, std::size_t size) {
  std::size_t whole = size / RECORD_SIZE;
  // The first end record, once it has turned out to have records after it.
  std::size_t first_end = 0;
  for (std::size_t number = 1; number <= whole; ++number) {
    const unsigned char *record = record_at(index, number);
    index_fault fault = check_title(record);
    if (fault != index_fault::none)
      return {fault, number};
    if (is_end_record(record)) {
      // The end record's offset has no meaning a reader may rely on, so it
      // is not checked against the entries'.
      if (size == number * RECORD_SIZE) {
        if (first_end == 0)
          return {index_fault::none, number};
        return {index_fault::none, first_end, number - first_end};
      }
      // More after it: the record of a page titled "/end/" when whole
      // records follow up to an end record; if not, the file is damaged.
      if (first_end == 0) {
        if (size % RECORD_SIZE != 0 || !is_end_record(record_at(index, whole)))
          return {index_fault::bytes_after_end, number};
        first_end = number;
      }
    }
    if (number > static_cast<std::size_t>(MAX_ENTRIES))
      return {index_fault::too_many_entries, number};
    // An entry follows a form feed within the indexed part of the text.
    std::uint32_t offset = record_offset(record);
    if (offset == 0 || offset > TEXT_CAPACITY) {
      index_check check{index_fault::offset_out_of_range, number};
      check.offset = offset;
      return check;
    }
    if (number > 1) {
      std::uint32_t previous = record_offset(record_at(index, number - 1));
      if (offset <= previous) {
        index_check check{index_fault::offset_not_rising, number};
        check.offset = offset;
        check.previous_offset = previous;
        return check;
      }
    }
  }
  if (size % RECORD_SIZE != 0) {
    index_check check{index_fault::cut_short, whole + 1};
    check.record_bytes = size % RECORD_SIZE;
    return check;
  }
  return {index_fault::no_end_record, whole + 1};
}

std::size_t title_length(const unsigned char *title) {
  std::size_t length = 0;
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
    found.record = number;
    found.title = record_at(index, number);
    found.fresh_title = record_at(fresh, number);
    found.offset = record_offset(found.title);
    found.fresh_offset = record_offset(found.fresh_title);
    bool same_offset = found.offset == found.fresh_offset;
    bool last = number == records;
    if (last != (number == fresh_records)) {
      found.change = index_change::page_count;
    } else if (last) {
      found.change = index_change::none;
    } else if (std::memcmp(found.title, found.fresh_title, TITLE_FIELD_SIZE) !=
               0) {
      found.change =
          same_offset ? index_change::title : index_change::title_and_offset;
    } else if (!same_offset) {
      found.change = index_change::offset;
    } else {
      continue;
    }
    return found;
  }
}

} // namespace pageidx
