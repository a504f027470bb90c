// Bash completion for both programs, as a user's bash gets it: the tree is
// installed into a fresh prefix, bash-completion (which .ci/run installs)
// loads the script from there on its own, and the completion function runs
// in real bash on the words that bash would have split the line into, with
// the installed pageidx-list listing the INDEX named on the line.

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support.h"

namespace pageidx {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run;
using test::run_options;
using test::temp_dir;
using test::write_file;

const char bash_completion[] = "/usr/share/bash-completion/bash_completion";

// Loads the completion of the command in $1 the way bash-completion does on
// a first Tab, and runs it on the words after $2, with the cursor at the
// end of word number $2: words are joined by blanks, but a "=" that bash
// splits off as a word of its own touches both its neighbours. Prints the
// replies one a line, and what `complete -p` says was loaded first.
const char driver[] = R"(
source /usr/share/bash-completion/bash_completion
# 124: loaded, to be tried again, as bash then does.
_completion_loader "$1"
(($? == 124)) || exit 1
complete -p "$1"
compspec=$(complete -p "$1")
function=${compspec#*-F }
function=${function%% *}
cword=$2
shift 2
COMP_WORDS=("$@")
COMP_CWORD=$cword
COMP_LINE=
for ((i = 0; i < ${#COMP_WORDS[@]}; i++)); do
  word=${COMP_WORDS[i]}
  if ((i > 0)) && [[ $word != = && ${COMP_WORDS[i - 1]} != = ]]; then
    COMP_LINE+=' '
  fi
  COMP_LINE+=$word
  ((i == cword)) && COMP_POINT=${#COMP_LINE}
done
COMPREPLY=()
"$function" "${COMP_WORDS[0]}" "${COMP_WORDS[cword]}" "${COMP_WORDS[cword - 1]}" 2>/dev/null
printf '%s\n' "${COMPREPLY[@]}"
)";

class Completion : public testing::Test {
protected:
  void SetUp() override {
    if (!fs::exists(bash_completion))
      GTEST_SKIP() << "bash-completion is missing (Debian: bash-completion)";
    auto r = run(CMAKE_COMMAND,
                 {"--install", PAGEIDX_BUILD_DIR, "--prefix", prefix()});
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    fs::create_directory(dir.file("work"));
    fs::copy_file(PAGEIDX_EXAMPLES "/handbook.txt", work("hb.txt"));
    ASSERT_EQ(run(prefix() + "/bin/pageidx", {work("hb.txt"), work("hb.idx")})
                  .exit_status,
              0);
  }
  std::string prefix() const { return dir.file("prefix"); }
  std::string work(const std::string &name) const {
    return dir.file("work") + "/" + name;
  }
  // The replies for the `words` of a line, the cursor at the end of word
  // `cword`, and the completion that bash-completion loaded.
  std::vector<std::string> complete(int cword,
                                    const std::vector<std::string> &words,
                                    std::string *loaded = nullptr) {
    std::vector<std::string> args = {
        "--norc", "--noprofile",        "-c", driver, "bash",
        words[0], std::to_string(cword)};
    args.insert(args.end(), words.begin(), words.end());
    run_options in_work;
    in_work.working_dir = dir.file("work");
    in_work.environment["XDG_DATA_DIRS"] = prefix() + "/share";
    in_work.environment["BASH_COMPLETION_USER_DIR"] = dir.file("none");
    in_work.environment["PATH"] =
        prefix() + "/bin:" + std::string(std::getenv("PATH"));
    auto r = run("/bin/bash", args, in_work);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = r.out.find('\n', start)) != std::string::npos;
         start = end + 1)
      lines.push_back(r.out.substr(start, end - start));
    if (lines.empty())
      return lines;
    if (loaded != nullptr)
      *loaded = lines.front();
    lines.erase(lines.begin());
    // A line of nothing is printf's for no replies at all.
    if (lines.size() == 1 && lines.front().empty())
      lines.clear();
    // In the order that bash shows them.
    std::sort(lines.begin(), lines.end());
    return lines;
  }
  temp_dir dir;
};

TEST_F(Completion, IsInstalledWhereBashCompletionFindsIt) {
  for (const char *command : {"pageidx", "pageidx-list"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(
        read_file(prefix() + "/share/bash-completion/completions/" + command),
        read_file(PAGEIDX_SOURCE_DIR "/completion/pageidx.bash"));
    std::string loaded;
    complete(1, {command, ""}, &loaded);
    EXPECT_EQ(
        loaded,
        std::string("complete -F ") +
            (command == std::string("pageidx") ? "_pageidx" : "_pageidx_list") +
            " " + command);
  }
}

TEST_F(Completion, PageidxTakesTwoNamesOrAnOption) {
  write_file(work("--odd.txt"), "");
  struct {
    int cword;
    std::vector<std::string> words;
    std::vector<std::string> replies;
  } cases[] = {
      {1, {"pageidx", "--"}, {"--help", "--version", "--whole"}},
      {1, {"pageidx", "--w"}, {"--whole"}},
      {1, {"pageidx", "--v"}, {"--version"}},
      {1, {"pageidx", "hb."}, {"hb.idx", "hb.txt"}},
      {2, {"pageidx", "hb.txt", "hb.i"}, {"hb.idx"}},
      // No option but first, where it can stand alone.
      {2, {"pageidx", "hb.txt", "--"}, {"--odd.txt"}},
      {3, {"pageidx", "hb.txt", "hb.idx", ""}, {}},
      {2, {"pageidx", "--whole", "hb."}, {"hb.idx", "hb.txt"}},
      {3, {"pageidx", "--whole", "hb.txt", "hb.i"}, {"hb.idx"}},
      {4, {"pageidx", "--whole", "hb.txt", "hb.idx", ""}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    std::vector<std::string> replies = c.replies;
    std::sort(replies.begin(), replies.end());
    EXPECT_EQ(complete(c.cword, c.words), replies);
  }
}

TEST_F(Completion, PageidxListCompletesOptionsNamesAndPages) {
  write_file(work("--pages.idx"), "");
  // A title of digits is reached by its number alone.
  write_file(work("y.txt"), "\x0c"
                            "1999\r\n\x0cNotes\r\n");
  ASSERT_EQ(run(prefix() + "/bin/pageidx", {work("y.txt"), work("y.idx")})
                .exit_status,
            0);
  write_file(work("bad.idx"), "not an index");
  const std::vector<std::string> all_pages = {
      "1", "Contents",    "2", "Tools and where they li", "3", "Seeds",
      "4", "Winter care", "5", "Repairs and the sheds o"};
  std::vector<std::string> all_pages_quoted;
  for (const std::string &page : all_pages) {
    std::string quoted;
    for (char c : page)
      quoted += c == ' ' ? std::string("\\ ") : std::string(1, c);
    all_pages_quoted.push_back(quoted);
  }
  const std::string L = "pageidx-list";
  struct {
    int cword;
    std::vector<std::string> words;
    std::vector<std::string> replies;
  } cases[] = {
      // Options, anywhere; file names.
      {1, {L, "--pa"}, {"--page="}},
      {2, {L, "hb.idx", "--t"}, {"--tags"}},
      {1, {L, "--i"}, {"--ignore-case"}},
      {1,
       {L, "-"},
       {"--page=", "--ignore-case", "--tags", "--etags", "--help", "--version",
        "-i", "-h"}},
      {1, {L, "hb."}, {"hb.idx", "hb.txt"}},
      {3, {L, "--page", "2", "hb"}, {"hb.idx", "hb.txt"}},
      // After "--", a word that begins with "-" is a name.
      {2, {L, "--", "--p"}, {"--pages.idx"}},
      {3,
       {L, "--", "--page", ""},
       {"--pages.idx", "bad.idx", "hb.idx", "hb.txt", "y.idx", "y.txt"}},
      // The pages of the INDEX, named before the cursor or after it.
      {2, {L, "--page", "", "hb.idx", "hb.txt"}, all_pages_quoted},
      {3, {L, "hb.idx", "--page", "S", "hb.txt"}, {"Seeds"}},
      {3, {L, "hb.idx", "--pag", "W"}, {"Winter\\ care"}},
      {3,
       {L, "--page", "=", "T", "hb.idx"},
       {"Tools\\ and\\ where\\ they\\ li"}},
      {2, {L, "--page", "\"T", "hb.idx"}, {"Tools and where they li"}},
      {2,
       {L, "--page", "Tools\\ a", "hb.idx"},
       {"Tools\\ and\\ where\\ they\\ li"}},
      // Case counts, unless -i is given, wherever it stands.
      {2, {L, "--page", "s", "hb.idx"}, {}},
      {2, {L, "--page", "s", "hb.idx", "-i"}, {"Seeds"}},
      {3, {L, "--ignore-case", "--page", "w", "hb.idx"}, {"Winter\\ care"}},
      {2, {L, "--page", "", "y.idx"}, {"1", "2", "Notes"}},
      {2, {L, "--page", "1", "y.idx"}, {"1"}},
      // Nothing from an index that is not one, or none at all.
      {2, {L, "--page", "", "bad.idx"}, {}},
      {2, {L, "--page", ""}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    std::vector<std::string> replies = c.replies;
    std::sort(replies.begin(), replies.end());
    EXPECT_EQ(complete(c.cword, c.words), replies);
  }
}

} // namespace
} // namespace pageidx
