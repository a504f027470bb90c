// pageidx TEXT INDEX: writes the page index of a form-feed paginated text.

#include "common/command_line.h"
#include "common/diagnostics.h"
#include "console/cursor.h"
#include "core/index_build.h"
#include "core/page_scanner.h"
#include "core/text_loader.h"
#include "indexer/index_file.h"
#include "platform/system.h"

namespace pageidx {
extern const char program_name[] = "pageidx";
}

namespace {

using pageidx::STATUS_FAILED;
using pageidx::STATUS_OK;

// The usage, on standard output, as the program has always written it.
const char usage[] = "Give me a file to index\n"
                     "  In the form file.txt file.idx\n";

// --help: what the program does, its options, and where to read more. The
// build names the commands as they are typed on this system, and the manual
// as the package holds it.
const char help[] =
    "usage: " PAGEIDX_COMMAND " TEXT INDEX\n"
    "Writes INDEX, the index of the pages of TEXT, which form feeds\n"
    "separate: a record for each page, with its first line as its title,\n"
    "cut to 23 bytes, and the offset where that line begins; at most 60\n"
    "pages, in the first 128,000 bytes.\n" PAGEIDX_LIST_COMMAND
    " reads the index back: it lists it, checks it against TEXT\n"
    "and writes a page.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "Full documentation: " PAGEIDX_MANUAL "\n";

// The standard streams by their handles, as the diagnostics name them.
const char *const stream_names[] = {"standard input", "standard output",
                                    "standard error"};

// Said once, when the index is held by another program and the run waits
// for it: a wait that no one sees passes for a hang.
void say_waiting(const char *index_name) {
  using namespace pageidx;
  report({as_name(index_name), ": waiting: another program holds it"});
}

// Loads the text and writes its index; returns the exit status.
int index_text(const char *text_name, const char *index_name) {
  using namespace pageidx;

  if (setup_text_buffer() == 0) {
    report_error("memory for the text", system_error());
    return STATUS_FAILED;
  }
  print({"Indexing the file ", as_typed(text_name), "\n"});
  if (load_text(text_name) == 0) {
    report_error(text_name, system_error());
    if (!text_opened)
      print({"Forced abort - file missing"});
    return STATUS_FAILED;
  }

  index_opening opening = create_index(index_name, say_waiting, text_name);
  switch (opening.refusal) {
  case index_refusal::none:
    break;
  case index_refusal::failed:
    report_error(index_name, system_error());
    return STATUS_FAILED;
  case index_refusal::same_as_text:
    // Writing the index would empty the text it names, itself an index
    // or not.
    report({as_name(text_name), " and ", as_name(index_name),
            " are the same file"});
    return STATUS_FAILED;
  case index_refusal::standard_stream:
    // The index and the messages would be written over each other, and a
    // run would wait for its own standard input on Windows.
    report({as_name(index_name), ": is the same file as ",
            stream_names[opening.stream]});
    return STATUS_FAILED;
  case index_refusal::terminal:
    // A terminal other than standard output would show the binary index.
    report({as_name(index_name), ": is a terminal"});
    return STATUS_FAILED;
  case index_refusal::not_an_index:
    // A text or any other file named where the index goes (the names
    // swapped, a glob, "--") is worth more than an index: to replace it,
    // it is removed first.
    report({as_name(index_name), ": is not a page index; not replaced"});
    return STATUS_FAILED;
  }
  switch (write_index(index_name)) {
  case index_written::whole:
    break;
  case index_written::failed:
    report_error(index_name, system_error());
    return STATUS_FAILED;
  case index_written::changed:
    // Another program wrote it at the same time, or the disk kept other
    // bytes than it took: the file is not this run's to remove.
    report({as_name(index_name),
            ": changed while it was written: it reads back otherwise"});
    return STATUS_FAILED;
  }

  // Bytes past the buffer are worth a word only when the scan would have
  // gone on into them: a 0x1A within the buffer ends the text there anyway.
  if (text_truncated && !end_mark_found())
    warn({as_name(text_name), ": only the first ", TEXT_CAPACITY,
          " bytes are indexed"});
  if (pages_left_out())
    warn({as_name(text_name), ": only the first ", MAX_ENTRIES,
          " pages are indexed"});
  // An index with no page is what the format gives such a text, but a run
  // that finds nothing to index should not pass for one that did.
  if (entry_count == 1)
    warn({as_name(text_name), ": no form feed, so the index has no page"});
  // The index is written as the format has it, but its readers take that
  // page's record for the end record.
  if (end_title_entry != 0)
    warn({as_name(text_name), ": page ", end_title_entry, " is titled \"",
          END_TITLE, "\": readers of ", as_name(index_name), " stop there"});
  print({"Index File ", as_typed(index_name), " Write Complete!\n"});
  return STATUS_OK;
}

} // namespace

int main(int argc, char **argv) {
  using namespace pageidx;
  start_program(argc, argv);
  request asked = request_of(argc, argv);
  if (asked == request::version) {
    print_version(PAGEIDX_VERSION);
    return finish(STATUS_OK);
  }
  if (asked == request::help) {
    print({help});
    return finish(STATUS_OK);
  }
  if (argc < 3)
    return finish(show_usage(STANDARD_OUTPUT, usage));

  // Arguments after the two names play no part in the run; saying so keeps
  // a slip such as "pageidx *.txt" from passing unnoticed.
  check_extra_arguments(argc, argv, 2, extra_rule::warn);

  set_cursor(6, 7, 0x20);
  int status = index_text(argv[1], argv[2]);
  set_cursor(6, 7, 7);
  return finish(status);
}
