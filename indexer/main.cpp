// pageidx TEXT INDEX: writes the page index of a form-feed paginated text.

#include "common/diagnostics.h"
#include "console/cursor.h"
#include "indexer/index_file.h"
#include "indexer/page_scanner.h"
#include "indexer/text_loader.h"
#include "platform/system.h"

namespace pageidx {
extern const char program_name[] = "pageidx";
}

namespace {

// Exit statuses: done, failed, or called without the two names.
constexpr int STATUS_OK = 0;
constexpr int STATUS_FAILED = 1;
constexpr int STATUS_USAGE = 2;

bool equal(const char *a, const char *b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// Loads the text and writes its index; returns the exit status.
int index_text(const char *text_name, const char *index_name) {
  using namespace pageidx;

  if (setup_text_buffer() == 0) {
    report_error("memory for the text", system_error());
    return STATUS_FAILED;
  }
  print("Indexing the file %s\n", text_name);
  if (load_text(text_name) == 0) {
    report_error(text_name, system_error());
    if (!text_opened)
      print("Forced abort - file missing");
    return STATUS_FAILED;
  }

  // Creating the index would truncate the text it names.
  if (same_file(text_name, index_name)) {
    report({as_name(text_name), " and ", as_name(index_name),
            " are the same file"});
    return STATUS_FAILED;
  }
  // The index and the messages would be written over each other.
  int stream = standard_stream_of(index_name);
  if (stream != 0) {
    report({as_name(index_name), ": is the same file as ",
            stream == STANDARD_OUTPUT ? "standard output" : "standard error"});
    return STATUS_FAILED;
  }
  // A terminal other than standard output would show the binary index.
  if (is_terminal(index_name)) {
    report({as_name(index_name), ": is a terminal"});
    return STATUS_FAILED;
  }
  if (create_index(index_name) == 0 || write_index(index_name) == 0) {
    report_error(index_name, system_error());
    return STATUS_FAILED;
  }

  // Bytes past the buffer are worth a word only when the scan would have
  // gone on into them: a 0x1A within the buffer ends the text there anyway.
  char number[24];
  if (text_truncated && !end_mark_found())
    warn({as_name(text_name), ": only the first ",
          decimal(TEXT_CAPACITY, number), " bytes are indexed"});
  if (pages_left_out())
    warn({as_name(text_name), ": only the first ", decimal(MAX_ENTRIES, number),
          " pages are indexed"});
  // The index is written as the format has it, but its readers take that
  // page's record for the end record.
  if (end_title_entry != 0)
    warn({as_name(text_name), ": page ", decimal(end_title_entry, number),
          " is titled \"", END_TITLE, "\": readers of ", as_name(index_name),
          " stop there"});
  print("Index File %s Write Complete!\n", index_name);
  return STATUS_OK;
}

} // namespace

int main(int argc, char **argv) {
  pageidx::start_program(argc, argv);
  // --help and --version count only standing alone: with two names or more,
  // every name is a file name, so a text called --help can be indexed.
  bool help = argc == 2 && equal(argv[1], "--help");
  if (argc == 2 && equal(argv[1], "--version")) {
    pageidx::print("pageidx %s\n", PAGEIDX_VERSION);
    return pageidx::close_standard_output() ? STATUS_OK : STATUS_FAILED;
  }
  if (argc < 3) {
    pageidx::print("Give me a file to index\n"
                   "  In the form file.txt file.idx\n");
    if (pageidx::close_standard_output() == 0)
      return STATUS_FAILED;
    return help ? STATUS_OK : STATUS_USAGE;
  }

  // Arguments after the two names play no part in the run; saying so keeps
  // a slip such as "pageidx *.txt" from passing unnoticed.
  if (argc > 3)
    pageidx::warn({argc == 4 ? "ignoring an extra argument:"
                             : "ignoring extra arguments:",
                   pageidx::as_names(argv + 3, argc - 3)});

  pageidx::set_cursor(6, 7, 0x20);
  int status = index_text(argv[1], argv[2]);
  pageidx::set_cursor(6, 7, 7);

  if (pageidx::close_standard_output() == 0)
    status = STATUS_FAILED;
  return status;
}
