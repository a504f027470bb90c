// The end-to-end cases that every system runs: pageidx, or pageidx-list
// (tests/lister_cases.h), started as a process in a folder of its own, on
// files made for the case, with its messages, its exit status and the files
// it leaves checked byte for byte. The Linux and Windows suites run them
// from tests/end_to_end_test.cpp, the DOS suite in DOSBox from
// tests/dos/runner/dos_suite_test.cpp.
//
// Plain C++ with no test framework, so that both can include it. Every byte
// expected is written down here, and index records are built byte by byte:
// nothing is taken from the code under test.
//
// The runners turn what is written here into their system's own terms:
// message lines end in LF here, and each runner turns LF into its system's
// line end; a diagnostic's reason is a kind, which each runner turns into
// its system's words for it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace pageidx::end_to_end {

// ---------------------------------------------------------------------------
// Index records.

// The most of a text that is read, and the most pages that are indexed.
inline constexpr std::size_t TEXT_LIMIT = 128000;
inline constexpr std::size_t PAGE_LIMIT = 60;

// One record as the index file holds it: the title cut to 23 bytes and
// zero-filled to 24, then the offset least significant byte first.
inline std::string record(const std::string &title, std::uint32_t offset) {
  std::string bytes(28, '\0');
  bytes.replace(0, std::min<std::size_t>(title.size(), 23), title, 0, 23);
  for (int i = 0; i < 4; ++i)
    bytes[24 + i] = static_cast<char>(offset >> (8 * i) & 0xFF);
  return bytes;
}

struct entry {
  std::string title; // as it stands in the text, before the cut to 23 bytes
  std::uint32_t offset;
};

// The records of `entries`, closed by the end record with offset `end`.
inline std::string index_of(const std::vector<entry> &entries,
                            std::uint32_t end) {
  std::string bytes;
  for (const entry &e : entries)
    bytes += record(e.title, e.offset);
  return bytes + record("/end/", end);
}

// ---------------------------------------------------------------------------
// The texts.

// A text made page by page at chosen offsets, with the entries it must give
// written down as it is made.
struct paged_text {
  std::string bytes;
  std::vector<entry> entries;

  // Filler lines up to `offset`, where the form feed goes; then the title
  // line.
  void page_at(std::size_t offset, const std::string &title) {
    fill_to(offset);
    bytes += '\f';
    entries.push_back({title, static_cast<std::uint32_t>(bytes.size())});
    bytes += title + "\r\n";
  }
  // Filler holds no byte with a role: no form feed, no end of text.
  void fill_to(std::size_t offset) {
    static const std::string line = "text of the page\r\n";
    while (bytes.size() < offset)
      bytes += line.substr(0, std::min(offset - bytes.size(), line.size()));
  }
};

// The smallest text with one page: "Intro", then the page "Chapter one",
// whose title line starts at byte 8; the end of text at byte 25.
inline const std::string chapter_text = "Intro\r\n\fChapter one\r\nbody\x1a";
inline const std::string chapter_index =
    record("Chapter one", 8) + record("/end/", 25);

// Longer than the 128,000 bytes that are read: pages on both sides of the
// 64 KB line (where a real-mode segment ends), a title cut by the end of the
// loaded text, and pages past it that are never seen.
inline paged_text long_text() {
  paged_text t;
  t.fill_to(100);
  t.page_at(1000, "First page");
  t.page_at(65519, "Title over the 64K line");
  t.page_at(65535, "Starts at 65536");
  t.page_at(70000, "Offset 70001");
  t.page_at(127990, "Cut by the end of text");
  // Only the first nine bytes of that title are read.
  t.entries.back().title = t.entries.back().title.substr(0, 9);
  std::vector<entry> read = t.entries;
  t.page_at(130000, "Never read");
  t.fill_to(200000);
  t.entries = read;
  return t;
}

