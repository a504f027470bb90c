// pageidx-list INDEX [TEXT]: the entries of an index, one line each, after
// checking that the whole file is sound and, with TEXT, that it is what
// pageidx would write for TEXT now.
#pragma once

namespace pageidx {

// Lists the index `index_name`, checked against `text_name` when that is not
// null. Returns the exit status.
int list_command(const char *index_name, const char *text_name);

} // namespace pageidx
