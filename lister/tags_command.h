// pageidx-list --tags and --etags, where the build offers them: the lines
// they add to the usage and to --help, and their run. tags_command.cpp
// offers them; tags_none.cpp, for a build with no C library heap to hold a
// text and its tags file in (DOS), does not.
#pragma once

namespace pageidx {

// Whether this build writes tags files.
extern const bool tags_offered;

// The usage lines of --tags and --etags, and their lines in the table of
// options that --help shows: whole lines, or empty where they are not
// offered.
extern const char tags_usage[];
extern const char tags_help[];

// pageidx-list --tags, or --etags when `emacs`: one tags file, on standard
// output, for the `count` names at `names`, pairs of INDEX and TEXT, at least
// one. Returns the exit status.
int tags_command(bool emacs, int count, char **names);

} // namespace pageidx
