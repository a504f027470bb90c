#include "indexer/file_system.h"

#include <filesystem>
#include <system_error>

namespace pageidx {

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

} // namespace pageidx