// Titles across the 32,000-byte windows that the text is read in, and an
// end of text at 100,000 with a page after it that does not count.
inline paged_text window_text() {
  paged_text t;
  t.page_at(31990, "Across the first window");
  t.page_at(63999, "Starts the third window");
  t.page_at(95995, "Across the third window");
  t.fill_to(100000);
  t.bytes += "\x1a\fAfter the end\r\n";
  return t;
}

// "Contents", then `count` pages titled "Page 1", "Page 2", ..., 40 bytes
// apart, then the end of text.
inline paged_text many_pages(int count) {
  paged_text t;
  t.bytes = "Contents\r\n";
  for (int i = 1; i <= count; ++i)
    t.page_at(t.bytes.size() + 40, "Page " + std::to_string(i));
  t.fill_to(t.bytes.size() + 40);
  t.bytes += '\x1a';
  return t;
}

// The index of a text with at least 60 pages: the first 60, and the end
// record where the 60th page's record was, with its offset.
inline std::string first_sixty_index(const paged_text &text) {
  std::vector<entry> first(text.entries.begin(),
                           text.entries.begin() + PAGE_LIMIT);
  return index_of(first, first.back().offset);
}

// An index such as one of a whole text has: `count` pages, more than the
// 60 of the default, the last ones past 128,000 bytes, and up to `length`.
inline std::string whole_text_index(int count, std::uint32_t length) {
  std::vector<entry> entries;
  for (int i = 1; i <= count; ++i)
    entries.push_back({"Page " + std::to_string(i),
                       static_cast<std::uint32_t>(length / (count + 1) * i)});
  return index_of(entries, length);
}

// ---------------------------------------------------------------------------
// The cases.

// Why a file could not be had, each system saying it in its own words.
enum class reason {
  none,
  file_not_found, // no file by that name in a folder that is there
  path_not_found, // a folder on the way is not there
  access_denied,  // the file is there, and may not be written
  is_directory,   // the name is a folder's, and a file was wanted
};

// One line of standard error: `text` alone, or, with a reason,
// "TEXT: REASON" in the system's words.
struct error_line {
  std::string text;
  reason why = reason::none;
};

// A file made in the case's folder before the run.
struct file {
  std::string name; // 8.3, upper case, so that DOS keeps it as it stands
  std::string bytes;
  // Marked read-only: on POSIX systems without write permission, on Windows
  // and DOS with the read-only attribute. Root opens such a file for writing
  // all the same on POSIX systems, and so does wine run by root: a runner
  // that finds the file still writable after marking it skips the case and
  // says why.
  bool read_only = false;
};

// What becomes of the index.
enum class index_outcome {
  none,     // no index is named: the usage, or an option alone
  written,  // the file holds `bytes`
  not_made, // no file is left by that name
  kept,     // the file, one of those made, is as it was
};

// The program that a case runs.
enum class program {
  pageidx,
  pageidx_list, // PAGELIST.EXE on DOS
};

struct expected_index {
  index_outcome outcome = index_outcome::none;
  std::string name = {};  // in the case's folder, with '/' between folders
  std::string bytes = {}; // when written
};

struct end_to_end_case {
  const char *id; // the case's name, and its folder on DOS: 8 letters at most
  const char *what;
  std::vector<file> files = {};       // made before the run
  std::vector<std::string> args = {}; // typed, in the case's folder
  std::string out = {};               // standard output, LF line ends
  std::vector<error_line> err = {};   // standard error
  int status;
  expected_index index = {};
  // The run gets as far as hiding the cursor, so it ends with the cursor in
  // its final shape; a run that only prints its usage, help or version
  // leaves the cursor as it found it.
  bool sets_cursor = true;
  enum program program = program::pageidx;
  // Standard output holds bytes of a file, written as they are, rather than
  // message lines: no system turns its LF into another line end.
  bool raw_out = false;
};

// Names the case when the test framework shows it.
inline void PrintTo(const end_to_end_case &c, std::ostream *out) {
  *out << c.id;
}

// A system's words for each reason.
struct reason_words {
  const char *file_not_found;
  const char *path_not_found;
  const char *access_denied;
  const char *is_directory;
};

