// pageidx TEXT INDEX: writes the page index of a form-feed paginated text.

#include <cstdio>
#include <cstring>

#include "console/cursor.h"
#include "indexer/diagnostics.h"
#include "indexer/file_system.h"
#include "indexer/index_file.h"
#include "indexer/text_loader.h"

namespace {

// Exit statuses: done, failed, or called without the two names.
constexpr int STATUS_OK = 0;
constexpr int STATUS_FAILED = 1;
constexpr int STATUS_USAGE = 2;

// Loads the text and writes its index; returns the exit status.
int index_text(const char *text_name, const char *index_name) {
  using namespace pageidx;
  int error = 0;

  setup_text_buffer();
  std::printf("Indexing the file %s\n", text_name);
  switch (load_text(text_name, error)) {
  case load_result::loaded:
    break;
  case load_result::cannot_open:
    report_error(text_name, error);
    std::printf("Forced abort - file missing");
    return STATUS_FAILED;
  case load_result::cannot_read:
    report_error(text_name, error);
    return STATUS_FAILED;
  }

  // Creating the index would truncate the text it names.
  if (same_file(text_name, index_name)) {
    report("%s and %s are the same file", text_name, index_name);
    return STATUS_FAILED;
  }
  if (create_index(index_name, error) == 0 ||
      write_index(index_name, error) == 0) {
    report_error(index_name, error);
    return STATUS_FAILED;
  }

  if (text_truncated)
    warn(text_name, "only the first %zu bytes are indexed", TEXT_CAPACITY);
  if (pages_left_out())
    warn(text_name, "only the first %d pages are indexed", MAX_ENTRIES);
  std::printf("Index File %s Write Complete!\n", index_name);
  return STATUS_OK;
}

} // namespace

int main(int argc, char **argv) {
  // --help and --version count only standing alone: with two names or more,
  // every name is a file name, so a text called --help can be indexed.
  bool help = argc == 2 && std::strcmp(argv[1], "--help") == 0;
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("pageidx %s\n", PAGEIDX_VERSION);
    return pageidx::close_standard_output() ? STATUS_OK : STATUS_FAILED;
  }
  if (argc < 3) {
    std::printf("Give me a file to index\n"
                "  In the form file.txt file.idx\n");
    if (pageidx::close_standard_output() == 0)
      return STATUS_FAILED;
    return help ? STATUS_OK : STATUS_USAGE;
  }

  pageidx::set_cursor(6, 7, 0x20);
  int status = index_text(argv[1], argv[2]);
  pageidx::set_cursor(6, 7, 7);

  if (pageidx::close_standard_output() == 0)
    status = STATUS_FAILED;
  return status;
}
