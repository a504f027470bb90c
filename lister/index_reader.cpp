/*
 * Checks the bytes of a page index held in memory, compares them with a freshly built index, and
 * turns both outcomes into text for a diagnostic. The check comes first: the comparison and the
 * wording of a change index straight into the records, so they need indexes that passed it. A
 * verdict carries a record number counted from 1, and the describing functions go back to the same
 * bytes with that number for titles and offsets. No state is kept between calls.
 */
#include "lister/index_reader.h"

#include <cstdio>
#include <cstring>

namespace pageidx {

namespace {

// Checks a title field: a zero at byte 23 and nothing but zeros after the
// title's first zero byte.
index_fault check_title(const unsigned char *title) {
  // This test must come first: it guarantees that the search below finds a zero, so the loop never
  // starts from a null pointer.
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

// Records are numbered from 1, as the messages show them, so record 1 is at byte 0. Neither end is
// checked: the caller keeps the number between 1 and the count of whole records.
const unsigned char *record_at(const unsigned char *index, std::size_t number) {
  return index + (number - 1) * RECORD_SIZE;
}

// Walks the whole records in order and returns at the first fault with that record's number. For a
// sound index the number is that of the first end record, so the entries a reader sees are one
// fewer. An empty input skips the loop and comes back as no_end_record at record 1.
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
        // With five records, the third titled "/end/" and the fifth the real end, this gives
        // record 3 with 2 records after it.
        return {index_fault::none, first_end, number - first_end};
      }
      // More after it: the record of a page titled "/end/" when whole
      // records follow up to an end record; if not, the file is damaged.
      if (first_end == 0) {
        // Looking ahead to the last whole record settles it here: once first_end is set, the loop
        // is bound to reach an end record that closes the file exactly, unless another fault comes
        // first. The record then goes through the entry checks below, since it is a page like the
        // others.
        if (size % RECORD_SIZE != 0 || !is_end_record(record_at(index, whole)))
          return {index_fault::bytes_after_end, number};
        first_end = number;
      }
    }
    // Tested after the end record, because a full index has its end record at number MAX_ENTRIES +
    // 1.
    if (number > static_cast<std::size_t>(MAX_ENTRIES))
      return {index_fault::too_many_entries, number};
    // An entry follows a form feed within the indexed part of the text.
    std::uint32_t offset = record_offset(record);
    // An offset equal to TEXT_CAPACITY is allowed: a form feed in the last byte the index covers
    // starts a page just past it.
    if (offset == 0 || offset > TEXT_CAPACITY)
      return {index_fault::offset_out_of_range, number};
    // Two form feeds in a row still give offsets one apart, so equal offsets are a fault as much
    // as falling ones.
    if (number > 1 && offset <= record_offset(record_at(index, number - 1)))
      return {index_fault::offset_not_rising, number};
  }
  // Reached only when no whole record was an end record; the leftover bytes count as the record
  // after the last whole one.
  if (size % RECORD_SIZE != 0)
    return {index_fault::cut_short, whole + 1};
  return {index_fault::no_end_record, whole + 1};
}

namespace {

// Puts the `count` bytes at `bytes` into `out` as printable ASCII, at most
// four characters each, and a zero byte. Returns the length of the text.
std::size_t show(const unsigned char *bytes, std::size_t count, char *out) {
  // The caller provides 4 * count + 1 characters. A form feed, 0x0C, comes out as \x0C, and a
  // backslash is doubled so that it cannot be taken for the start of such an escape.
  static const char digits[] = "0123456789ABCDEF";
  std::size_t length = 0;
  for (const unsigned char *p = bytes; p != bytes + count; ++p) {
    if (*p == '\\') {
      out[length++] = '\\';
      out[length++] = '\\';
    } else if (*p >= 0x20 && *p <= 0x7E) {
      out[length++] = static_cast<char>(*p);
    } else {
      out[length++] = '\\';
      out[length++] = 'x';
      out[length++] = digits[*p >> 4];
      out[length++] = digits[*p & 0x0F];
    }
  }
  out[length] = '\0';
  return length;
}

} // namespace

