#include "lister/index_reader.h"

#include <cstdio>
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
  for (std::size_t number = 1; number <= whole; ++number) {
    const unsigned char *record = record_at(index, number);
    index_fault fault = check_title(record);
    if (fault != index_fault::none)
      return {fault, number};
    if (is_end_record(record)) {
      // The end record's offset has no meaning a reader may rely on, so it
      // is not checked against the entries'.
      if (size > number * RECORD_SIZE)
        return {index_fault::bytes_after_end, number};
      return {index_fault::none, number};
    }
    if (number > static_cast<std::size_t>(MAX_ENTRIES))
      return {index_fault::too_many_entries, number};
    // An entry follows a form feed within the indexed part of the text.
    std::uint32_t offset = record_offset(record);
    if (offset == 0 || offset > TEXT_CAPACITY)
      return {index_fault::offset_out_of_range, number};
    if (number > 1 && offset <= record_offset(record_at(index, number - 1)))
      return {index_fault::offset_not_rising, number};
  }
  if (size % RECORD_SIZE != 0)
    return {index_fault::cut_short, whole + 1};
  return {index_fault::no_end_record, whole + 1};
}

std::size_t show_title(const unsigned char *title, char *out) {
  static const char digits[] = "0123456789ABCDEF";
  std::size_t length = 0;
  for (const unsigned char *p = title; p != title + TITLE_LENGTH && *p != 0;
       ++p) {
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

} // namespace pageidx
