// libFuzzer target: any bytes, as an index file held in memory, through the
// reader's check and decoding. Whatever the bytes, the check must not read
// outside them, and an index it accepts must be what the format says.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/index_reader.h"
#include "common/shown_text.h"

namespace {

using namespace pageidx;

void check(bool condition, const char *what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  // The reader never sees more than READ_LIMIT bytes of a file; a copy of
  // exactly the bytes given lets the sanitizer catch any read past them.
  std::size_t length = size < READ_LIMIT ? size : READ_LIMIT;
  auto *index = static_cast<unsigned char *>(std::malloc(length + 1));
  std::memcpy(index, data, length);

  index_check verdict = check_index(index, length);
  check(verdict.record >= 1, "the verdict names a record");
  if (verdict.fault != index_fault::none) {
    // The record at fault is in the file, or the one that would follow it.
    check(verdict.record <= length / RECORD_SIZE + 1,
          "the record at fault is the file's");
    if (verdict.fault == index_fault::cut_short)
      check(verdict.record_bytes == length % RECORD_SIZE &&
                verdict.record_bytes > 0,
            "a cut record's bytes are the file's last");
    if (verdict.fault == index_fault::offset_out_of_range ||
        verdict.fault == index_fault::offset_not_rising)
      check(verdict.offset == record_offset(record_at(index, verdict.record)),
            "the offset at fault is the record's");
    if (verdict.fault == index_fault::offset_not_rising)
      check(verdict.previous_offset >= verdict.offset,
            "an offset that does not rise is at most the one before");
    std::free(index);
    return 0;
  }
  // The records a reader sees, and those after a page titled "/end/".
  std::size_t records = verdict.record + verdict.records_after;
  check(records * RECORD_SIZE == length, "a sound index is the whole file");
  check(is_end_record(record_at(index, verdict.record)),
        "an end record closes the index");
  check(is_end_record(record_at(index, records)),
        "an end record is the file's last record");
  // A sound index is current against itself.
  index_comparison same = compare_index(index, length, index, length);
  check(same.change == index_change::none && same.record == records,
        "an index is the same as itself, up to its last record");
  std::uint32_t last = 0;
  char shown[shown_size(TITLE_LENGTH) + 1];
  for (std::size_t number = 1; number < records; ++number) {
    const unsigned char *record = record_at(index, number);
    check(record[TITLE_LENGTH] == 0, "byte 23 of every title is zero");
    std::uint32_t offset = record_offset(record);
    // A whole index (pageidx --whole) covers any length of text: its
    // offsets only rise.
    check(offset > last, "offsets rise from record to record");
    last = offset;
    std::size_t shown_length = show_text(record, title_length(record), shown);
    check(shown_length <= shown_size(TITLE_LENGTH) &&
              shown[shown_length] == '\0',
          "a title is shown within its buffer");
    for (std::size_t i = 0; i < shown_length; ++i)
      check(static_cast<unsigned char>(shown[i]) >= 0x20 && shown[i] != 0x7F,
            "a shown title holds no control byte");
  }
  std::free(index);
  return 0;
}
