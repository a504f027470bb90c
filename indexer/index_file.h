// The index file: one 28-byte record per page, closed by the "/end/" record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "indexer/page_scanner.h"

namespace pageidx {

inline constexpr std::size_t OFFSET_SIZE = 4;
inline constexpr std::size_t RECORD_SIZE = 28;
static_assert(RECORD_SIZE == TITLE_FIELD_SIZE + OFFSET_SIZE,
              "a record is a title field and a 32-bit offset");
// The longest index: every entry the scan may find, and the end record.
inline constexpr std::size_t INDEX_CAPACITY = RECORD_SIZE * (MAX_ENTRIES + 1);
inline constexpr char END_TITLE[] = "/end/";

// Puts one record into `out`: the title field, then `offset` least
// significant byte first, whatever the byte order of this machine.
void encode_record(const unsigned char *title, std::uint32_t offset,
                   unsigned char *out);

// Scans `length` bytes of `text` and puts the whole index into `out`, which
// holds INDEX_CAPACITY bytes. Returns its size in bytes. The end record's
// offset is where the scan stopped.
std::size_t build_index(const unsigned char *text, std::size_t length,
                        unsigned char *out);

// The index file being written, from create_index to write_index.
extern std::FILE *file_handle;

// Creates the index file `name`, truncating one that exists. Returns 1, or 0
// with the system's error number in `error`.
int create_index(const char *name, int &error);

// Writes the index of the loaded text to file_handle and closes it. Returns
// 1, or 0 with the system's error number in `error`; an incomplete index that
// is a regular file is then removed.
int write_index(const char *index_name, int &error);

} // namespace pageidx
