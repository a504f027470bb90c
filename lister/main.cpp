// pageidx-list: reads back an index written by pageidx. This file takes the
// command line and hands the run to the command it names, each in a file of
// its own:
//   pageidx-list INDEX [TEXT]               lister/list_command.h
//   pageidx-list --page WHICH INDEX TEXT    lister/page_command.h
//   pageidx-list --tags and --etags         lister/tags_command.h

#include <cstring>

#include "common/command_line.h"
#include "common/diagnostics.h"
#include "lister/list_command.h"
#include "lister/page_command.h"
#include "lister/tags_command.h"
#include "platform/system.h"

namespace pageidx {
extern const char program_name[] = "pageidx-list";
}

namespace {

// The usage names the command as the user types it on this system: the
// build gives it.
const char usage[] =
    "usage: " PAGEIDX_LIST_COMMAND " INDEX [TEXT]\n"
    "       " PAGEIDX_LIST_COMMAND " --page WHICH INDEX TEXT\n";

// The usage, with the lines of --tags and --etags where they are offered,
// on `stream`. Returns STATUS_USAGE.
int show_list_usage(int stream) {
  using namespace pageidx;
  show_usage(stream, usage);
  if (tags_usage[0] != '\0')
    show_usage(stream, tags_usage);
  return STATUS_USAGE;
}

} // namespace

int main(int argc, char **argv) {
  using namespace pageidx;
  start_program(argc, argv);
  switch (request_of(argc, argv)) {
  case request::help:
    print({usage});
    print({tags_usage});
    print(
        {"Lists the entries of an index written by pageidx: number, offset in\n"
         "decimal and in hex, and title. With TEXT, only when the index is\n"
         "what pageidx would write for TEXT now.\n"
         "--page writes page WHICH of TEXT to standard output, byte for byte:\n"
         "WHICH is a page number, or a title or its beginning.\n"});
    print({tags_help});
    return finish(STATUS_OK);
  case request::version:
    print_version(PAGEIDX_VERSION);
    return finish(STATUS_OK);
  case request::run:
    break;
  }

  if (argc < 2)
    return finish(show_list_usage(STANDARD_ERROR));
  // --tags and --etags count only first, and take pairs of INDEX and TEXT,
  // at least one.
  bool emacs = std::strcmp(argv[1], "--etags") == 0;
  if (tags_offered && (emacs || std::strcmp(argv[1], "--tags") == 0)) {
    if (argc < 4 || argc % 2 != 0)
      return finish(show_list_usage(STANDARD_ERROR));
    return finish(tags_command(emacs, argc - 2, argv + 2));
  }
  // --page counts only first, and needs all three names after it.
  bool page = std::strcmp(argv[1], "--page") == 0;
  if (page && argc < 5)
    return finish(show_list_usage(STANDARD_ERROR));
  if (check_extra_arguments(argc, argv, page ? 4 : 2, extra_rule::refuse) > 0)
    return finish(show_list_usage(STANDARD_ERROR));
  // An empty WHICH would begin every title.
  if (page && argv[2][0] == '\0') {
    report({"--page: WHICH is empty"});
    return finish(show_list_usage(STANDARD_ERROR));
  }

  if (page)
    return finish(page_command(argv[2], argv[3], argv[4]));
  return finish(list_command(argv[1], argc > 2 ? argv[2] : nullptr));
}