// Standard error as `lines` make it, each reason in `words`, with LF line
// ends.
inline std::string error_text(const std::vector<error_line> &lines,
                              const reason_words &words) {
  std::string text;
  for (const error_line &line : lines) {
    text += line.text;
    switch (line.why) {
    case reason::none:
      break;
    case reason::file_not_found:
      text += std::string(": ") + words.file_not_found;
      break;
    case reason::path_not_found:
      text += std::string(": ") + words.path_not_found;
      break;
    case reason::access_denied:
      text += std::string(": ") + words.access_denied;
      break;
    case reason::is_directory:
      text += std::string(": ") + words.is_directory;
      break;
    }
    text += "\n";
  }
  return text;
}

// How a system's runner spells what differs between systems.
struct conventions {
  std::string version; // the version that --version prints
  char separator;      // between a folder and a name in a typed path
  // The null device, and what pageidx-list makes of it as an index: no
  // bytes, so an empty file.
  std::string null_device = "/dev/null";
  std::string null_index = "the file is empty: no \"/end/\" record";
  // Whether names and titles are bytes of a code page, every byte from 0x80
  // up a letter (DOS), rather than UTF-8.
  bool code_page = false;
  // Whether pageidx-list offers --tags and --etags, and the command that
  // its usage names.
  bool tags = true;
  std::string list_command = "pageidx-list";
  // The command that pageidx's help names, and where the help of each
  // program sends its reader for the whole manual.
  std::string command = "pageidx";
  std::string manual = "man pageidx";
  std::string list_manual = "man pageidx-list";
  // Whether options are taken in any letter case (DOS).
  bool any_case_options = false;
};

inline std::string indexing(const std::string &text) {
  return "Indexing the file " + text + "\n";
}

inline std::string complete(const std::string &index) {
  return "Index File " + index + " Write Complete!\n";
}

inline const std::string usage = "Give me a file to index\n"
                                 "  In the form file.txt file.idx\n";
// What pageidx --help writes.
inline std::string help(const conventions &system) {
  return "usage: " + system.command +
         " TEXT INDEX\n"
         "Writes INDEX, the index of the pages of TEXT, which form feeds\n"
         "separate: a record for each page, with its first line as its title,\n"
         "cut to 23 bytes, and the offset where that line begins; at most 60\n"
         "pages, in the first 128,000 bytes.\n" +
         system.list_command +
         " reads the index back: it lists it, checks it against TEXT\n"
         "and writes a page.\n"
         "\n"
         "      --help     display this help and exit\n"
         "      --version  output version information and exit\n"
         "\n"
         "Full documentation: " +
         system.manual + "\n";
}

// After the name of a text that cannot be opened; no line end follows it.
inline const std::string forced_abort = "Forced abort - file missing";

// Message lines as DOS and Windows end them on their standard streams: each
// LF as CR LF.
inline std::string with_crlf(const std::string &text) {
  std::string lines;
  for (char c : text) {
    if (c == '\n')
      lines += '\r';
    lines += c;
  }
  return lines;
}
// What an old index holds before a run that must leave it alone: a page
// index of another text, which a run that went on to write would replace.
inline const std::string old_index =
    index_of({{"An old page", 40}, {"Another", 90}}, 120);

