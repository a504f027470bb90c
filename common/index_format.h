// The index file's format, shared by the program that writes it and the one
// that reads it back: the record layout, the end record, the limits of the
// text an index covers, and the encoding of a record.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pageidx {

// The text an index covers: at most its first TEXT_CAPACITY bytes, read in
// WINDOW_COUNT windows of WINDOW_SIZE bytes.
inline constexpr std::size_t WINDOW_SIZE = 32000;
inline constexpr std::size_t WINDOW_COUNT = 4;
inline constexpr std::size_t TEXT_CAPACITY = WINDOW_SIZE * WINDOW_COUNT;

// The bytes of the text with a role: a form feed starts a page, 0x1A ends
// the text.
inline constexpr unsigned char FORM_FEED = 0x0C;
inline constexpr unsigned char END_OF_TEXT = 0x1A;

// A record: the title field, then the 32-bit offset of the page's title line,
// least significant byte first.
inline constexpr int MAX_ENTRIES = 60;
inline constexpr std::size_t TITLE_LENGTH = 23;
inline constexpr std::size_t TITLE_FIELD_SIZE = 24;
inline constexpr std::size_t OFFSET_SIZE = 4;
inline constexpr std::size_t RECORD_SIZE = 28;
static_assert(TITLE_FIELD_SIZE == TITLE_LENGTH + 1,
              "a title always ends with at least one zero byte");
static_assert(RECORD_SIZE == TITLE_FIELD_SIZE + OFFSET_SIZE,
              "a record is a title field and a 32-bit offset");

// The longest index: every entry the scan may find, and the end record.
inline constexpr std::size_t INDEX_CAPACITY = RECORD_SIZE * (MAX_ENTRIES + 1);

// The title field of the record that closes every index: "/end/", then zero
// bytes to the end of the field. Up to its first zero byte it is also the
// title as the messages name it.
inline constexpr char END_TITLE[TITLE_FIELD_SIZE] = "/end/";

// Puts one record into `out`: the TITLE_FIELD_SIZE bytes of `title`, then
// `offset` least significant byte first, whatever the byte order of this
// machine.
void encode_record(const unsigned char *title, std::uint32_t offset,
                   unsigned char *out);

// Puts the end record into `out`: the END_TITLE field, then `offset` as
// encode_record puts it.
void encode_end_record(std::uint32_t offset, unsigned char *out);

// The offset field of `record`.
std::uint32_t record_offset(const unsigned char *record);

// Whether the title field of `record` is the end record's, END_TITLE: "/end/"
// and zero bytes to the end of the field.
bool is_end_record(const unsigned char *record);

} // namespace pageidx
