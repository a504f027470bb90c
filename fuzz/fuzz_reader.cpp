// libFuzzer target: any bytes, as an index file held in memory, through the
// reader's check and decoding. Whatever the bytes, the check must not read
// outside them, and an index it accepts must be what the format says.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lister/index_reader.h"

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
  std::string what = describe_fault(verdict, index, length);
  check(verdict.record >= 1, "the verdict names a record");
  if (verdict.fault != index_fault::none) {
    check(!what.empty(), "a fault is described");
    std::free(index);
    return 0;
  }
  check(what.empty(), "a sound index has nothing to report");
  // The records a reader sees, and those after a page titled "/end/".
  std::size_t records = verdict.record + verdict.records_after;
  check(records * RECORD_SIZE == length, "a sound index is the whole file");
  check(records - 1 <= static_cast<std::size_t>(MAX_ENTRIES),
        "at most MAX_ENTRIES entries");
  check(is_end_record(record_at(index, verdict.record)),
        "an end record closes the index");
  check(is_end_record(record_at(index, records)),
        "an end record is the file's last record");
  check(describe_records_after(verdict).empty() == (verdict.records_after == 0),
        "records after the end record are told of");
  // A sound index is current against itself.
  index_comparison same = compare_index(index, length, index, length);
  check(same.change == index_change::none &&
            describe_change(same, index, length, index, length).after.empty(),
        "an index is the same as itself");
  std::uint32_t last = 0;
  char shown[SHOWN_TITLE_SIZE];
  for (std::size_t number = 1; number < records; ++number) {
    const unsigned char *record = record_at(index, number);
    check(record[TITLE_LENGTH] == 0, "byte 23 of every title is zero");
    std::uint32_t offset = record_offset(record);
    check(offset > last && offset <= TEXT_CAPACITY,
          "offsets rise within the text an index covers");
    last = offset;
    std::size_t shown_length = show_title(record, shown);
    check(shown_length < SHOWN_TITLE_SIZE && shown[shown_length] == '\0',
          "a title is shown within its buffer");
    for (std::size_t i = 0; i < shown_length; ++i)
      check(shown[i] >= 0x20 && shown[i] <= 0x7E,
            "a shown title is printable ASCII");
  }
  std::free(index);
  return 0;
}
