// The text memory outside the program, where the program's own segment
// cannot hold 128,000 bytes beside the code (DOS): one far block, obtained
// on the first setup and kept to the end of the run, and read into by the
// system layer's far form of file_read.

#include "core/text_memory.h"

#include "common/index_format.h"
#include "platform/dos/far_memory.h"
#include "platform/dos/system_dos.h"

namespace pageidx {

namespace {

constinit far_memory::block text_buffer = far_memory::NO_BLOCK;
// In the program's own segment, beside its code and stack.
unsigned char records[RECORD_SIZE * 32];

} // namespace

int text_memory_setup() {
  if (text_buffer == far_memory::NO_BLOCK)
    text_buffer = far_memory::obtain(TEXT_CAPACITY);
  return text_buffer == far_memory::NO_BLOCK ? 0 : 1;
}

long text_read(int handle, std::uint32_t position, std::size_t count) {
  return file_read_far(handle, far_memory::address_of(text_buffer, position),
                       count);
}

std::uint32_t text_memory_size() { return TEXT_CAPACITY; }

unsigned char *record_buffer() { return records; }

std::size_t record_buffer_size() { return sizeof records; }

// One window at a time, as the loader reads.
std::size_t text_read_size() { return WINDOW_SIZE; }

void text_store(std::uint32_t position, std::size_t count,
                const unsigned char *from) {
  far_memory::copy_in(text_buffer, position, count, from);
}

std::uint32_t text_find(std::uint32_t from, std::uint32_t to,
                        unsigned char byte) {
  return far_memory::find(text_buffer, from, to, byte);
}

void text_copy(std::uint32_t position, std::size_t count, unsigned char *into) {
  far_memory::copy_out(text_buffer, position, count, into);
}

const unsigned char *text_in_place() { return nullptr; }

} // namespace pageidx
