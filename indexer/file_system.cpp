#include "indexer/file_system.h"

// On POSIX systems two stat calls answer both questions. std::filesystem
// would answer them too, but it brings locale and allocation code into every
// run, which costs more at start-up than the whole index does; Windows has no
// device and inode numbers to compare, so there it does the work.
#ifdef _WIN32
#include <filesystem>
#include <system_error>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pageidx {

#ifdef _WIN32

bool same_file(const char *a, const char *b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

void remove_if_regular_file(const char *name) {
  std::error_code error;
  if (std::filesystem::symlink_status(name, error).type() ==
      std::filesystem::file_type::regular)
    std::filesystem::remove(name, error);
}

#else

bool same_file(const char *a, const char *b) {
  // stat follows symbolic links, so a link and its target are one file.
  struct stat first;
  struct stat second;
  return stat(a, &first) == 0 && stat(b, &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void remove_if_regular_file(const char *name) {
  // lstat, so that a link to a regular file is not taken for one.
  struct stat status;
  if (lstat(name, &status) == 0 && S_ISREG(status.st_mode))
    unlink(name);
}

#endif

} // namespace pageidx
