// pageidx-list without --tags and --etags: nothing in the usage for them.

#include "lister/tags_command.h"

#include "common/command_line.h"

namespace pageidx {

const bool tags_offered = false;
const char tags_usage[] = "";
const char tags_help[] = "";

int tags_command(bool, int, char **) { return STATUS_FAILED; }

} // namespace pageidx
