// The end-to-end cases of pageidx-list that every system runs, as
// tests/end_to_end_cases.h has them for pageidx: the listing, the check
// against the text, a page written out, and damaged indexes. The indexes
// are built byte by byte here, and every page expected is cut from the
// case's own text, so nothing is taken from the code under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/end_to_end_cases.h"

namespace pageidx::end_to_end {

// The usage, as lines, naming the system's command; with the lines of the
// tags files where the build offers them.
inline std::vector<error_line> list_usage_lines(const conventions &system) {
  // Held by reference, so `system` must outlive the call, as it does here. The spelling comes from
  // the conventions because the usage names the command as each system types it.
  const std::string &command = system.list_command;
  std::vector<error_line> lines = {
      {"usage: " + command + " INDEX [TEXT]"},
      {"       " + command + " [-i] --page WHICH INDEX TEXT"}};
  // These two lines spell out "pageidx-list" rather than using `list_command`. They come last,
  // after the listing and --page forms, and the order matters because the cases compare the usage
  // as a sequence of lines.
  if (system.tags) {
    lines.push_back({"       pageidx-list --tags INDEX TEXT [INDEX TEXT ...]"});
    lines.push_back(
        {"       pageidx-list --etags INDEX TEXT [INDEX TEXT ...]"});
  }
  return lines;
}

// The whole text --help writes to standard output. Its head is built from the same
// `list_usage_lines` that the usage errors print, so a change to the usage reaches both. The help
// is one string with newlines, since it is matched as `out`, while usage errors stay a list of
// lines for `err`.
inline std::string list_help(const conventions &system) {
  std::string help;
  // The lines are kept without a line end, so one is added to each here.
  for (const error_line &line : list_usage_lines(system))
    help += line.text + "\n";
  help +=
      "Lists the entries of an index written by pageidx: number, offset in\n"
      "decimal and in hex, and title. With TEXT, only when the index is\n"
      "what pageidx would write for TEXT now.\n"
      "\n"
      "      --page=WHICH   write page WHICH of TEXT to standard output, byte\n"
      "                     for byte: WHICH is a page number (0 for the text\n"
      "                     before the first form feed), or a page's name or\n"
      "                     its beginning\n"
      "  -i, --ignore-case  with --page, match names whatever the case of\n"
      "                     their ASCII letters\n";
  // The tags options stand between --ignore-case and --help. The text is appended in printing
  // order, so a new option's lines must be added at the place where the program prints them.
  if (system.tags)
    help += "      --tags         write a tags file for Vim and less, naming "
            "every\n"
            "                     page of each TEXT by its title and by its "
            "number\n"
            "      --etags        write one for Emacs, likewise\n";
  help +=
      "  -h, --help         display this help and exit\n"
      "      --version      output version information and exit\n"
      "\n"
      "Options may stand anywhere among the names, and be shortened to any\n"
      "beginning that names one alone; \"--\" ends them.\n"
      "Full documentation: " +
      system.list_manual + "\n";
  return help;
}

// A usage error's lines: `diagnostic`, when there is one, then the usage.
inline std::vector<error_line> usage_error(const conventions &system,
                                           const std::string &diagnostic) {
  std::vector<error_line> lines;
  // An empty diagnostic means the usage alone, as LNOARGS and LPAGEUSE expect; without this test
  // they would expect a blank first line. A diagnostic is passed complete, with its "pageidx-list:
  // " in front, unlike one given to `option_error`.
  if (!diagnostic.empty())
    lines.push_back({diagnostic});
  for (const error_line &line : list_usage_lines(system))
    lines.push_back(line);
  return lines;
}

// An option error's lines: `diagnostic`, then where to look for help.
inline std::vector<error_line> option_error(const conventions &system,
                                            const std::string &diagnostic) {
  // The program's name is put in front here, so callers pass only what follows it: "invalid option
  // -- 'x'" becomes "pageidx-list: invalid option -- 'x'". The second line names the command as
  // the system types it, so the two can differ.
  return {{"pageidx-list: " + diagnostic},
          {"Try '" + system.list_command + " --help' for more information."}};
}

// Three pages longer than the windows the text is read in: the first runs
// across the 32,000 bytes of the first window, the second across 64,000 and
// the 64 KB line, the last on past the 128,000 bytes an index covers, to a
// 0x1A byte. Bytes of every kind stand in them.
inline paged_text long_pages() {
  using namespace std::string_literals;
  paged_text t;
  t.page_at(100, "Front");
  // The `s` suffix is needed: a plain literal would be measured up to its first nul, and
  // everything from the \0 on would be lost from the text.
  t.bytes += "nul \0, high \xFF\xC9, lone \r and \n, ESC \x1b\r\n"s;
  t.page_at(60000, "Across 64K");
  t.bytes += std::string(5000, '\n');
  t.page_at(100000, "Past the end");
  // The entries are set aside before the filling and put back after it, so the index is made from
  // the three pages as they stand here, whatever `fill_to` does to the list.
  std::vector<entry> read = t.entries;
  t.fill_to(200000);
  // The literal is split after \x1a because a hex escape takes every hex digit that follows it:
  // joined, the "a" and "f" of "after" would become part of the escape.
  t.bytes += "\x1a"
             "after the end\r\n";
  t.entries = read;
  return t;
}

// The bytes of the page whose title line starts at `offset` of `text`: up to
// its next form feed or 0x1A byte, or to the end.
inline std::string page_of(const std::string &text, std::uint32_t offset) {
  // The search starts at the title line, one byte past the page's own form feed, so that form feed
  // cannot end the page at once. In the "Seeds" text, offset 1 finds the next form feed at 11 and
  // gives the ten bytes "Seeds\r\nx\r\n". The byte that ends the page is left out.
  std::size_t end = text.find_first_of("\x0c\x1a", offset);
  // With no end byte found, `end` is npos and serves as the length, which takes the rest of the
  // text. An offset past the text's end would make `substr` throw.
  return text.substr(offset, end == std::string::npos ? end : end - offset);
}

// One line of a listing: the entry's number in two columns, its offset in
// six, and in hex in five, then the title, when it has one.
inline std::string listing_line(std::size_t number, std::uint32_t offset,
                                const std::string &title) {
  // The width is a minimum: digits that fill or pass it are kept whole and push the rest of the
  // line to the right, so entry 100 takes three columns.
  auto padded = [](std::string digits, std::size_t width, char fill) {
    // The comparison comes before the subtraction because both sizes are unsigned: seven digits in
    // a width of six would otherwise wrap round to a huge count of fill characters.
    return std::string(digits.size() < width ? width - digits.size() : 0,
                       fill) +
           digits;
  };
  static const char hex_digits[] = "0123456789ABCDEF";
  std::string hex;
  // The digits come out lowest first, so each is put in front. 65520 gives 0, F, F, F, so "FFF0",
  // which the padding makes "0FFF0". The `hex.empty()` test lets the loop run once for offset 0,
  // which would otherwise have no digit at all.
  for (std::uint32_t rest = offset; rest != 0 || hex.empty(); rest /= 16)
    hex.insert(hex.begin(), hex_digits[rest % 16]);
  // An entry without a title has no space after its hex offset, so no line ends in a blank.
  return padded(std::to_string(number), 2, ' ') + " " +
         padded(std::to_string(offset), 6, ' ') + " 0x" + padded(hex, 5, '0') +
         (title.empty() ? "" : " " + title) + "\n";
}

// The listing of an index of `entries`, the count line last.
inline std::string listing_of(const std::vector<entry> &entries) {
  std::string listing;
  // Entries are numbered from 1 in the listing, so entry i of the vector is i + 1 there and in the
  // numbers --page takes. Titles are cut to their first 23 bytes, as a listing from the index
  // alone shows them; names read from the text may be longer, and their listing is built apart
  // with `listing_line`.
  for (std::size_t i = 0; i < entries.size(); ++i)
    listing +=
        listing_line(i + 1, entries[i].offset, entries[i].title.substr(0, 23));
  // Only a count of exactly one is singular: an index without entries gives "0 entries".
  return listing + std::to_string(entries.size()) +
         (entries.size() == 1 ? " entry\n" : " entries\n");
}

// Builds the texts and indexes first, then one table of small cases, then appends the cases on
// whole indexes, and last sets the fields that all of them share. `system` changes both what is
// expected and, for a few cases, what is run: the command's name, the tags options, the letters
// shown, the null device and the size of the largest listing.
inline std::vector<end_to_end_case> lister_cases(const conventions &system) {
  using enum index_outcome;
  // The small pair most option cases use: one page, whose title line starts at byte 8. The stale
  // cases put "x" before this text under the same name and keep the index, so the page is then at
  // 9 while record 1 still says 8.
  const file chapter = {"CH1.TXT", chapter_text};
  const file chapter_idx = {"CH1.IDX", chapter_index};
  const paged_text longer = long_text();
  const file long_txt = {"LONG.TXT", longer.bytes};
  const file long_idx = {"LONG.IDX", index_of(longer.entries, TEXT_LIMIT)};
  // Written out by hand rather than made with `listing_of`, so the two check each other's form.
  // The last title is cut by the limit and not by the title's width: it starts at 127991 and its
  // nine bytes "Cut by th" end at 128,000.
  const std::string long_listing = " 1   1001 0x003E9 First page\n"
                                   " 2  65520 0x0FFF0 Title over the 64K line\n"
                                   " 3  65546 0x1000A Starts at 65536\n"
                                   " 4  70001 0x11171 Offset 70001\n"
                                   " 5 127991 0x1F3F7 Cut by th\n"
                                   "5 entries\n";
  const paged_text pages = long_pages();
  const file pages_txt = {"PAGES.TXT", pages.bytes};
  // The end record holds the limit, though the third page goes on to the 0x1A well past it.
  // LPAGEEND therefore expects bytes that the index does not cover: a page's end has to be found
  // in the text.
  const file pages_idx = {"PAGES.IDX", index_of(pages.entries, TEXT_LIMIT)};
  // A byte more before the fourth page of LONG.TXT.
  std::string moved = longer.bytes;
  // Byte 66000 lies inside the third page, which starts at 65546, so records 1 to 3 still match
  // and only the fourth page moves, from 70001 to 70002. LSTALE64 expects record 4 as the first
  // difference; an insertion before 65546 would change which record is named.
  moved.insert(66000, "x");
  // Three records of 28 bytes, 84 in all, from which the damaged files are cut. The first 80 bytes
  // leave 24 of record 3, the first 56 drop the end record whole, and a record added after the 84
  // follows "/end/".
  const std::string sound =
      record("One", 1) + record("Two", 9) + record("/end/", 20);
  std::string sixty_one;
  for (std::uint32_t i = 1; i <= 61; ++i)
    sixty_one += record("Page", i);
  const std::string seeds = "\x0cSeeds\r\nx\r\n\x0cSeedlings\r\ny\r\n";
  // The offsets are counted from the text above: the form feed is byte 0 and "Seeds" starts at 1;
  // its page takes ten bytes and the next form feed is byte 11, so "Seedlings" starts at 12; the
  // text is 26 bytes long. Any change to `seeds` needs these counted again, or the index is stale
  // and the --page cases fail for that reason instead.
  const std::string seeds_idx =
      record("Seeds", 1) + record("Seedlings", 12) + record("/end/", 26);
  // What --page 1 writes for CH1.TXT. The option cases share it, since they differ only in how the
  // same request is spelled.
  const std::string chapter_page = "Chapter one\r\nbody";
  const std::string twins = "\x0cSeeds\r\nx\r\n\x0cSEEDS\r\ny\r\n";
  // The two titles differ in case alone. With -i, "SEEDS" is the second one byte for byte and
  // wins, while "seeds" is neither, so both match equally and the request is refused. The end is
  // at 22, the length of the text.
  const std::string twins_idx =
      record("Seeds", 1) + record("SEEDS", 12) + record("/end/", 22);
  // "\u00e9t\u00e9" in UTF-8, and "\u00c9T\u00c9": letters to every system,
  // shown as they are.
  const std::string high = "\xC3\xA9t\xC3\xA9";
  // The accented letters differ from those above only in their second byte, 0xA9 against 0x89.
  // That is the same 0x20 that parts ASCII capitals from small letters, so folding that changed
  // this bit in every byte would wrongly find the title.
  const std::string high_upper = "\xC3\x89T\xC3\x89";
  // A title in a code page's letters, 0xC9 0xCD 0xCD (a box's corner and
  // edges in code page 437, no UTF-8), with an escape sequence after it.
  const std::string box_shown = system.code_page
                                    ? "\xC9\xCD\xCD box \\x1B[2J"
                                    : "\\xC9\\xCD\\xCD box \\x1B[2J";

  // Fields a case does not name keep their defaults, so a case without `files` makes none and one
  // without `out` or `err` names no output there. Designators must stand in the order the struct
  // declares its members. `raw_out` goes with the cases whose output is a page, where each \r and
  // \n is part of what is checked. The program is not set here but in the loop at the end.
  std::vector<end_to_end_case> cases = {
      // The usage and the options.
      {.id = "LNOARGS",
       .what = "no names: the usage on standard error",
       .err = usage_error(system, ""),
       .status = 2},
      {.id = "LHELP",
       .what = "--help alone: the usage and what the program does",
       .args = {"--help"},
       .out = list_help(system),
       .status = 0},
      {.id = "LVERSION",
       .what = "--version alone",
       .args = {"--version"},
       .out = "pageidx-list " + system.version + "\n",
       .status = 0},
      {.id = "LEXTRA",
       .what = "three names: a usage error, as with a wildcard",
       .files = {chapter_idx},
       .args = {"CH1.IDX", "CH1.TXT", "THIRD"},
       .err = usage_error(system, "pageidx-list: an extra argument: THIRD"),
       .status = 2},
      {.id = "LPAGEUSE",
       .what = "--page without the text: the usage",
       .files = {chapter_idx},
       .args = {"--page", "1", "CH1.IDX"},
       .err = usage_error(system, ""),
       .status = 2},

      // The command line, the GNU way: options anywhere among the names, a
      // long option's value after "=" or as the next argument, any
      // beginning that names one option alone, "--" to end them.
      {.id = "OPTEQ",
       .what = "--page=WHICH",
       .files = {chapter, chapter_idx},
       .args = {"--page=1", "CH1.IDX", "CH1.TXT"},
       .out = chapter_page,
       .status = 0,
       .raw_out = true},
      {.id = "OPTLAST",
       .what = "--page WHICH after the names",
       .files = {chapter, chapter_idx},
       .args = {"CH1.IDX", "CH1.TXT", "--page", "1"},
       .out = chapter_page,
       .status = 0,
       .raw_out = true},
      {.id = "OPTPART",
       .what = "--pag WHICH, shortened, between the names",
       .files = {chapter, chapter_idx},
       .args = {"CH1.IDX", "--pag", "Chapter", "CH1.TXT"},
       .out = chapter_page,
       .status = 0,
       .raw_out = true},
      {.id = "OPTVALUE",
       .what = "a value that looks like an option is the value",
       .files = {chapter, chapter_idx},
       .args = {"--page", "--help", "CH1.IDX", "CH1.TXT"},
       .err = {{"pageidx-list: CH1.IDX: no page's title begins with "
                "\"--help\""}},
       .status = 1},
      {.id = "OPTENDS",
       .what = "\"--\" ends the options: a name that begins with \"-\"",
       .files = {{"-X.IDX", chapter_index}},
       .args = {"--", "-X.IDX"},
       .out = " 1      8 0x00008 Chapter one\n1 entry\n",
       .status = 0},
      {.id = "OPTENDS2",
       .what = "after \"--\", --help is a name too",
       .files = {chapter_idx},
       .args = {"CH1.IDX", "--", "--help"},
       .err = {{"pageidx-list: --help", reason::file_not_found}},
       .status = 1},
      {.id = "OPTH",
       .what = "-h",
       .args = {"-h"},
       .out = list_help(system),
       .status = 0},
      {.id = "OPTHELP",
       .what = "--help after a name",
       .args = {"NOPE.IDX", "--help"},
       .out = list_help(system),
       .status = 0},
      {.id = "OPTVER",
       .what = "--vers, shortened",
       .args = {"--vers"},
       .out = "pageidx-list " + system.version + "\n",
       .status = 0},
      {.id = "OPTGROUP",
       .what = "short options grouped",
       .args = {"-ih"},
       .out = list_help(system),
       .status = 0},
      {.id = "OPTBOGUS",
       .what = "an unknown long option",
       .files = {chapter_idx},
       .args = {"CH1.IDX", "--bogus"},
       .err = option_error(system, "unrecognized option '--bogus'"),
       .status = 2},
      {.id = "OPTBOGEQ",
       .what = "an unknown long option with a value",
       .files = {chapter_idx},
       .args = {"--bogus=1", "CH1.IDX"},
       .err = option_error(system, "unrecognized option '--bogus=1'"),
       .status = 2},
      {.id = "OPTX",
       .what = "an unknown short option",
       .files = {chapter_idx},
       .args = {"-x", "CH1.IDX"},
       .err = option_error(system, "invalid option -- 'x'"),
       .status = 2},
      {.id = "OPTNOVAL",
       .what = "--page last, without its value",
       .files = {chapter_idx},
       .args = {"CH1.IDX", "--page"},
       .err = option_error(system, "option '--page' requires an argument"),
       .status = 2},
      {.id = "OPTHELPV",
       .what = "--help given a value",
       .args = {"--help=all"},
       .err = option_error(system, "option '--help' doesn't allow an argument"),
       .status = 2},
      {.id = "OPTTAGS",
       .what = "--page with --tags; --tags unknown where it is not offered",
       .files = {chapter, chapter_idx},
       .args = {"--page", "1", "--tags", "CH1.IDX", "CH1.TXT"},
       .err = option_error(
           system, system.tags ? "--page and --tags cannot be given together"
                               : "unrecognized option '--tags'"),
       .status = 2},
      {.id = "OPTCASE",
       .what = "--PAGE: an option in capitals, taken where options take any "
               "case",
       .files = {chapter, chapter_idx},
       .args = {"--PAGE=1", "CH1.IDX", "CH1.TXT"},
       .out = system.any_case_options ? chapter_page : "",
       .err = system.any_case_options
                  ? std::vector<error_line>{}
                  : option_error(system, "unrecognized option '--PAGE=1'"),
       .status = system.any_case_options ? 0 : 2,
       .raw_out = true},
      {.id = "OPTEXTRA",
       .what = "a name too many after the options",
       .files = {chapter, chapter_idx},
       .args = {"CH1.IDX", "--page", "1", "CH1.TXT", "THIRD"},
       .err = usage_error(system, "pageidx-list: an extra argument: THIRD"),
       .status = 2},

      // -i, --ignore-case: --page matches titles whatever the case of their
      // ASCII letters; a title that is WHICH byte for byte, and then one that
      // is WHICH in other case, wins over longer ones.
      {.id = "ICASE",
       .what = "-i: a beginning in other case",
       .files = {chapter, chapter_idx},
       .args = {"-i", "--page", "CHAPTER", "CH1.IDX", "CH1.TXT"},
       .out = chapter_page,
       .status = 0,
       .raw_out = true},
      {.id = "ICASENO",
       .what = "without -i, case counts",
       .files = {chapter, chapter_idx},
       .args = {"--page", "CHAPTER", "CH1.IDX", "CH1.TXT"},
       .err = {{"pageidx-list: CH1.IDX: no page's title begins with "
                "\"CHAPTER\""}},
       .status = 1},
      {.id = "ICASESAM",
       .what = "--ignore-case: the title that is WHICH in other case wins",
       .files = {{"S.TXT", seeds}, {"S.IDX", seeds_idx}},
       .args = {"--page", "seeds", "--ignore-case", "S.IDX", "S.TXT"},
       .out = "Seeds\r\nx\r\n",
       .status = 0,
       .raw_out = true},
      {.id = "ICASETWO",
       .what = "--ig: a beginning that two titles share in other case",
       .files = {{"S.TXT", seeds}, {"S.IDX", seeds_idx}},
       .args = {"--ig", "--page", "SEED", "S.IDX", "S.TXT"},
       .err = {{"pageidx-list: S.IDX: more than one title begins with "
                "\"SEED\": 1 \"Seeds\", 2 \"Seedlings\""}},
       .status = 1},
      {.id = "ICASEEXA",
       .what = "-i: of two titles alike but for case, the one typed wins",
       .files = {{"T.TXT", twins}, {"T.IDX", twins_idx}},
       .args = {"-i", "--page", "SEEDS", "T.IDX", "T.TXT"},
       .out = "SEEDS\r\ny\r\n",
       .status = 0,
       .raw_out = true},
      {.id = "ICASEAMB",
       .what = "-i: two titles alike but for case, neither typed",
       .files = {{"T.TXT", twins}, {"T.IDX", twins_idx}},
       .args = {"-i", "--page", "seeds", "T.IDX", "T.TXT"},
       .err = {{"pageidx-list: T.IDX: more than one title begins with "
                "\"seeds\": 1 \"Seeds\", 2 \"SEEDS\""}},
       .status = 1},
      {.id = "ICASEHI",
       .what = "-i folds ASCII letters only: not a UTF-8 \u00e9",
       .files = {{"H.TXT", "\x0c" + high + "\r\n"},
                 {"H.IDX", record(high, 1) + record("/end/", 8)}},
       .args = {"-i", "--page", high_upper, "H.IDX", "H.TXT"},
       .err = {{"pageidx-list: H.IDX: no page's title begins with \"" +
                high_upper + "\""}},
       .status = 1},

      // Listings.
      {.id = "LIST",
       .what = "the listing of one page",
       .files = {chapter_idx},
       .args = {"CH1.IDX"},
       .out = " 1      8 0x00008 Chapter one\n1 entry\n",
       .status = 0},
      {.id = "LISTLONG",
       .what = "pages past 64 KB, a title cut by the end of the text",
       .files = {long_idx},
       .args = {"LONG.IDX"},
       .out = long_listing,
       .status = 0},
      {.id = "LISTNONE",
       .what = "the index of an empty text",
       .files = {{"E.IDX", index_of({}, 0)}},
       .args = {"E.IDX"},
       .out = "0 entries\n",
       .status = 0},
      {.id = "LSHOWN",
       .what = "a title's letters shown, a control byte escaped",
       .files = {{"BOX.IDX",
                  record("\xC9\xCD\xCD box \x1b[2J", 1) + record("/end/", 40)}},
       .args = {"BOX.IDX"},
       .out = " 1      1 0x00001 " + box_shown + "\n1 entry\n",
       .status = 0},

      // With the text.
      {.id = "LCURRENT",
       .what = "a current index with its text: listed",
       .files = {chapter, chapter_idx},
       .args = {"CH1.IDX", "CH1.TXT"},
       .out = " 1      8 0x00008 Chapter one\n1 entry\n",
       .status = 0},
      {.id = "LCURLONG",
       .what = "a current index of a text longer than 128,000 bytes",
       .files = {long_txt, long_idx},
       .args = {"LONG.IDX", "LONG.TXT"},
       .out = long_listing,
       .status = 0},
      {.id = "LSTALE",
       .what = "a text changed since its index: not listed",
       .files = {{"CH1.TXT", "x" + chapter_text}, chapter_idx},
       .args = {"CH1.IDX", "CH1.TXT"},
       .err = {{"pageidx-list: CH1.IDX: record 1: offset 8, but CH1.TXT now "
                "has that page at 9; run pageidx again"}},
       .status = 1},
      {.id = "LSTALE64",
       .what = "a text changed past 64 KB: the first record that differs",
       .files = {{"LONG.TXT", moved}, long_idx},
       .args = {"LONG.IDX", "LONG.TXT"},
       .err = {{"pageidx-list: LONG.IDX: record 4: offset 70001, but LONG.TXT "
                "now has that page at 70002; run pageidx again"}},
       .status = 1},
      {.id = "LNOTEXT",
       .what = "a missing text",
       .files = {chapter_idx},
       .args = {"CH1.IDX", "NOPE.TXT"},
       .err = {{"pageidx-list: NOPE.TXT", reason::file_not_found}},
       .status = 1},

      // Pages, byte for byte.
      {.id = "LPAGE",
       .what = "a page by its number",
       .files = {chapter, chapter_idx},
       .args = {"--page", "1", "CH1.IDX", "CH1.TXT"},
       .out = "Chapter one\r\nbody",
       .status = 0,
       .raw_out = true},
      {.id = "LPAGE32",
       .what = "a page across the first 32,000-byte window",
       .files = {pages_txt, pages_idx},
       .args = {"--page", "1", "PAGES.IDX", "PAGES.TXT"},
       .out = page_of(pages.bytes, pages.entries[0].offset),
       .status = 0,
       .raw_out = true},
      {.id = "LPAGE64",
       .what = "a page across the 64 KB line, by its title",
       .files = {pages_txt, pages_idx},
       .args = {"--page", "Across", "PAGES.IDX", "PAGES.TXT"},
       .out = page_of(pages.bytes, pages.entries[1].offset),
       .status = 0,
       .raw_out = true},
      {.id = "LPAGEEND",
       .what = "the last page, on past 128,000 bytes to a 0x1A",
       .files = {pages_txt, pages_idx},
       .args = {"--page", "3", "PAGES.IDX", "PAGES.TXT"},
       .out = page_of(pages.bytes, pages.entries[2].offset),
       .status = 0,
       .raw_out = true},
      {.id = "LPAGENO",
       .what = "a page number past the index's pages",
       .files = {chapter, chapter_idx},
       .args = {"--page", "2", "CH1.IDX", "CH1.TXT"},
       .err = {{"pageidx-list: CH1.IDX: no page 2; the index has 1 page"}},
       .status = 1},
      {.id = "LPAGETWO",
       .what = "a beginning that two titles share",
       .files = {{"S.TXT", seeds}, {"S.IDX", seeds_idx}},
       .args = {"--page", "Seed", "S.IDX", "S.TXT"},
       .err = {{"pageidx-list: S.IDX: more than one title begins with "
                "\"Seed\": 1 \"Seeds\", 2 \"Seedlings\""}},
       .status = 1},
      {.id = "LPAGESTL",
       .what = "no page from a stale index",
       .files = {{"CH1.TXT", "x" + chapter_text}, chapter_idx},
       .args = {"--page", "1", "CH1.IDX", "CH1.TXT"},
       .err = {{"pageidx-list: CH1.IDX: record 1: offset 8, but CH1.TXT now "
                "has that page at 9; run pageidx again"}},
       .status = 1},

      // Damaged indexes, and names that are no index.
      {.id = "LEMPTY",
       .what = "an empty file",
       .files = {{"BAD.IDX", ""}},
       .args = {"BAD.IDX"},
       .err = {{"pageidx-list: BAD.IDX: the file is empty: no \"/end/\" "
                "record"}},
       .status = 1},
      {.id = "LCUT",
       .what = "a file cut within a record",
       .files = {{"BAD.IDX", sound.substr(0, 80)}},
       .args = {"BAD.IDX"},
       .err = {{"pageidx-list: BAD.IDX: record 3: only 24 of 28 bytes; the "
                "size, 80 bytes, is not a multiple of 28"}},
       .status = 1},
      {.id = "LNOEND",
       .what = "no end record",
       .files = {{"BAD.IDX", sound.substr(0, 56)}},
       .args = {"BAD.IDX"},
       .err = {{"pageidx-list: BAD.IDX: the file ends after record 2 with no "
                "\"/end/\" record"}},
       .status = 1},
      {.id = "LENDMID",
       .what = "an end record with records after it and none to close them",
       .files = {{"BAD.IDX", sound + record("Three", 30)}},
       .args = {"BAD.IDX"},
       .err = {{"pageidx-list: BAD.IDX: record 3: bytes follow the \"/end/\" "
                "record"}},
       .status = 1},
      {.id = "LORDER",
       .what = "offsets out of order",
       .files = {{"BAD.IDX",
                  record("One", 9) + record("Two", 1) + record("/end/", 20)}},
       .args = {"BAD.IDX"},
       .err = {{"pageidx-list: BAD.IDX: record 2: offset 1 is not above "
                "record 1's, 9"}},
       .status = 1},
      {.id = "LZERO",
       .what = "an entry at offset 0, where no page starts",
       .files = {{"BAD.IDX", record("One", 0) + record("/end/", 9)}},
       .args = {"BAD.IDX"},
       .err = {{"pageidx-list: BAD.IDX: record 1: offset 0, where no page can "
                "start: a page starts after its form feed"}},
       .status = 1},
      {.id = "LMISSING",
       .what = "no such index",
       .args = {"NOPE.IDX"},
       .err = {{"pageidx-list: NOPE.IDX", reason::file_not_found}},
       .status = 1},
      {.id = "LFOLDER",
       .what = "a folder named as the index",
       .args = {"."},
       .err = {{"pageidx-list: .", reason::is_directory}},
       .status = 1},
      {.id = "LDEVICE",
       .what = "the null device named as the index",
       .args = {system.null_device},
       .err = {{"pageidx-list: " + system.null_device + ": " +
                system.null_index}},
       .status = 1},
  };

  // Whole indexes (pageidx --whole): past 60 records and 128,000 bytes, in
  // the listing, the check against the text, and a page. The text of 100,000
  // pages is read in pieces through the text memory, and the index in
  // pieces too.
  paged_text many = many_pages(100000);
  const file many_txt = {"MANY.TXT", many.bytes};
  const file many_idx = {"MANY.IDX", index_for(many.bytes, true)};
  // Entry 99990 counted from 0 is record and page 99991, the number the cases below use. This is a
  // reference into `many.entries`, so `many` must not gain entries or be assigned to while it is
  // in use.
  const entry &late = many.entries[99990];
  std::string many_moved = many.bytes;
  // The form feed is at `late.offset - 1`, so the extra byte goes in four bytes before it, within
  // the page before. That moves this page by one and leaves the earlier ones in place, which is
  // why record 99991 is the first to differ. A copy is changed, since `many` itself is still
  // needed.
  many_moved.insert(late.offset - 5, "x");
  std::vector<entry> first_61(many.entries.begin(), many.entries.begin() + 61);
  // No text is given, so 2500 need not be the length of one; it is only the offset put in the end
  // record. Entries 10 and up fill the two number columns, and `listing_of` gives what is expected
  // from the same 61 entries.
  cases.push_back({.id = "LPAST60",
                   .what = "61 entries, as --whole writes them: listed",
                   .files = {{"W.IDX", index_of(first_61, 2500)}},
                   .args = {"W.IDX"},
                   .out = listing_of(first_61),
                   .status = 0});
  // Both offsets outgrow what a default index can hold, and the second outgrows its columns too:
  // 3000000 has seven digits, and its hex, 2DC6C0, has six, so the line is wider and nothing is
  // cut.
  cases.push_back(
      {.id = "LPAST128",
       .what = "offsets past 128,000 bytes: listed",
       .files = {{"W.IDX", record("One", 200000) + record("Two", 3000000) +
                               record("/end/", 3000010)}},
       .args = {"W.IDX"},
       .out = listing_line(1, 200000, "One") + listing_line(2, 3000000, "Two") +
              "2 entries\n",
       .status = 0});
  // The full listing is the only one of these cases whose size a system may set, through
  // `listed_records`. Where that is 100,000 the text already made is copied instead of being built
  // again; the stale and page cases below keep the full 100,000 everywhere.
  paged_text listed = system.listed_records == 100000
                          ? many
                          : many_pages(system.listed_records);
  cases.push_back({.id = "LWHOLE",
                   .what = "a whole index of 100,000 records, current",
                   .files = {{"MANY.TXT", listed.bytes},
                             {"MANY.IDX", index_for(listed.bytes, true)}},
                   .args = {"MANY.IDX", "MANY.TXT"},
                   .out = listing_of(listed.entries),
                   .status = 0});
  // The moved text stands under the name MANY.TXT with the index of the unmoved one. The advice at
  // the end differs from the default index's: it names --whole, the option that made this index.
  cases.push_back(
      {.id = "LWSTALE",
       .what = "a whole index of 100,000 records, stale near its end",
       .files = {{"MANY.TXT", many_moved}, many_idx},
       .args = {"MANY.IDX", "MANY.TXT"},
       .err = {{"pageidx-list: MANY.IDX: record 99991: offset " +
                std::to_string(late.offset) +
                ", but MANY.TXT now has that "
                "page at " +
                std::to_string(late.offset + 1) +
                "; run pageidx --whole again"}},
       .status = 1});
  // The unmoved text is used here, so the index is current and the page can be cut from
  // `many.bytes` at the offset recorded for it.
  cases.push_back({.id = "LWPAGE",
                   .what = "a page near the end of a whole index's text",
                   .files = {many_txt, many_idx},
                   .args = {"--page", "99991", "MANY.IDX", "MANY.TXT"},
                   .out = page_of(many.bytes, late.offset),
                   .status = 0,
                   .raw_out = true});
  // A default and a whole index of one text that goes on past 128,000
  // bytes after its pages: only the end record's offset tells them apart,
  // and each is current.
  paged_text tail;
  tail.page_at(500, "Early");
  tail.page_at(90000, "Later");
  // Both pages start below 128,000, so the default and the whole index hold the same entries, and
  // the filling to 300,000 makes only their ends differ. A page past the limit would appear in one
  // index and not in the other, and the two could no longer share one expected listing.
  tail.fill_to(300000);
  for (bool whole : {false, true})
    cases.push_back({.id = whole ? "LWTAIL" : "LDTAIL",
                     .what = "pages before 128,000 bytes, text after them",
                     .files = {{"T.TXT", tail.bytes},
                               {"T.IDX", index_for(tail.bytes, whole)}},
                     .args = {"T.IDX", "T.TXT"},
                     .out = listing_of(tail.entries),
                     .status = 0});

  // A whole index of a text past 128,000 bytes whose form feeds stand
  // alone on their lines, as in NEWS files: each page goes by its first line
  // that is not blank, as with a default index, wherever the reading of the
  // text is cut; names across byte 128,000 and across 1 MiB.
  paged_text news;
  // Text before the first form feed is page 0. It has no entry and no line in the listing, but
  // LWPZERO finds it by its first line.
  news.bytes = "Release notes\r\n";
  std::vector<std::string> news_names;
  // Adds a page whose form feed stands alone on its line and whose name starts at byte `name_at`.
  // The 3 is the form feed and the \r\n after it. For 1000 and no blanks, the form feed is byte
  // 997, the entry's offset 998 and the name starts at 1000. `name_at` must lie far enough past
  // the text so far, as the subtraction is unsigned and would wrap below zero.
  auto news_page = [&](std::size_t name_at, const std::string &blanks,
                       const std::string &name) {
    news.fill_to(name_at - blanks.size() - 3);
    news.bytes += '\f';
    // Recorded right after the form feed, so the offset is that of the page's start and not of its
    // name. The title is empty because the rest of that line is.
    news.entries.push_back({"", static_cast<std::uint32_t>(news.bytes.size())});
    news.bytes += "\r\n" + blanks + name + "\r\n";
    news_names.push_back(name);
  };
  news_page(1000, "", "frob-3.0 (2026-12-01)");
  // Five bytes, "frob-", stand before byte 128,000 and "2.9" starts on it, so a name read only up
  // to that cut would be wrong.
  news_page(127995, "", "frob-2.9, across 128,000");
  // The blanks are 307 bytes: an empty line, a line of spaces and a tab, then 300 spaces on the
  // name's own line. The page thus starts at 199691, and the name expected has none of the spaces
  // before it.
  news_page(200000, "\r\n  \t\r\n" + std::string(300, ' '), "frob-2.5");
  news.page_at(300000, "Appendix:the-title-line-that-runs-past-23-bytes");
  // Keeps `news_names` in step with `news.entries`, as `page_at` adds only an entry. The empty
  // name marks a page that has its title on the form feed's line.
  news_names.push_back("");
  // 1 MiB is 1048576, so the six bytes "frob-2" come before it and ".0" after.
  news_page(1048570, "", "frob-2.0, across 1 MiB");
  // A page with nothing but blank lines, more of which are added below. It has neither title nor
  // name, so its line in the listing ends at the offset. It must stay last: filling after it would
  // give it text to be named by.
  news_page(1100000, "\r\n", "");
  news.bytes += " \r\n\t\r\n";
  const file news_txt = {"NEWS.TXT", news.bytes};
  const file news_idx = {"NEWS.IDX", index_for(news.bytes, true)};
  std::string news_listing;
  // A name taken from the text is marked "~ " and shown whole, even the 24 bytes of "frob-2.9,
  // across 128,000". A title from the index has no mark and is cut at 23 bytes, so the fourth page
  // shows as "Appendix:the-title-line".
  for (std::size_t i = 0; i < news.entries.size(); ++i)
    news_listing +=
        listing_line(i + 1, news.entries[i].offset,
                     news_names[i].empty() ? news.entries[i].title.substr(0, 23)
                                           : "~ " + news_names[i]);
  news_listing += std::to_string(news.entries.size()) + " entries\n";
  cases.push_back({.id = "LWNAMES",
                   .what = "a whole index's pages listed by their names",
                   .files = {news_txt, news_idx},
                   .args = {"NEWS.IDX", "NEWS.TXT"},
                   .out = news_listing,
                   .status = 0});
  struct named_page {
    const char *id;
    std::vector<std::string> args;
    // Counted from 1 as in the listing; 0 stands for the text before the first form feed.
    std::size_t page;
  };
  // Each row asks for a page in another way: by names across the two cuts, in other case with -i,
  // by a full title longer than the 23 bytes an index keeps, and by the first line of page 0. The
  // numbers follow the order in which the pages were added above, so a page put in between shifts
  // them.
  for (const named_page &c : std::vector<named_page>{
           {"LWPNAME", {"--page", "frob-2.0"}, 5},
           {"LWPACROS", {"--page", "frob-2.9"}, 2},
           {"LWPBEGIN", {"-i", "--page", "FROB-2.5"}, 3},
           {"LWPLINE",
            {"--page", "Appendix:the-title-line-that-runs-past-23-bytes"},
            4},
           {"LWPZERO", {"--page", "Release"}, 0}}) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"NEWS.IDX", "NEWS.TXT"});
    // Page 0 is cut from byte 0, since it has no entry and `c.page - 1` would wrap. For the others
    // the output starts at the entry's offset, so it includes the blank lines before the name that
    // was asked for.
    cases.push_back(
        {.id = c.id,
         .what = "a whole index's page found by its name",
         .files = {news_txt, news_idx},
         .args = args,
         .out = page_of(news.bytes,
                        c.page == 0 ? 0 : news.entries[c.page - 1].offset),
         .status = 0,
         .raw_out = true});
  }
  // "frob-2" begins the names of pages 2, 3 and 5 but not of page 1, "frob-3.0". The message gives
  // them in page order and in full, with no "~ " mark.
  cases.push_back(
      {.id = "LWPMANY",
       .what = "a name that begins several of a whole index's pages",
       .files = {news_txt, news_idx},
       .args = {"--page", "frob-2", "NEWS.IDX", "NEWS.TXT"},
       .err = {{"pageidx-list: NEWS.IDX: more than one title begins with "
                "\"frob-2\": 2 \"frob-2.9, across 128,000\", 3 \"frob-2.5\", "
                "5 \"frob-2.0, across 1 MiB\""}},
       .status = 1});

  // Runs after the last case is added, so it reaches the table's cases and the appended ones
  // alike; a case added below it would be left without its program. It also overrides whatever a
  // case sets in these three fields.
  for (end_to_end_case &c : cases) {
    c.program = program::pageidx_list;
    c.sets_cursor = false;
    // Every file the case makes is left as it was.
    c.index.outcome = none;
  }
  return cases;
}

} // namespace pageidx::end_to_end
