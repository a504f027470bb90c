#include "indexer/text_loader.h"

#include <cerrno>
#include <cstdio>

namespace pageidx {

unsigned char text_buffer[TEXT_CAPACITY];
std::size_t text_length = 0;
bool text_truncated = false;

void setup_text_buffer() {
  text_length = 0;
  text_truncated = false;
}

namespace {

// Reads until `size` bytes have come or the file ends. A pipe, a FIFO or a
// terminal may hand over fewer bytes than asked before its end, and a signal
// may interrupt a read; neither ends the text. Returns the count read, or -1
// with errno set when a read fails.
long read_fully(std::FILE *file, unsigned char *into, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    done += std::fread(into + done, 1, size - done, file);
    if (done == size || std::feof(file))
      break;
    if (std::ferror(file)) {
      if (errno != EINTR)
        return -1;
      std::clearerr(file);
    }
  }
  return static_cast<long>(done);
}

} // namespace

load_result load_text(const char *name, int &error) {
  std::FILE *file = std::fopen(name, "rb");
  if (file == nullptr) {
    error = errno;
    return load_result::cannot_open;
  }
  // Unbuffered, each read goes straight into the window it fills.
  std::setvbuf(file, nullptr, _IONBF, 0);

  load_result result = load_result::loaded;
  for (std::size_t window = 0; window < WINDOW_COUNT; ++window) {
    long got = read_fully(file, text_buffer + text_length, WINDOW_SIZE);
    if (got < 0) {
      error = errno;
      result = load_result::cannot_read;
      break;
    }
    text_length += static_cast<std::size_t>(got);
    if (static_cast<std::size_t>(got) < WINDOW_SIZE)
      break;
  }
  if (result == load_result::loaded && text_length == TEXT_CAPACITY) {
    unsigned char next;
    long got = read_fully(file, &next, 1);
    if (got < 0) {
      error = errno;
      result = load_result::cannot_read;
    }
    text_truncated = got > 0;
  }
  std::fclose(file);
  return result;
}

} // namespace pageidx
