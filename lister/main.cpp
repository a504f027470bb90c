// pageidx-list: reads back an index written by pageidx. This file takes the
// command line and hands the run to the command it names, each in a file of
// its own:
//   pageidx-list INDEX [TEXT]               lister/list_command.h
//   pageidx-list --page WHICH INDEX TEXT    lister/page_command.h
//   pageidx-list --tags and --etags         lister/tags_command.h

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

using namespace pageidx;

// The usage names the command as the user types it on this system, and the
// help where its manual is: the build gives both.
const char usage[] =
    "usage: " PAGEIDX_LIST_COMMAND " INDEX [TEXT]\n"
    "       " PAGEIDX_LIST_COMMAND " [-i] --page WHICH INDEX TEXT\n";

const char help_about[] =
    "Lists the entries of an index written by pageidx: number, offset in\n"
    "decimal and in hex, and title. With TEXT, only when the index is\n"
    "what pageidx would write for TEXT now.\n"
    "\n"
    "      --page=WHICH   write page WHICH of TEXT to standard output, byte\n"
    "                     for byte: WHICH is a page number (0 for the text\n"
    "                     before the first form feed), or a page's name or\n"
    "                     its beginning\n"
    "  -i, --ignore-case  with --page, match names whatever the case of\n"
    "                     their ASCII letters\n";

const char help_end[] =
    "  -h, --help         display this help and exit\n"
    "      --version      output version information and exit\n"
    "\n"
    "Options may stand anywhere among the names, and be shortened to any\n"
    "beginning that names one alone; \"--\" ends them.\n"
    "Full documentation: " PAGEIDX_LIST_MANUAL "\n";

// The options, in the order of option_id; --tags and --etags last, as a
// build without them leaves them out.
enum option_id { HELP, VERSION, PAGE, IGNORE_CASE, TAGS, ETAGS };
const option_spec options[] = {
    {"help", 'h', false},  {"version", '\0', false},
    {"page", '\0', true},  {"ignore-case", 'i', false},
    {"tags", '\0', false}, {"etags", '\0', false},
};

// The usage, with the lines of --tags and --etags where they are offered,
// on `stream`. Returns STATUS_USAGE.
int show_list_usage(int stream) {
  show_usage(stream, usage);
  if (tags_usage[0] != '\0')
    show_usage(stream, tags_usage);
  return STATUS_USAGE;
}

void show_help() {
  print({usage});
  print({tags_usage});
  print({help_about});
  print({tags_help});
  print({help_end});
}

// What the command line asks for.
struct run_request {
  int command = -1; // PAGE, TAGS or ETAGS; -1 for the listing
  const char *which = nullptr;
  bool ignore_case = false;
  // The operands, moved to the front of argv, after the program's name.
  int names = 0;
};

// Walks the command line into `asked`, the operands into argv[1] on. Returns
// -1 to run the command, or the exit status of a run that ends here: after
// --help or --version, or a usage error.
int read_command_line(int argc, char **argv, run_request &asked) {
  option_walk walk;
  walk.argc = argc;
  walk.argv = argv;
  walk.options = options;
  walk.option_count = tags_offered ? ETAGS + 1 : TAGS;
  walk.command = PAGEIDX_LIST_COMMAND;
  for (;;) {
    const char *value = nullptr;
    int found = next_argument(walk, value);
    switch (found) {
    case ARGUMENTS_DONE:
      return -1;
    case OPTION_ERROR:
      return STATUS_USAGE;
    case OPERAND:
      // The walk has always read past the slot it is moved to.
      argv[++asked.names] = const_cast<char *>(value);
      continue;
    case HELP:
      show_help();
      return STATUS_OK;
    case VERSION:
      print_version(PAGEIDX_VERSION);
      return STATUS_OK;
    case IGNORE_CASE:
      asked.ignore_case = true;
      continue;
    default:
      break;
    }
    // One command a run: the same one again takes its last value.
    if (asked.command != -1 && asked.command != found) {
      report({"--", options[asked.command].long_name, " and --",
              options[found].long_name, " cannot be given together"});
      show_try_help(PAGEIDX_LIST_COMMAND);
      return STATUS_USAGE;
    }
    asked.command = found;
    if (found == PAGE)
      asked.which = value;
  }
}

int run(int argc, char **argv) {
  run_request asked;
  int ended = read_command_line(argc, argv, asked);
  if (ended != -1)
    return ended;
  int names = asked.names;
  switch (asked.command) {
  case TAGS:
  case ETAGS:
    // Pairs of INDEX and TEXT, at least one.
    if (names < 2 || names % 2 != 0)
      return show_list_usage(STANDARD_ERROR);
    return tags_command(asked.command == ETAGS, names, argv + 1);
  case PAGE:
    if (names < 2)
      return show_list_usage(STANDARD_ERROR);
    if (check_extra_arguments(names + 1, argv, 2, extra_rule::refuse) > 0)
      return show_list_usage(STANDARD_ERROR);
    // An empty WHICH would begin every title.
    if (asked.which[0] == '\0') {
      report({"--page: WHICH is empty"});
      return show_list_usage(STANDARD_ERROR);
    }
    return page_command(asked.which, asked.ignore_case, argv[1], argv[2]);
  default:
    if (names < 1)
      return show_list_usage(STANDARD_ERROR);
    if (check_extra_arguments(names + 1, argv, 2, extra_rule::refuse) > 0)
      return show_list_usage(STANDARD_ERROR);
    return list_command(argv[1], names > 1 ? argv[2] : nullptr);
  }
}

} // namespace

int main(int argc, char **argv) {
  start_program(argc, argv);
  return finish(run(argc, argv));
}
