// pageidx-list --tags and --etags, where the build offers them: the lines
// they add to the usage and to --help, and their run. tags_command.cpp
// offers them; tags_none.cpp, for a build whose C++ library has no strings
// or vectors to build a tags file in (DOS), does not, and there "--tags" is
// a name like any other.
#pragma once

namespace pageidx {

// The usage lines of --tags and --etags, and the lines that --help adds for
// them: whole lines, or empty where they are not offered.
extern const char tags_usage[];
extern const char tags_help[];

// When argv[1] is --tags or --etags, runs it: one tags file for the pairs of
// INDEX and TEXT that follow, on standard output. Returns its exit status,
// or STATUS_USAGE, with nothing shown, when the names are not pairs, at
// least one; -1, doing nothing, for any other argv[1].
int tags_command(int argc, char **argv);

} // namespace pageidx
