#include "indexer/index_file.h"

#include "core/index_build.h"
#include "core/text_loader.h"
#include "platform/system.h"

namespace pageidx {

int create_index(const char *name) {
  // Until it is closed, a run ended from outside removes it.
  file_handle = file_create(name);
  return file_handle != NO_HANDLE ? 1 : 0;
}

int write_index(const char *index_name) {
  unsigned char index[INDEX_CAPACITY];
  std::size_t size = build_index(text_length, index);

  // The whole index goes out in one write. A full disk may show only at the
  // close.
  int written = file_write(file_handle, index, size);
  if (file_close(file_handle) == 0)
    written = 0;
  file_handle = NO_HANDLE;
  if (written == 0)
    remove_if_regular_file(index_name);
  return written;
}

} // namespace pageidx
