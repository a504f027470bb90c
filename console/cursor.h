// The text cursor of the terminal that standard output is.
#pragma once

namespace pageidx {

// Sets the cursor's shape from the scan lines of its character cell, `start`
// to `end` (0 to 7); bit 5 of `start | flags` hides it instead. While it is
// hidden, a run ended from outside (the interrupt service of
// platform/system.h) shows it again before it ends, and on POSIX systems
// SIGTSTP, SIGTTIN and SIGTTOU show it before the process stops and hide it
// again when it is continued.
void set_cursor(unsigned start, unsigned end, unsigned flags);

} // namespace pageidx