// Stops at TITLE_LENGTH even when the field has no zero, so a damaged title can be measured too.
std::size_t title_length(const unsigned char *title) {
  std::size_t length = 0;
  while (length < TITLE_LENGTH && title[length] != 0)
    ++length;
  return length;
}

std::string quoted_title(const unsigned char *title) {
  char shown[SHOWN_TITLE_SIZE];
  show_title(title, shown);
  return std::string("\"") + shown + "\"";
}

std::size_t show_title(const unsigned char *title, char *out) {
  return show(title, title_length(title), out);
}

std::string show_bytes(const unsigned char *bytes, std::size_t count) {
  std::string shown;
  // Room for 64 bytes at four characters each and the closing zero; 150 bytes go through it as 64,
  // 64 and 22.
  char piece[4 * 64 + 1];
  while (count > 0) {
    std::size_t part = count < 64 ? count : 64;
    // show fills the piece while the arguments are evaluated, before append reads it, and its
    // result is the length to append.
    shown.append(piece, show(bytes, part, piece));
    bytes += part;
    count -= part;
  }
  return shown;
}

// Needs the same bytes and size that gave the verdict, since sizes and offsets are worked out
// again from them. A verdict without a fault gives an empty string.
std::string describe_fault(const index_check &check, const unsigned char *index,
                           std::size_t size) {
  char text[160];
  std::size_t number = check.record;
  switch (check.fault) {
  case index_fault::none:
    return {};
  case index_fault::cut_short:
    std::snprintf(text, sizeof text,
                  "record %zu: only %zu of %zu bytes; the size, %zu bytes, "
                  "is not a multiple of %zu",
                  number, size % RECORD_SIZE, RECORD_SIZE, size, RECORD_SIZE);
    break;
  case index_fault::no_end_record:
    // Record 1 missing means there was not one byte; otherwise the last record present is the one
    // before.
    if (number == 1)
      std::snprintf(text, sizeof text, "the file is empty: no \"%s\" record",
                    END_TITLE);
    else
      std::snprintf(text, sizeof text,
                    "the file ends after record %zu with no \"%s\" record",
                    number - 1, END_TITLE);
    break;
  case index_fault::title_not_ended:
    std::snprintf(text, sizeof text,
                  "record %zu: byte %zu of the title is not zero", number,
                  TITLE_LENGTH);
    break;
  case index_fault::padding_not_zero:
    std::snprintf(text, sizeof text,
                  "record %zu: the title is not zero-filled after its end",
                  number);
    break;
  case index_fault::too_many_entries:
    std::snprintf(text, sizeof text,
                  "record %zu: more than %d entries before the \"%s\" record",
                  number, MAX_ENTRIES, END_TITLE);
    break;
  case index_fault::offset_out_of_range:
    std::snprintf(
        text, sizeof text,
        "record %zu: offset %lu is not within the %zu bytes of text "
        "an index covers",
        number,
        static_cast<unsigned long>(record_offset(record_at(index, number))),
        TEXT_CAPACITY);
    break;
  // This fault is found only from record 2 on, so the record before it exists.
  case index_fault::offset_not_rising:
    std::snprintf(
        text, sizeof text,
        "record %zu: offset %lu is not above record %zu's, %lu", number,
        static_cast<unsigned long>(record_offset(record_at(index, number))),
        number - 1,
        static_cast<unsigned long>(
            record_offset(record_at(index, number - 1))));
    break;
  case index_fault::bytes_after_end:
    std::snprintf(text, sizeof text,
                  "record %zu: bytes follow the \"%s\" record", number,
                  END_TITLE);
    break;
  }
  return text;
}

std::string describe_records_after(const index_check &check) {
  if (check.fault != index_fault::none || check.records_after == 0)
    return {};
  char text[160];
  std::snprintf(text, sizeof text,
                "record %zu is a page titled \"%s\", where readers stop; "
                "%zu %s it",
                check.record, END_TITLE, check.records_after,
                check.records_after == 1 ? "record follows" : "records follow");
  return text;
}