inline std::vector<end_to_end_case> cases(const conventions &system) {
  const std::string sep(1, system.separator);
  const paged_text longer = long_text();
  const paged_text windows = window_text();
  const paged_text sixty = many_pages(60);
  const paged_text seventy = many_pages(70);
  const file chapter = {"CH1.TXT", chapter_text};
  const std::string done = indexing("CH1.TXT") + complete("CH1.IDX");
  using enum index_outcome;

  return {
      // The usage and the options: nothing is made, the cursor untouched.
      {.id = "NOARGS",
       .what = "no names: the usage, nothing made",
       .out = usage,
       .status = 2,
       .sets_cursor = false},
      {.id = "ONEARG",
       .what = "one name: the usage, nothing made",
       .files = {chapter},
       .args = {"CH1.TXT"},
       .out = usage,
       .status = 2,
       .sets_cursor = false},
      {.id = "HELP",
       .what = "--help alone: what the program does, and its options",
       .args = {"--help"},
       .out = help(system),
       .status = 0,
       .sets_cursor = false},
      {.id = "VERSION",
       .what = "--version alone",
       .args = {"--version"},
       .out = "pageidx " + system.version + "\n",
       .status = 0,
       .sets_cursor = false},
      {.id = "SHORTH",
       .what = "-h is no option: the usage",
       .args = {"-h"},
       .out = usage,
       .status = 2,
       .sets_cursor = false},
      {.id = "UPHELP",
       .what = "--HELP is no option: the usage",
       .args = {"--HELP"},
       .out = usage,
       .status = 2,
       .sets_cursor = false},

      // Indexes written.
      {.id = "CHAPTER",
       .what = "one page",
       .files = {chapter},
       .args = {"CH1.TXT", "CH1.IDX"},
       .out = done,
       .status = 0,
       .index = {written, "CH1.IDX", chapter_index}},
      {.id = "REPLACE",
       .what = "a longer old index is replaced; further arguments are "
               "ignored, with a warning",
       .files = {chapter,
                 {"CH1.IDX", first_sixty_index(sixty)},
                 {"THIRD", "keep"}},
       .args = {"CH1.TXT", "CH1.IDX", "THIRD", "-x"},
       .out = done,
       .err = {{"pageidx: warning: ignoring extra arguments: THIRD -x"}},
       .status = 0,
       .index = {written, "CH1.IDX", chapter_index}},
      {.id = "EMPTYIDX",
       .what = "an empty file as the index is replaced",
       .files = {chapter, {"CH1.IDX", ""}},
       .args = {"CH1.TXT", "CH1.IDX"},
       .out = done,
       .status = 0,
       .index = {written, "CH1.IDX", chapter_index}},
      {.id = "BIGIDX",
       .what = "an index of a whole text, more than 60 pages and offsets "
               "past 128,000, is replaced",
       .files = {chapter, {"CH1.IDX", whole_text_index(70, 200000)}},
       .args = {"CH1.TXT", "CH1.IDX"},
       .out = done,
       .status = 0,
       .index = {written, "CH1.IDX", chapter_index}},
      // A file that is not an index is never replaced, whatever slip of the
      // hand named it: every file stays byte for byte as it was.
      {.id = "SWAPPED",
       .what = "the names swapped: the text is not replaced",
       .files = {chapter, {"CH1.IDX", chapter_index}},
       .args = {"CH1.IDX", "CH1.TXT"},
       .out = indexing("CH1.IDX"),
       .err = {{"pageidx: CH1.TXT: is not a page index; not replaced"}},
       .status = 1,
       .index = {kept, "CH1.TXT"}},
      {.id = "GLOB",
       .what = "pageidx *.TXT: the second text is not replaced",
       .files = {{"A.TXT", chapter_text},
                 {"B.TXT", "Notes\r\n"},
                 {"C.TXT", sixty.bytes}},
       .args = {"A.TXT", "B.TXT", "C.TXT"},
       .out = indexing("A.TXT"),
       .err = {{"pageidx: warning: ignoring an extra argument: C.TXT"},
               {"pageidx: B.TXT: is not a page index; not replaced"}},
       .status = 1,
       .index = {kept, "B.TXT"}},
      {.id = "CUTIDX",
       .what = "a damaged index, cut short, is not replaced either",
       .files = {chapter, {"CH1.IDX", chapter_index.substr(0, 50)}},
       .args = {"CH1.TXT", "CH1.IDX"},
       .out = indexing("CH1.TXT"),
       .err = {{"pageidx: CH1.IDX: is not a page index; not replaced"}},
       .status = 1,
       .index = {kept, "CH1.IDX"}},
      {.id = "NOEXT",
       .what = "names as typed: no extension added or replaced",
       .files = {{"NOTES", chapter_text}},
       .args = {"NOTES", "NOTES.TXT"},
       .out = indexing("NOTES") + complete("NOTES.TXT"),
       .status = 0,
       .index = {written, "NOTES.TXT", chapter_index}},
      {.id = "EMPTY",
       .what = "an empty text: the end record alone",
       .files = {{"EMPTY.TXT", ""}},
       .args = {"EMPTY.TXT", "E.IDX"},
       .out = indexing("EMPTY.TXT") + complete("E.IDX"),
       .err = {{"pageidx: warning: EMPTY.TXT: no form feed, so the index has "
                "no page"}},
       .status = 0,
       .index = {written, "E.IDX", index_of({}, 0)}},
      {.id = "LONG",
       .what = "a text longer than 128,000 bytes, pages past 64 KB",
       .files = {{"LONG.TXT", longer.bytes}},
       .args = {"LONG.TXT", "LONG.IDX"},
       .out = indexing("LONG.TXT") + complete("LONG.IDX"),
       .err = {{"pageidx: warning: LONG.TXT: only the first 128000 bytes are "
                "indexed"}},
       .status = 0,
       .index = {written, "LONG.IDX", index_of(longer.entries, TEXT_LIMIT)}},
      {.id = "WINDOWS",
       .what = "titles across the 32,000-byte windows, the end of text",
       .files = {{"WINDOWS.TXT", windows.bytes}},
       .args = {"WINDOWS.TXT", "WINDOWS.IDX"},
       .out = indexing("WINDOWS.TXT") + complete("WINDOWS.IDX"),
       .status = 0,
       .index = {written, "WINDOWS.IDX", index_of(windows.entries, 100000)}},
      {.id = "SIXTY",
       .what = "exactly 60 pages: all of them, and no warning",
       .files = {{"P60.TXT", sixty.bytes}},
       .args = {"P60.TXT", "P60.IDX"},
       .out = indexing("P60.TXT") + complete("P60.IDX"),
       .status = 0,
       .index = {written, "P60.IDX", first_sixty_index(sixty)}},
      {.id = "SEVENTY",
       .what = "70 pages: the first 60, and a warning",
       .files = {{"P70.TXT", seventy.bytes}},
       .args = {"P70.TXT", "P70.IDX"},
       .out = indexing("P70.TXT") + complete("P70.IDX"),
       .err = {{"pageidx: warning: P70.TXT: only the first 60 pages are "
                "indexed"}},
       .status = 0,
       .index = {written, "P70.IDX", first_sixty_index(seventy)}},
      {.id = "READONLY",
       .what = "a read-only text is read",
       .files = {{"RO.TXT", chapter_text, true}},
       .args = {"RO.TXT", "RO.IDX"},
       .out = indexing("RO.TXT") + complete("RO.IDX"),
       .status = 0,
       .index = {written, "RO.IDX", chapter_index}},

      // Failures: said on standard error, exit status 1, no file harmed.
      {.id = "MISSING",
       .what = "a missing text: the abort, the old index kept",
       .files = {{"OLD.IDX", old_index}},
       .args = {"NOPE.TXT", "OLD.IDX"},
       .out = indexing("NOPE.TXT") + forced_abort,
       .err = {{"pageidx: NOPE.TXT", reason::file_not_found}},
       .status = 1,
       .index = {kept, "OLD.IDX"}},
      {.id = "MISSNEW",
       .what = "a missing text: the abort, no index made",
       .args = {"NOPE.TXT", "NEW.IDX"},
       .out = indexing("NOPE.TXT") + forced_abort,
       .err = {{"pageidx: NOPE.TXT", reason::file_not_found}},
       .status = 1,
       .index = {not_made, "NEW.IDX"}},
      {.id = "NOPATH",
       .what = "a text in a missing folder: the abort, no index made",
       .args = {"NOSUCH" + sep + "A.TXT", "NEW.IDX"},
       .out = indexing("NOSUCH" + sep + "A.TXT") + forced_abort,
       .err = {{"pageidx: NOSUCH" + sep + "A.TXT", reason::path_not_found}},
       .status = 1,
       .index = {not_made, "NEW.IDX"}},
      {.id = "NOFOLDER",
       .what = "an index in a missing folder cannot be created",
       .files = {chapter},
       .args = {"CH1.TXT", "NOSUCH" + sep + "X.IDX"},
       .out = indexing("CH1.TXT"),
       .err = {{"pageidx: NOSUCH" + sep + "X.IDX", reason::path_not_found}},
       .status = 1,
       .index = {not_made, "NOSUCH/X.IDX"}},
      {.id = "ROINDEX",
       .what = "a read-only old index cannot be replaced, and is kept",
       .files = {chapter, {"RO.IDX", old_index, true}},
       .args = {"CH1.TXT", "RO.IDX"},
       .out = indexing("CH1.TXT"),
       .err = {{"pageidx: RO.IDX", reason::access_denied}},
       .status = 1,
       .index = {kept, "RO.IDX"}},
      {.id = "SAMENAME",
       .what = "the text named as its own index, another way",
       .files = {chapter},
       .args = {"CH1.TXT", "." + sep + "CH1.TXT"},
       .out = indexing("CH1.TXT"),
       .err = {{"pageidx: CH1.TXT and ." + sep + "CH1.TXT are the same file"}},
       .status = 1,
       .index = {kept, "CH1.TXT"}},
  };
}

