// What pageidx asks of the file system beyond opening, reading and writing.
#pragma once

namespace pageidx {

// Whether the names `a` and `b` lead to one and the same file: the same name,
// another path to it, a hard link or a symbolic link. False when either is
// missing.
bool same_file(const char *a, const char *b);

// Removes `name` when it is a regular file itself (not a link, a device or a
// folder); anything else is left as it is.
void remove_if_regular_file(const char *name);

} // namespace pageidx