// Finds the first record where the two part. Both must hold at least one record, as sound indexes
// do; the loop then ends at the shorter one's last record at the latest.
index_comparison compare_index(const unsigned char *index, std::size_t size,
                               const unsigned char *fresh,
                               std::size_t fresh_size) {
  std::size_t records = size / RECORD_SIZE;
  std::size_t fresh_records = fresh_size / RECORD_SIZE;
  for (std::size_t number = 1;; ++number) {
    bool last = number == records;
    // With 3 records against 5, records 1 and 2 are compared, and number 3 is last in one only:
    // page_count at 3. A difference in an earlier record is reported instead.
    if (last != (number == fresh_records))
      return {index_change::page_count, number};
    const unsigned char *a = record_at(index, number);
    const unsigned char *b = record_at(fresh, number);
    bool same_offset = record_offset(a) == record_offset(b);
    // Both are at their end records here, so only the offsets can differ.
    if (last)
      return {same_offset ? index_change::none : index_change::end_offset,
              number};
    bool same_title = std::memcmp(a, b, TITLE_FIELD_SIZE) == 0;
    if (!same_title)
      return {same_offset ? index_change::title
                          : index_change::title_and_offset,
              number};
    if (!same_offset)
      return {index_change::offset, number};
  }
}

namespace {

// The entries of a sound index that a reader sees: those before its first
// end record.
std::size_t pages_seen(const unsigned char *index, std::size_t size) {
  std::size_t records = size / RECORD_SIZE;
  std::size_t number = 1;
  // Stops at the last record without testing it: in a sound index that is the end record.
  while (number < records && !is_end_record(record_at(index, number)))
    ++number;
  return number - 1;
}

} // namespace

// Builds the message in two halves, leaving the place between them for the text's name. The record
// number is within both indexes, even for page_count, where it is the smaller count, so both
// records can be read up front.
change_description describe_change(const index_comparison &comparison,
                                   const unsigned char *index, std::size_t size,
                                   const unsigned char *fresh,
                                   std::size_t fresh_size) {
  std::size_t number = comparison.record;
  const unsigned char *a = record_at(index, number);
  const unsigned char *b = record_at(fresh, number);
  unsigned long offset = record_offset(a);
  unsigned long fresh_offset = record_offset(b);
  change_description what;
  what.before = "record " + std::to_string(number) + ": ";
  switch (comparison.change) {
  case index_change::none:
    return {};
  case index_change::offset:
    what.before += "offset " + std::to_string(offset) + ", but ";
    what.after = " now has that page at " + std::to_string(fresh_offset);
    break;
  case index_change::title:
    what.before += "title " + quoted_title(a) + ", but ";
    what.after = " now has " + quoted_title(b) + " there";
    break;
  case index_change::title_and_offset:
    what.before += "title " + quoted_title(a) + " at offset " +
                   std::to_string(offset) + ", but ";
    what.after =
        " now has " + quoted_title(b) + " at " + std::to_string(fresh_offset);
    break;
  case index_change::page_count: {
    // Pages counted as the listing counts them, up to the first end record;
    // the records past a page titled "/end/" apart, as unseen.
    std::size_t pages = pages_seen(index, size);
    std::size_t fresh_pages = pages_seen(fresh, fresh_size);
    // The real end record is counted neither as a page nor as unseen: 5 records with "/end/" first
    // at 3 give 2 pages and 2 unseen.
    std::size_t unseen = size / RECORD_SIZE - 1 - pages;
    std::size_t fresh_unseen = fresh_size / RECORD_SIZE - 1 - fresh_pages;
    what.before += "the index has " + std::to_string(pages) +
                   (pages == 1 ? " page" : " pages");
    what.after = " now has " + std::to_string(fresh_pages);
    if (unseen > 0 || fresh_unseen > 0) {
      what.before += " and " + std::to_string(unseen) +
                     (unseen == 1 ? " record" : " records") +
                     " that readers do not see";
      what.after += " and " + std::to_string(fresh_unseen);
    }
    what.before += ", but ";
    break;
  }
  case index_change::end_offset:
    what.before += "the \"" + std::string(END_TITLE) +
                   "\" record's offset is " + std::to_string(offset) +
                   ", but for ";
    what.after = " it is now " + std::to_string(fresh_offset);
    break;
  }
  what.after += "; run pageidx again";
  return what;
}

} // namespace pageidx
