// pageidx-list without --tags and --etags: nothing in the usage for them,
// and "--tags" taken as a name.

#include "lister/tags_command.h"

namespace pageidx {

const char tags_usage[] = "";
const char tags_help[] = "";

int tags_command(int, char **) { return -1; }

} // namespace pageidx
