// The GNU-style walk through a command line (common/command_line.h), on a
// table of options of its own: what each argument is taken for, in order,
// and the diagnostic of each error.

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "common/command_line.h"

namespace pageidx {
namespace {

// "--color" and "--colour" share every beginning up to "--colo"; "--col" and
// "--cola" begin both "--color" and "--cola", which is named in full.
const option_spec options[] = {
    {"all", 'a', false},    {"block", 'b', true},  {"color", '\0', false},
    {"colour", '\0', true}, {"cola", '\0', false}, {nullptr, 'z', false},
};
const char *const names[] = {"all", "block", "color", "colour", "cola", "z"};

// The walk of `args`, as words: "all", "block=VALUE", "<NAME>" for an
// operand, "error" for an error (which ends it), and the diagnostic lines.
struct walked {
  std::string steps;
  std::string err;
};

walked walk_through(std::vector<std::string> args) {
  args.insert(args.begin(), "prog");
  std::vector<char *> argv;
  for (std::string &arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  option_walk walk;
  walk.argc = static_cast<int>(args.size());
  walk.argv = argv.data();
  walk.options = options;
  walk.option_count = sizeof options / sizeof options[0];
  walk.command = "prog";
  walked result;
  testing::internal::CaptureStderr();
  for (;;) {
    const char *value = nullptr;
    int found = next_argument(walk, value);
    if (found == ARGUMENTS_DONE)
      break;
    if (!result.steps.empty())
      result.steps += ' ';
    if (found == OPTION_ERROR) {
      result.steps += "error";
      break;
    }
    if (found == OPERAND)
      result.steps += "<" + std::string(value) + ">";
    else
      result.steps +=
          names[found] + (value != nullptr ? "=" + std::string(value) : "");
  }
  // Each line as written, whatever line end the system's stream gives it.
  for (char c : testing::internal::GetCapturedStderr())
    if (c != '\r')
      result.err += c;
  return result;
}

TEST(CommandLine, WalksOptionsAndOperandsTheGnuWay) {
  struct {
    std::vector<std::string> args;
    std::string steps;
  } cases[] = {
      {{}, ""},
      {{"x", "-a", "y"}, "<x> all <y>"},
      {{"--all", "--block=1", "--block", "2", "x"}, "all block=1 block=2 <x>"},
      // A value may be empty, or look like an option.
      {{"--block=", "--block", "--all"}, "block= block=--all"},
      {{"-b1", "-b", "-a", "-ab2"}, "block=1 block=-a all block=2"},
      // Grouped short options; one without a long name.
      {{"-aza"}, "all z all"},
      // Any beginning that names one option alone; a name given in full wins
      // over the longer ones it begins.
      {{"--a", "--bl=3", "--colou=4", "--cola"}, "all block=3 colour=4 cola"},
      {{"--color"}, "color"},
      // "--" ends the options; "-" is an operand.
      {{"-", "--", "--all", "-a", "--"}, "<-> <--all> <-a> <-->"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    walked w = walk_through(c.args);
    EXPECT_EQ(w.steps, c.steps);
    EXPECT_EQ(w.err, "");
  }
}

TEST(CommandLine, ReportsEachErrorAsGnuProgramsDo) {
  const std::string try_help = "Try 'prog --help' for more information.\n";
  struct {
    std::vector<std::string> args;
    std::string steps;
    std::string diagnostic;
  } cases[] = {
      {{"x", "--bogus", "y"}, "<x> error", "unrecognized option '--bogus'"},
      {{"--bogus=1"}, "error", "unrecognized option '--bogus=1'"},
      {{"--ALL"}, "error", "unrecognized option '--ALL'"},
      {{"-ax"}, "all error", "invalid option -- 'x'"},
      {{"-\x1b"}, "error", "invalid option -- '\\x1B'"},
      {{"--block"}, "error", "option '--block' requires an argument"},
      {{"-ab"}, "all error", "option requires an argument -- 'b'"},
      {{"--all=1"}, "error", "option '--all' doesn't allow an argument"},
      {{"--col"},
       "error",
       "option '--col' is ambiguous; possibilities: '--color' '--colour' "
       "'--cola'"},
      {{"--colo=1"},
       "error",
       "option '--colo' is ambiguous; possibilities: '--color' '--colour'"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    walked w = walk_through(c.args);
    EXPECT_EQ(w.steps, c.steps);
    EXPECT_EQ(w.err, "pageidx: " + c.diagnostic + "\n" + try_help);
  }
}

} // namespace
} // namespace pageidx
