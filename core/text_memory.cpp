// The text memory as one array, where the system gives a program that much
// in one piece: POSIX systems and Windows.

#include "core/text_memory.h"

#include <cstring>

#include "common/index_format.h"
#include "platform/system.h"

namespace pageidx {

namespace {

// A text read as a stream is read in pieces of the whole memory. Reads of
// half a mebibyte are few enough that their calls cost little beside the
// copy from the page cache they make, and small enough that the copy is
// still in the processor's second-level cache when the text is searched;
// a mebibyte at a time costs a tenth more. A default run touches only its
// first TEXT_CAPACITY bytes, and the rest is never made resident.
constexpr std::uint32_t MEMORY_SIZE = 1 << 19;
static_assert(MEMORY_SIZE >= TEXT_CAPACITY);

unsigned char text_buffer[MEMORY_SIZE];
// 8,192 records: each bufferful is a whole number of 4 KiB pages, so that
// every write of a whole index starts on a page of the file, and a few
// dozen writes take the index of a gibibyte of text.
unsigned char records[RECORD_SIZE * 8192];

} // namespace

int text_memory_setup() { return 1; }

long text_read(int handle, std::uint32_t position, std::size_t count) {
  return file_read(handle, text_buffer + position, count);
}

std::uint32_t text_memory_size() { return MEMORY_SIZE; }

std::size_t text_read_size() { return MEMORY_SIZE; }

unsigned char *record_buffer() { return records; }

std::size_t record_buffer_size() { return sizeof records; }

void text_store(std::uint32_t position, std::size_t count,
                const unsigned char *from) {
  std::memmove(text_buffer + position, from, count);
}

std::uint32_t text_find(std::uint32_t from, std::uint32_t to,
                        unsigned char byte) {
  if (from >= to)
    return to;
  const void *found = std::memchr(text_buffer + from, byte, to - from);
  if (found == nullptr)
    return to;
  return static_cast<std::uint32_t>(static_cast<const unsigned char *>(found) -
                                    text_buffer);
}

void text_copy(std::uint32_t position, std::size_t count, unsigned char *into) {
  std::memcpy(into, text_buffer + position, count);
}

const unsigned char *text_in_place() { return text_buffer; }

} // namespace pageidx
