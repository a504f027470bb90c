// pageidx-list --page WHICH INDEX TEXT: one page of TEXT, found through its
// index, written to standard output byte for byte.
#pragma once

namespace pageidx {

// Writes the page `which` names (a page number, or a title or its
// beginning; with `ignore_case`, in any case of its ASCII letters) of
// `text_name`, after checking that `index_name` is its current index.
// Returns the exit status.
int page_command(const char *which, bool ignore_case, const char *index_name,
                 const char *text_name);

} // namespace pageidx
