#include "core/text_loader.h"

#include "core/text_memory.h"
#include "platform/system.h"

namespace pageidx {

int file_handle = NO_HANDLE;
std::uint32_t text_length = 0;
bool text_opened = false;
bool text_truncated = false;
unsigned char text_next_byte = 0;

int setup_text_buffer() {
  text_length = 0;
  text_opened = false;
  text_truncated = false;
  text_next_byte = 0;
  return text_memory_setup();
}

int load_text(const char *name) {
  file_handle = file_open(name);
  if (file_handle == NO_HANDLE)
    return 0;
  text_opened = true;
  int loaded = load_text_from(file_handle);
  // A failed close after a good read loses nothing: the text is never
  // written.
  file_close(file_handle);
  file_handle = NO_HANDLE;
  return loaded;
}

int load_text_from(int handle) {
  // Each window in turn, until it holds WINDOW_SIZE bytes or the file ends:
  // a pipe, a FIFO or a terminal may hand over fewer bytes than asked before
  // its end. No read runs on from one window into the next.
  long got = 1;
  while (got > 0 && text_length < TEXT_CAPACITY) {
    got =
        text_read(handle, text_length, WINDOW_SIZE - text_length % WINDOW_SIZE);
    if (got > 0)
      text_length += static_cast<std::uint32_t>(got);
  }
  if (got > 0) {
    // The buffer is full: one byte more tells whether the file goes on.
    got = file_read(handle, &text_next_byte, 1);
    text_truncated = got > 0;
  }
  return got < 0 ? 0 : 1;
}

} // namespace pageidx