// What the case's folder holds after the run, by name: the files made, as
// they were, but for an index written over one of them; and the index
// written.
inline std::vector<file> left_behind(const end_to_end_case &c) {
  std::vector<file> files;
  for (const file &f : c.files)
    if (c.index.outcome != index_outcome::written || f.name != c.index.name)
      files.push_back({f.name, f.bytes});
  if (c.index.outcome == index_outcome::written)
    files.push_back({c.index.name, c.index.bytes});
  std::sort(files.begin(), files.end(),
            [](const file &a, const file &b) { return a.name < b.name; });
  return files;
}

// The files in `folder`, sorted by name, each name in UTF-8 and each
// folder in it as "(a folder)"; none when there is no such folder.
inline std::vector<file> files_in(const std::filesystem::path &folder) {
  namespace fs = std::filesystem;
  std::vector<file> found;
  if (!fs::is_directory(folder))
    return found;
  for (const fs::directory_entry &e : fs::directory_iterator(folder)) {
    std::u8string name = e.path().filename().u8string();
    std::string bytes = "(a folder)";
    if (!e.is_directory()) {
      std::ifstream in(e.path(), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in),
                   std::istreambuf_iterator<char>());
    }
    found.push_back({std::string(name.begin(), name.end()), bytes});
  }
  std::sort(found.begin(), found.end(),
            [](const file &a, const file &b) { return a.name < b.name; });
  return found;
}

