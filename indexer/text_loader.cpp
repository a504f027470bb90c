#include "indexer/text_loader.h"

#include "platform/system.h"

namespace pageidx {

int file_handle = NO_HANDLE;
std::uint32_t text_length = 0;
bool text_opened = false;
bool text_truncated = false;

int setup_text_buffer() {
  text_length = 0;
  text_opened = false;
  text_truncated = false;
  return text_memory_setup();
}

namespace {

// Reads into the window from `position` until it holds WINDOW_SIZE bytes or
// the file ends: a pipe, a FIFO or a terminal may hand over fewer bytes than
// asked before its end. Returns the count read, or -1 when a read fails.
long fill_window(std::uint32_t position) {
  std::size_t done = 0;
  while (done < WINDOW_SIZE) {
    long got = text_read(file_handle, position + done, WINDOW_SIZE - done);
    if (got < 0)
      return -1;
    if (got == 0)
      break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long>(done);
}

} // namespace

int load_text(const char *name) {
  file_handle = file_open(name);
  if (file_handle == NO_HANDLE)
    return 0;
  text_opened = true;

  int result = 1;
  for (std::size_t window = 0; window < WINDOW_COUNT; ++window) {
    long got = fill_window(text_length);
    if (got < 0) {
      result = 0;
      break;
    }
    text_length += static_cast<std::uint32_t>(got);
    if (static_cast<std::size_t>(got) < WINDOW_SIZE)
      break;
  }
  if (result == 1 && text_length == TEXT_CAPACITY) {
    unsigned char next;
    long got = file_read(file_handle, &next, 1);
    if (got < 0)
      result = 0;
    text_truncated = got > 0;
  }
  // A failed close after a good read loses nothing: the text is never
  // written.
  file_close(file_handle);
  file_handle = NO_HANDLE;
  return result;
}

} // namespace pageidx