// How the files `found` in a case's folder, sorted by name, differ from
// what it should hold; empty when they do not.
inline std::string folder_differences(const end_to_end_case &c,
                                      const std::vector<file> &found) {
  const std::vector<file> expected = left_behind(c);
  std::string differences;
  auto names = [](const std::vector<file> &files) {
    std::string list;
    for (const file &f : files)
      list += " " + f.name;
    return list.empty() ? std::string(" nothing") : list;
  };
  bool same_names =
      found.size() == expected.size() &&
      std::equal(found.begin(), found.end(), expected.begin(),
                 [](const file &a, const file &b) { return a.name == b.name; });
  if (!same_names)
    return "the folder holds" + names(found) + " instead of" + names(expected) +
           "\n";
  for (std::size_t i = 0; i < found.size(); ++i) {
    const std::string &got = found[i].bytes;
    const std::string &want = expected[i].bytes;
    if (got == want)
      continue;
    std::size_t at = static_cast<std::size_t>(
        std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first -
        got.begin());
    differences += found[i].name + ": " + std::to_string(got.size()) +
                   " bytes instead of " + std::to_string(want.size()) +
                   ", the first difference at byte " + std::to_string(at) +
                   "\n";
  }
  return differences;
}

} // namespace pageidx::end_to_end
