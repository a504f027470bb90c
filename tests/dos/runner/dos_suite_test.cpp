// PAGEIDX.EXE and PAGELIST.EXE in DOSBox or DOSBox-X: the cases run in
// emulator sessions, from batch files, and are then checked here on the
// host: standard output and standard error byte for byte (CR LF line ends),
// the exit status as the batch file saw it in ERRORLEVEL, the files left
// behind byte for byte, and the cursor shape that the BIOS keeps after the
// run.
//
// Four tables: the cases that every system runs (tests/end_to_end_cases.h
// and tests/lister_cases.h), each in a folder of its own; the cases that
// only DOS can make, beside them here: Ctrl-C during the run, a full disk,
// no handle left, no memory, COMMAND.COM's redirection and command tail;
// names, the spellings of one file and wildcards, each in a folder of its
// own on C: and on E:; and what only DOSBox-X can show: older processors, a
// write-protected disk, a disk with no room, a line typed at the console.
//
// C: is a host folder. A:, B: and D: are FAT floppy images made with mtools,
// for what a host folder under DOSBox cannot give: A: has one cluster free,
// B: none at all, and D: holds the folders of the shared cases with a file
// that has the DOS read-only attribute. F: (write-protected) and G: (no
// room) are DOSBox-X's.
//
// D: has a session of its own: in one session, a write on D: spoils the FAT
// that DOSBox keeps of A: (DOSBox 0.74 as found here: A: then shows a FAT
// sector's worth of clusters free that are not). So has E:, the FAT image
// of the name cases.
//
// DOSBox-X is the WebAssembly build of the npm package "emulators", run
// headless under node by tests/dos/dosbox_x.js. It does more of what DOS
// does: it keeps the read-only attribute and write-protected disks, and has
// processors older than a 386.
//
// Usage: pageidx_dos_tests [gtest flags] PROGRAMS MTOOLS_DIR dosbox DOSBOX
//        pageidx_dos_tests [gtest flags] PROGRAMS MTOOLS_DIR dosbox-x NODE
//                          HELPER EMULATORS_DIST
//   PROGRAMS        the folder with PAGEIDX.EXE, PAGELIST.EXE, RUNCASE.EXE,
//                   CURSOR.EXE, RUN86.COM and RUN86L.COM
//   MTOOLS_DIR      the folder with mformat, mcopy, mmd, mattrib and mdir
//   DOSBOX          the dosbox executable
//   NODE, HELPER    node, and tests/dos/dosbox_x.js, which runs a session
//   EMULATORS_DIST  the dist folder of the npm package "emulators"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/end_to_end_cases.h"
#include "tests/lister_cases.h"

namespace {

namespace fs = std::filesystem;
namespace e2e = pageidx::end_to_end;

fs::path programs_dir;
fs::path mtools_dir;

// The emulator the cases run in: DOSBox, or DOSBox-X under node through
// tests/dos/dosbox_x.js.
enum class emulator { dosbox, dosbox_x };
emulator running_in = emulator::dosbox;
std::string dosbox_command;   // DOSBox: the executable, quoted
std::string dosbox_x_command; // DOSBox-X: node, the helper and the package

// ---------------------------------------------------------------------------
// DOS's own terms.

// Message lines as DOS ends them: CR LF for each LF.
std::string on_dos(const std::string &text) { return e2e::with_crlf(text); }

// DOS's words for each reason. DOS opens no folder as a file.
const e2e::reason_words DOS_WORDS = {"file not found", "path not found",
                                     "access denied", "access denied"};

std::string upper(std::string name) {
  for (char &c : name)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return name;
}

// The shared cases of both programs, with the names of their files as DOS
// keeps them.
// How DOS spells what differs between systems, in the emulator the cases
// run in. DOS's NUL reads as an empty file, and so does DOSBox-X's; DOSBox
// 0.74's hands over as many zero bytes as are asked for, an index of zeros
// that is read up to its limit. PAGELIST.EXE writes no tags files, and its
// usage names the command PAGELIST.
e2e::conventions dos_conventions() {
  e2e::conventions dos = {.version = PAGEIDX_VERSION,
                          .separator = '\\',
                          .null_device = "NUL",
                          .code_page = true,
                          .tags = false,
                          .list_command = "PAGELIST",
                          .command = "PAGEIDX",
                          .manual = "DOC\\PAGEIDX\\PAGEIDX.TXT",
                          .list_manual = "DOC\\PAGEIDX\\PAGEIDX.TXT",
                          .any_case_options = true};
  // DOSBox-X's WebAssembly build takes about 1.6 ms for each line a program
  // writes: a listing of 100,000 lines would outlast its session. It lists
  // 20,000; the check and the page still read the index of 100,000.
  if (running_in == emulator::dosbox_x)
    dos.listed_records = 20000;
  if (running_in == emulator::dosbox)
    dos.null_index = "record 1: offset 0, where no page can start: a page "
                     "starts after its form feed";
  return dos;
}

std::vector<e2e::end_to_end_case> shared_cases() {
  const e2e::conventions dos = dos_conventions();
  std::vector<e2e::end_to_end_case> cases = e2e::cases(dos);
  for (e2e::end_to_end_case &c : e2e::lister_cases(dos))
    cases.push_back(c);
  for (e2e::end_to_end_case &c : cases) {
    for (e2e::file &f : c.files)
      f.name = upper(f.name);
    c.index.name = upper(c.index.name);
  }
  return cases;
}

const char *program_file(e2e::program program) {
  return program == e2e::program::pageidx_list ? "PAGELIST.EXE" : "PAGEIDX.EXE";
}

// A case with a read-only file runs on D:, where DOS keeps the attribute;
// so does the whole index of a text of 1 MB, which a floppy holds, read
// through DOS's own FAT code rather than the emulator's host folder.
bool on_image(const e2e::end_to_end_case &c) {
  return std::string_view(c.id) == "WMEG" ||
         std::any_of(c.files.begin(), c.files.end(),
                     [](const e2e::file &f) { return f.read_only; });
}

// The cursor shape each case starts with, and the one a run ends with.
const std::string START_SHAPE = "0405";
const std::string SHAPE_UNCHANGED = "0405 0405\r\n";
const std::string SHAPE_FINAL = "0707 0707\r\n";

// ---------------------------------------------------------------------------
// The cases of DOS alone. They run in C:'s root, where CH1.TXT and P70.TXT
// are, and the old indexes they must keep.

// What a case expects of its index file.
enum class index_check { none, equals, absent, unchanged };

struct dos_case {
  const char *id; // names the case's files on C:, 8.3
  const char *what;
  // How the batch file runs the program: through RUNCASE.EXE with these
  // options (standard error kept too; "B:" for standard output added to a
  // file on the full disk), or "direct" with COMMAND.COM's ">".
  std::string how;
  std::string tail; // the program's command tail, as typed
  std::string out;
  std::optional<std::string> err; // unset: not checked ("direct")
  int status;
  std::string cursor;
  index_check check = index_check::none;
  std::string index_name = {}; // a C: name, or "A:NAME" on the floppy image
  std::string index = {};      // the bytes it must hold
  const char *program = "PAGEIDX.EXE";
};

void PrintTo(const dos_case &c, std::ostream *out) { *out << c.id; }

// That the index a case left, `found` (none when there is no such file),
// is what `check` asks of `name`: the bytes `wanted`, or no file.
void expect_index(index_check check, const std::string &name,
                  const std::optional<std::string> &found,
                  const std::string &wanted) {
  switch (check) {
  case index_check::none:
    break;
  case index_check::equals:
  case index_check::unchanged:
    ASSERT_TRUE(found.has_value()) << name << " is missing";
    EXPECT_EQ(*found, wanted) << name;
    break;
  case index_check::absent:
    EXPECT_FALSE(found.has_value()) << name << " was left behind";
    break;
  }
}

std::string written(const std::string &text, const std::string &index) {
  return on_dos(e2e::indexing(text) + e2e::complete(index));
}

std::string starting(const std::string &text) {
  return on_dos(e2e::indexing(text));
}

// What the file that standard output is added to holds before the run: one
// cluster, all of it, on a disk with no cluster free.
const std::string FULL_CLUSTER(512, '=');

std::vector<dos_case> dos_cases() {
  const std::string usage = on_dos(e2e::usage);
  const std::string &chapter_index = e2e::chapter_index;
  const std::string &keep = e2e::old_index;
  const std::string listed = " 1      8 0x00008 Chapter one\n1 entry\n";
  return {
      {"DIRUSAGE", "the usage text through COMMAND.COM's redirection", "direct",
       "", usage, std::nullopt, 2, SHAPE_UNCHANGED},
      {"DIRECT", "one page, through COMMAND.COM's redirection", "direct",
       "CH1.TXT DIRECT.IDX", written("CH1.TXT", "DIRECT.IDX"), std::nullopt, 0,
       SHAPE_FINAL, index_check::equals, "DIRECT.IDX", chapter_index},
      {"ASTYPED",
       "names exactly as typed, blanks between them, a third warned of", "",
       "  ch1.txt   typed.idx  third  ", written("ch1.txt", "typed.idx"),
       on_dos("pageidx: warning: ignoring an extra argument: third\n"), 0,
       SHAPE_FINAL, index_check::equals, "TYPED.IDX", chapter_index},
      {"TOOMANY", "no handle left for the text", "/F", "CH1.TXT TOOMANY.IDX",
       starting("CH1.TXT") + e2e::forced_abort,
       on_dos("pageidx: CH1.TXT: too many open files\n"), 1, SHAPE_FINAL,
       index_check::absent, "TOOMANY.IDX"},
      {"DISKFULL", "a disk with one cluster free: removed, not half written",
       "", "P70.TXT A:FULL.IDX", starting("P70.TXT"),
       on_dos("pageidx: A:FULL.IDX: disk full\n"), 1, SHAPE_FINAL,
       index_check::absent, "A:FULL.IDX"},
      {"OUTFULL", "standard output added to a file on a full disk",
       "B:", "CH1.TXT OUTFULL.IDX", FULL_CLUSTER,
       on_dos("pageidx: standard output: disk full\n"), 1, SHAPE_FINAL,
       index_check::equals, "OUTFULL.IDX", chapter_index},
      // A critical error carries its own code, which the diagnostic words
      // as DOS's extended error: 9, a printer out of paper, is error 28.
      {"PAPER", "a write that meets a printer out of paper: said, removed",
       "/P", "CH1.TXT PAPER.IDX", starting("CH1.TXT"),
       on_dos("pageidx: PAPER.IDX: printer out of paper\n"), 1, SHAPE_FINAL,
       index_check::absent, "PAPER.IDX"},
      {"BREAKIDX", "Ctrl-C while the index is written: removed, final shape",
       "/W", "CH1.TXT BREAKIDX.IDX", starting("CH1.TXT"), "", 1, SHAPE_FINAL,
       index_check::absent, "BREAKIDX.IDX"},
      {"BREAKMSG", "Ctrl-C at the first message: the old index kept", "/M",
       "CH1.TXT BREAKMSG.IDX", "", "", 1, SHAPE_FINAL, index_check::unchanged,
       "BREAKMSG.IDX", keep},
      {"NOMEMORY", "no memory for the text: said, no file touched", "/K0800",
       "CH1.TXT NOMEMORY.IDX", "",
       on_dos("pageidx: memory for the text: insufficient memory\n"), 1,
       SHAPE_FINAL, index_check::unchanged, "NOMEMORY.IDX", keep},
      // 0x9A is U with diaeresis in code pages 437 and 850: a letter, which
      // the diagnostic shows as it is, as the start line does; the folder's
      // backslash stays single.
      {"CODEPAGE", "a name in the code page's letters is shown as typed", "",
       "CH1.TXT NOSUCH\\M\x9ALLER.IDX", starting("CH1.TXT"),
       on_dos("pageidx: NOSUCH\\M\x9ALLER.IDX: path not found\n"), 1,
       SHAPE_FINAL, index_check::absent, "M\x9ALLER.IDX"},
      // Nothing in it is escaped, so "\X86" is no escape to tell apart.
      {"BACKSLX", "a path through a folder X86 is shown as typed", "",
       "CH1.TXT NOSUCH\\X86\\BOOK.IDX", starting("CH1.TXT"),
       on_dos("pageidx: NOSUCH\\X86\\BOOK.IDX: path not found\n"), 1,
       SHAPE_FINAL, index_check::absent, "BOOK.IDX"},
      // The memory that the documents say the program needs: 156 KB
      // (2700h paragraphs) free, the emulator's own environment included.
      {"ENOUGH", "the documented 156 KB of free memory is enough", "/K2700",

       "CH1.TXT ENOUGH.IDX", written("CH1.TXT", "ENOUGH.IDX"), "", 0,
       SHAPE_FINAL, index_check::equals, "ENOUGH.IDX", chapter_index},
      {"SLASHQ", "/? alone: the help, as asked for", "", "/?",
       on_dos(e2e::help(dos_conventions())), "", 0, SHAPE_UNCHANGED},
      {"SLASHQ2", "/? with a second name is a name, with a wildcard", "",
       "/? SLASHQ2.IDX", starting("/?") + e2e::forced_abort,
       on_dos("pageidx: /?: a wildcard (* or ?) is not a file name\n"), 1,
       SHAPE_FINAL, index_check::absent, "SLASHQ2.IDX"},

      // PAGELIST.EXE. The memory that the documents say it needs, the
      // emulator's own environment included: 177 KB (2C40h paragraphs) free to
      // check an index against its text or write a page, 52 KB (0D00h) for a
      // listing alone, which asks for no memory for the text.
      {"LMEMCHK", "the documented 177 KB is enough for the check", "/K2C40",
       "CH1L.IDX CH1.TXT", on_dos(listed), "", 0, SHAPE_UNCHANGED,
       index_check::none, "", "", "PAGELIST.EXE"},
      {"LMEMPAGE", "the documented 177 KB is enough for a page", "/K2C40",
       "--page 1 CH1L.IDX CH1.TXT", "Chapter one\r\nbody", "", 0,
       SHAPE_UNCHANGED, index_check::none, "", "", "PAGELIST.EXE"},
      {"LMEMLIST", "the documented 52 KB is enough for a listing", "/K0D00",
       "CH1L.IDX", on_dos(listed), "", 0, SHAPE_UNCHANGED, index_check::none,
       "", "", "PAGELIST.EXE"},
      {"LMEMLOW", "52 KB is too little for the check: said, ERRORLEVEL 1",
       "/K0D00", "CH1L.IDX CH1.TXT", "",
       on_dos("pageidx-list: memory for the text: insufficient memory\n"), 1,
       SHAPE_UNCHANGED, index_check::none, "", "", "PAGELIST.EXE"},
      // A page goes out as the bytes of the text, CR LF and all, through
      // COMMAND.COM's ">" too.
      {"LDIRECT", "a page through COMMAND.COM's redirection", "direct",
       "--page Chapter CH1L.IDX CH1.TXT", "Chapter one\r\nbody", std::nullopt,
       0, SHAPE_UNCHANGED, index_check::none, "", "", "PAGELIST.EXE"},
      {"LSLASHQ", "/? alone: PAGELIST's usage and help, as asked for", "", "/?",
       on_dos(e2e::list_help(dos_conventions())), "", 0, SHAPE_UNCHANGED,
       index_check::none, "", "", "PAGELIST.EXE"},
      // The console as the index gives what is typed, for ever: it is
      // refused at once, with no key waited for.
      {"LCON", "the console named as the index: refused, no key waited for", "",
       "CON", "", on_dos("pageidx-list: CON: is a terminal\n"), 1,
       SHAPE_UNCHANGED, index_check::none, "", "", "PAGELIST.EXE"},
      {"LCONPAGE", "the console as the index of --page: refused", "",
       "--page 1 con CH1.TXT", "", on_dos("pageidx-list: con: is a terminal\n"),
       1, SHAPE_UNCHANGED, index_check::none, "", "", "PAGELIST.EXE"},

      // The command tail split as DOS compilers' run-time libraries split
      // it: double quotes group and are removed, a backslash is itself
      // but before a double quote. Options in any letter case.
      {"QUOTED", "quoted names: the quotes removed, backslashes kept", "",
       "\"CH1.TXT\" \"C:\\QUOTED.IDX\"", written("CH1.TXT", "C:\\QUOTED.IDX"),
       "", 0, SHAPE_FINAL, index_check::equals, "QUOTED.IDX", chapter_index},
      {"LQUOTED", "a title with a blank, in double quotes", "",
       "--page \"Winter care\" WINTER.IDX WINTER.TXT",
       "Winter care\r\nroses\r\n", "", 0, SHAPE_UNCHANGED, index_check::none,
       "", "", "PAGELIST.EXE"},
      {"LQUOTEQ", "a double quote in a title, after a backslash", "",
       "--page \"say \\\"when\\\"\" WINTER.IDX WINTER.TXT", "say \"when\"\r\n",
       "", 0, SHAPE_UNCHANGED, index_check::none, "", "", "PAGELIST.EXE"},
      {"LEMPTYQ", "\"\" is an empty WHICH, not none", "",
       "--page \"\" WINTER.IDX WINTER.TXT", "",
       on_dos("pageidx-list: --page: WHICH is empty\n" +
              e2e::error_text(e2e::list_usage_lines(dos_conventions()),
                              DOS_WORDS)),
       2, SHAPE_UNCHANGED, index_check::none, "", "", "PAGELIST.EXE"},
      {"LUPPAGE", "--PAGE is --page", "", "--PAGE Winter WINTER.IDX WINTER.TXT",
       "Winter\r\nsnow\r\n", "", 0, SHAPE_UNCHANGED, index_check::none, "", "",
       "PAGELIST.EXE"},
      {"LDASHWH", "the WHICH after --page stays as typed", "",
       "--Page --Winter WINTER.IDX WINTER.TXT", "",
       on_dos("pageidx-list: WINTER.IDX: no page's title begins with "
              "\"--Winter\"\n"),
       1, SHAPE_UNCHANGED, index_check::none, "", "", "PAGELIST.EXE"},
      {"UPVER", "PAGELIST --VERSION is --version", "", "--VERSION",
       on_dos("pageidx-list " PAGEIDX_VERSION "\n"), "", 0, SHAPE_UNCHANGED,
       index_check::none, "", "", "PAGELIST.EXE"},
  };
}

// The text of the quoted cases: two titles that begin alike, the second
// with a blank, and a third with double quotes.
const std::string WINTER_TEXT =
    "\fWinter\r\nsnow\r\n\fWinter care\r\nroses\r\n\fsay \"when\"\r\n\x1a";
const std::string WINTER_INDEX =
    e2e::record("Winter", 1) + e2e::record("Winter care", 16) +
    e2e::record("say \"when\"", 37) + e2e::record("/end/", 49);

// ---------------------------------------------------------------------------
// Names. DOS opens a name by the directory entry it comes to, 8.3 and in
// upper case, so many spellings lead to one file: each is refused as the
// text named as its own index. A name with a wildcard names no one file.
// Each case runs in a folder of its own, named by its id, on C: and on the
// FAT image E:; in its names, # stands for that folder and @ for the drive.

enum class name_outcome {
  same,           // refused: the text is its own index
  written,        // a second file, the index, is written
  wildcard_text,  // refused: a wildcard in TEXT
  wildcard_index, // refused: a wildcard in INDEX
  not_created,    // DOS refuses to create INDEX, for `reason`
};

struct name_case {
  const char *id; // at most 7 characters: the drive letter is added
  const char *what;
  const char *text;  // the file the folder holds, as DOS keeps its name
  const char *first; // the names typed
  const char *second;
  name_outcome outcome;
  const char *index = "";  // written: the index's name as DOS keeps it
  const char *reason = ""; // not_created: DOS's reason
};

void PrintTo(const name_case &c, std::ostream *out) { *out << c.id; }

// The reason a name with a wildcard is refused.
const std::string WILDCARD = "a wildcard (* or ?) is not a file name";

std::vector<name_case> name_cases() {
  using enum name_outcome;
  return {
      {"DOT", "a trailing dot", "NOEXT", "NOEXT", "NOEXT.", same},
      {"DOTTEXT", "a trailing dot on the text", "NOEXT", "NOEXT.", "NOEXT",
       same},
      {"DOTCASE", "a trailing dot, lower case", "NOEXT", "NOEXT", "noext.",
       same},
      {"DOTFULL", "a trailing dot, the full path", "NOEXT", "NOEXT",
       "@:\\#\\NOEXT.", same},
      {"DOTHERE", "a trailing dot after .\\", "NOEXT", "noext.", ".\\NOEXT",
       same},
      {"DOTUP", "a trailing dot after ..\\", "NOEXT", "NOEXT", "..\\#\\NOEXT.",
       same},
      {"DOTDRIV", "a trailing dot after the drive", "NOEXT", "NOEXT",
       "@:NOEXT.", same},
      {"DOTSLSH", "a trailing dot, / between the parts", "NOEXT", "NOEXT",
       "@:/#/NOEXT.", same},
      {"DOTEXT", "a dot after the extension names no file", "CH1.TXT",
       "CH1.TXT", "CH1.TXT.", not_created, "", "file not found"},
      {"LONGEXT", "an extension past 3 characters", "CH1.TXT", "CH1.TXT",
       "CH1.TXTX", same},
      {"LONGNAM", "a name past 8 characters", "LONGNAME.TXT", "LONGNAME.TXT",
       "LONGNAMEXY.TXT", same},
      {"TWICE", "the same name twice", "CH1.TXT", "CH1.TXT", "CH1.TXT", same},
      {"CASE", "lower case", "CH1.TXT", "CH1.TXT", "ch1.txt", same},
      {"HERE", ".\\", "CH1.TXT", "CH1.TXT", ".\\CH1.TXT", same},
      {"UP", "..\\ and back", "CH1.TXT", "CH1.TXT", "..\\#\\CH1.TXT", same},
      {"FULL", "the full path", "CH1.TXT", "CH1.TXT", "@:\\#\\CH1.TXT", same},
      {"DRIVE", "the drive alone", "CH1.TXT", "CH1.TXT", "@:CH1.TXT", same},
      {"ROOT", "from the root", "CH1.TXT", "\\#\\CH1.TXT", "ch1.txt", same},
      {"SLASH", "/ between the parts", "CH1.TXT", "CH1.TXT", "/#/CH1.TXT",
       same},
      {"FOLDDOT", "a trailing dot on the folder", "CH1.TXT", "CH1.TXT",
       "@:\\#.\\CH1.TXT", same},
      // Names that differ only near what the entry drops are other files.
      {"SHORTER", "a shorter extension is another file", "CH1.TXT", "CH1.TXT",
       "CH1.TX", written, "CH1.TX"},
      {"NOEXTI", "no extension beside an extension", "CH1.TXT", "CH1.TXT",
       "CH1", written, "CH1"},
      {"ADDEXT", "an extension added to a name without one", "NOEXT", "NOEXT",
       "NOEXT.I", written, "NOEXT.I"},
      // Wildcards.
      {"STARIDX", "* in the index", "CH1.TXT", "CH1.TXT", "*.IDX",
       wildcard_index},
      {"QIDX", "? in the index", "CH1.TXT", "CH1.TXT", "CH1.ID?",
       wildcard_index},
      {"STARTXT", "* in the text", "CH1.TXT", "*.TXT", "CH1.IDX",
       wildcard_text},
      {"QTXT", "? in the text", "CH1.TXT", "CH?.TXT", "CH1.IDX", wildcard_text},
  };
}

// The drives the name cases run on: C:, a host folder, and E:, a FAT image.
constexpr char NAME_DRIVES[] = {'C', 'E'};

// `name` with # as the case's folder and @ as its drive.
std::string spelled(const std::string &name, const std::string &id,
                    char drive) {
  std::string out;
  for (char c : name) {
    if (c == '#')
      out += id;
    else if (c == '@')
      out += drive;
    else
      out += c;
  }
  return out;
}

// Where case `id`'s results are kept on C:, for its run on `drive`: in
// C:'s folder NAMES, as the host names it (`separator` '/') or DOS does.
std::string name_result(const std::string &id, char drive,
                        char separator = '/') {
  return "NAMES" + std::string(1, separator) + id + drive;
}

// ---------------------------------------------------------------------------
// What DOSBox-X alone can show: processors older than a 386, a
// write-protected disk, a disk with no room at all, a line typed at the
// console. Each group of cases runs in sessions set up for it. On an 8086
// or a 286, RUNCASE.EXE and CURSOR.EXE cannot run: RUN86.COM, written for
// the 8086, runs PAGEIDX.EXE there (RUN86L.COM, PAGELIST.EXE) and keeps
// its standard error and the cursor shape.

enum class x_group { old_cpu_286, old_cpu_8086, disks, typed };

struct x_case {
  const char *id; // names its files on C:
  const char *what;
  x_group group;
  std::string tail; // PAGEIDX.EXE's command tail
  std::string out;
  std::string err;
  int status;
  index_check check = index_check::none;
  // The index: a C: name, or "F:NAME" or "G:NAME" on the image of that
  // drive; and the bytes it must hold.
  std::string index_name = {};
  std::string index = {};
  // On an old processor, PAGEIDX.EXE through RUN86.COM, or PAGELIST.EXE
  // through RUN86L.COM.
  bool lister = false;
};

void PrintTo(const x_case &c, std::ostream *out) { *out << c.id; }

// The cursor shape as RUN86.COM keeps it: CH, then CL.
const std::string RUN86_SHAPE_UNCHANGED = "\x04\x05";

// What is typed at the console for the text read from CON: a line, a page
// that starts with Ctrl-L (a form feed) and is titled "ch", and the line
// that Ctrl-Z ends. The console hands over "intro" CR LF, FF "ch" CR LF,
// then 1Ah CR LF.
const std::string TYPED_KEYS = "Intro|^LCh|^Z|";
const std::string TYPED_INDEX = e2e::record("ch", 8) + e2e::record("/end/", 12);

std::vector<x_case> x_cases() {
  const std::string old_cpu =
      on_dos("pageidx: processor: a 386 or later is needed\n");
  const std::string &keep = e2e::old_index;
  using enum x_group;
  return {
      {"CPU286", "a 286: said, the old index kept, the cursor as it was",
       old_cpu_286, "CH1.TXT CPU286.IDX", "", old_cpu, 1,
       index_check::unchanged, "CPU286.IDX", keep},
      {"USE286", "a 286, no names: said, not the usage", old_cpu_286, "", "",
       old_cpu, 1},
      {"CPU8086", "an 8086: said, the old index kept", old_cpu_8086,
       "CH1.TXT CPU8086.IDX", "", old_cpu, 1, index_check::unchanged,
       "CPU8086.IDX", keep},
      {"LIST286", "PAGELIST on a 286: said in its own name, nothing listed",
       old_cpu_286, "CH1L.IDX", "",
       on_dos("pageidx-list: processor: a 386 or later is needed\n"), 1,
       index_check::none, "", "", true},
      // DOSBox-X's read-only image takes the writes into an existing file
      // without a word and keeps the old bytes: the read-back finds them.
      {"WPROT", "a write-protected disk: the old index kept, no prompt", disks,
       "CH1.TXT F:WPROT.IDX", starting("CH1.TXT"),
       on_dos("pageidx: F:WPROT.IDX: changed while it was written: it reads "
              "back otherwise\n"),
       1, index_check::unchanged, "F:WPROT.IDX", keep},
      {"NOROOM", "a disk with no room at all: disk full, no file left", disks,
       "P70.TXT G:NOROOM.IDX", starting("P70.TXT"),
       on_dos("pageidx: G:NOROOM.IDX: disk full\n"), 1, index_check::absent,
       "G:NOROOM.IDX"},
      {"AUXIDX", "the index written to AUX, a device", disks, "CH1.TXT AUX",
       written("CH1.TXT", "AUX"), "", 0},
      {"CONZ", "the text typed at the console ends at Ctrl-Z", typed,
       "CON CONZ.IDX", written("CON", "CONZ.IDX"), "", 0, index_check::equals,
       "CONZ.IDX", TYPED_INDEX},
  };
}

bool on_old_cpu(const x_case &c) {
  return c.group == x_group::old_cpu_286 || c.group == x_group::old_cpu_8086;
}

// ---------------------------------------------------------------------------
// Older versions of DOS, as the emulator reports them after VER SET: below
// 3.0 both programs refuse to run and touch nothing. RUNCASE.EXE, built on
// the same start-up code, refuses too, so RUN86.COM (RUN86L.COM for
// PAGELIST.EXE), which needs no more than DOS 2, runs them there. DOS 1
// itself knows no version call and answers it with 0, which DOSBox 0.74
// can report (VER SET 0 0) and DOSBox-X cannot.

struct old_dos_case {
  const char *id; // names its files on C:
  const char *what;
  const char *version; // as VER SET takes it
  bool lister;         // PAGELIST.EXE, through RUN86L.COM
  std::string tail;
  std::string out;
  std::string err;
  int status;
  index_check check = index_check::none;
  std::string index_name = {};
  std::string index = {};
  bool dosbox_only = false;
};

void PrintTo(const old_dos_case &c, std::ostream *out) { *out << c.id; }

std::vector<old_dos_case> old_dos_cases() {
  const std::string too_old = "DOS version: 3.0 or later is needed\n";
  const std::string &keep = e2e::old_index;
  return {
      {"DOS211", "DOS 2.11: said, the old index kept, the cursor as it was",
       "2 11", false, "CH1.TXT DOS211.IDX", "", on_dos("pageidx: " + too_old),
       1, index_check::unchanged, "DOS211.IDX", keep},
      {"DOS200", "DOS 2.0, no names: said, not the usage", "2 0", false, "", "",
       on_dos("pageidx: " + too_old), 1},
      {"LDOS211", "PAGELIST on DOS 2.11: said in its own name", "2 11", true,
       "CH1L.IDX CH1.TXT", "", on_dos("pageidx-list: " + too_old), 1},
      // With no handles on DOS 1, the words go to the console a character
      // at a time (here standard output, which COMMAND.COM redirected), and
      // DOS 1 keeps no exit status.
      {"DOS1", "DOS 1: said on the console, the old index kept", "0 0", false,
       "CH1.TXT DOS1.IDX", on_dos("pageidx: " + too_old), "", 0,
       index_check::unchanged, "DOS1.IDX", keep, true},
      {"DOS300", "DOS 3.0 is enough", "3 0", false, "CH1.TXT DOS300.IDX",
       written("CH1.TXT", "DOS300.IDX"), "", 0, index_check::equals,
       "DOS300.IDX", e2e::chapter_index},
  };
}

// ---------------------------------------------------------------------------
// A page added to its own text: COMMAND.COM's ">>" opens the text for
// standard output and PAGELIST.EXE reads the same file through a handle of
// its own, which DOS cannot match to it. The last page runs to the end of a
// text longer than the 128,000 bytes that are loaded, so the rest of it is
// read from the file while the page is added to it: read on into what was
// added, it would grow until the disk is full. Run on C:, a host folder,
// and on D:, a FAT image, in a folder APPEND on each. The emulators' own
// FAT code keeps a size for each handle, so on D: the reading handle does
// not see the file grow; on C:, a host folder, it does.

struct append_case {
  char drive;
  const char *what;
};

void PrintTo(const append_case &c, std::ostream *out) { *out << c.drive; }

const std::vector<append_case> APPEND_CASES = {
    {'C', "on a host folder"},
    {'D', "on a FAT image"},
};

// The text: a short first page, then a last page from byte 100,001 on to
// the end of the file, with neither a form feed nor a 0x1A after it.
e2e::paged_text appended_text() {
  e2e::paged_text t;
  t.page_at(100, "Front");
  t.page_at(100000, "To the end");
  t.fill_to(140000);
  return t;
}

// Where case `drive`'s ERRORLEVEL lines are kept on C:.
std::string append_result(char drive) { return std::string("APPEND") + drive; }

// ---------------------------------------------------------------------------
// Running DOSBox.

std::string read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string quoted(const fs::path &path) { return "'" + path.string() + "'"; }

int run(const std::string &command) { return std::system(command.c_str()); }

fs::path mtool(const char *name) { return mtools_dir / name; }

// The bytes of NAME on the image, if it is there.
std::optional<std::string> image_file(const fs::path &image,
                                      const std::string &name,
                                      const fs::path &scratch) {
  fs::remove(scratch);
  if (run(quoted(mtool("mcopy")) + " -n -i " + quoted(image) + " ::" + name +
          " " + quoted(scratch) + " >/dev/null 2>&1") != 0)
    return std::nullopt;
  return read_file(scratch);
}

// A FAT floppy image holding `files`, then filled until `left` bytes are
// free.
void make_image(const fs::path &image, const fs::path &work,
                const std::vector<std::pair<std::string, std::string>> &files,
                std::size_t left) {
  ASSERT_EQ(
      run(quoted(mtool("mformat")) + " -C -f 1440 -i " + quoted(image) + " ::"),
      0);
  for (const auto &[name, bytes] : files) {
    fs::path source = work / "image.tmp";
    write_file(source, bytes);
    ASSERT_EQ(run(quoted(mtool("mcopy")) + " -i " + quoted(image) + " " +
                  quoted(source) + " ::" + name),
              0);
  }
  // Fill with one file as large as the free space less `left`; 1.44 MB
  // images count their free space in clusters of 512 bytes.
  fs::path listing = work / "image.free";
  ASSERT_EQ(run(quoted(mtool("mdir")) + " -i " + quoted(image) + " :: >" +
                quoted(listing)),
            0);
  std::string text = read_file(listing);
  std::size_t mark = text.find("bytes free");
  ASSERT_NE(mark, std::string::npos) << text;
  std::size_t begin = text.rfind('\n', mark) + 1;
  std::string digits;
  for (std::size_t i = begin; i < mark; ++i)
    if (text[i] >= '0' && text[i] <= '9')
      digits += text[i];
  std::size_t free_bytes = std::stoul(digits);
  ASSERT_GE(free_bytes, left);
  if (free_bytes > left) {
    fs::path filler = work / "filler.tmp";
    write_file(filler, std::string(free_bytes - left, 'x'));
    ASSERT_EQ(run(quoted(mtool("mcopy")) + " -i " + quoted(image) + " " +
                  quoted(filler) + " ::FILL.BIN"),
              0);
  }
}

// The DOSBox sessions that run every case, before the tests look at what
// each left.
class DosSession : public ::testing::Environment {
public:
  static fs::path work;
  static fs::path folder;         // C:
  static fs::path floppy;         // A:, one cluster free
  static fs::path full;           // B:, no room at all
  static fs::path marked;         // D:, the folders with read-only files
  static fs::path unpacked;       // D:'s folders, copied out after the run
  static fs::path names;          // E:, the folders of the name cases
  static fs::path names_unpacked; // E:'s folders, copied out after the run
  static fs::path protected_disk; // F:, write-protected (DOSBox-X)
  static fs::path no_room;        // G:, no room at all (DOSBox-X)
  static std::string log;         // what DOSBox said
  static bool finished;           // every batch file reached its end

  void SetUp() override;
  void TearDown() override {
    if (!work.empty() && std::getenv("PAGEIDX_DOS_KEEP") == nullptr)
      fs::remove_all(work);
  }

  // The file `name` of case results on C:.
  static std::optional<std::string> result(const std::string &name) {
    fs::path path = folder / name;
    if (!fs::exists(path))
      return std::nullopt;
    return read_file(path);
  }

  static bool crashed; // DOSBox-X crashed in a session, every time it ran

private:
  // The lines of a batch file, one piece per case, so that a session can
  // run some of the cases.
  using batch_pieces = std::vector<std::string>;
  static void make_shared_folders(batch_pieces &on_c, batch_pieces &on_d);
  static void make_dos_files(batch_pieces &batch);
  static void make_name_folders(batch_pieces &batch);
  static void make_append_folders(batch_pieces &on_c, batch_pieces &on_d);
  static void run_x_cases();
  static void run_old_dos_cases();
  static void run_sessions(const std::string &name, const batch_pieces &batch,
                           const std::string &mounts,
                           const std::string &settings = "",
                           const std::string &keys = "");
  static bool run_session(const std::string &name, const std::string &batch,
                          const std::string &mounts,
                          const std::string &settings, const std::string &keys);
};

fs::path DosSession::work;
fs::path DosSession::folder;
fs::path DosSession::floppy;
fs::path DosSession::full;
fs::path DosSession::marked;
fs::path DosSession::unpacked;
fs::path DosSession::names;
fs::path DosSession::names_unpacked;
fs::path DosSession::protected_disk;
fs::path DosSession::no_room;
std::string DosSession::log;
bool DosSession::finished = false;
bool DosSession::crashed = false;

// After a case's run: its ERRORLEVEL, one line per level reached ("IF
// ERRORLEVEL n" holds for n and above), in ID.LVL on C: (ID may hold a
// folder).
void keep_errorlevel(std::ostream &batch, const std::string &id) {
  for (int level : {1, 2, 3, 255})
    batch << "IF ERRORLEVEL " << level << " ECHO " << level << " >> C:\\" << id
          << ".LVL\r\n";
}

// Each shared case gets a folder of its own, on C: or, with a read-only
// file, on D:; it runs there, with its results in C:'s root. Its lines go
// to the batch file of C: or of D:.
void DosSession::make_shared_folders(batch_pieces &on_c, batch_pieces &on_d) {
  ASSERT_EQ(run(quoted(mtool("mformat")) + " -C -f 1440 -i " + quoted(marked) +
                " ::"),
            0);
  for (const e2e::end_to_end_case &c : shared_cases()) {
    std::string id = c.id;
    bool image = on_image(c);
    if (image) {
      ASSERT_EQ(
          run(quoted(mtool("mmd")) + " -i " + quoted(marked) + " ::" + id), 0);
    } else {
      fs::create_directory(folder / id);
    }
    for (const e2e::file &f : c.files) {
      if (!image) {
        write_file(folder / id / f.name, f.bytes);
        continue;
      }
      fs::path source = work / "image.tmp";
      write_file(source, f.bytes);
      std::string target = " ::" + id + "/" + f.name;
      ASSERT_EQ(run(quoted(mtool("mcopy")) + " -i " + quoted(marked) + " " +
                    quoted(source) + target),
                0);
      if (f.read_only) {
        ASSERT_EQ(run(quoted(mtool("mattrib")) + " -i " + quoted(marked) +
                      " +r" + target),
                  0);
      }
    }

    std::string tail;
    for (const std::string &arg : c.args) {
      ASSERT_FALSE(arg.empty() || arg.find(' ') != std::string::npos)
          << id << ": no DOS command tail holds the argument \"" << arg << '"';
      tail += " " + arg;
    }
    // Read-only files refuse write access, as on DOS itself.
    std::string line = "C:\\RUNCASE /R C:\\" + id + ".OUT C:\\" + id +
                       ".ERR C:\\" + program_file(c.program) + tail;
    ASSERT_LE(line.size() - line.find(' '), 126u)
        << id << ": longer than a command tail";

    std::ostringstream batch;
    batch << "CURSOR SET " << START_SHAPE << "\r\n";
    if (image)
      batch << "D:\r\n";
    // DOSBox-X is given files, so a folder with none is made here.
    if (running_in == emulator::dosbox_x && c.files.empty())
      batch << "MD \\" << id << "\r\n";
    batch << "CD \\" << id << "\r\n" << line << "\r\n";
    keep_errorlevel(batch, id);
    batch << "CD \\\r\n";
    if (image)
      batch << "C:\r\n";
    batch << "CURSOR > " << id << ".CUR\r\n";
    (image ? on_d : on_c).push_back(batch.str());
  }
}

// The files of the cases of DOS alone, and their lines of the batch file.
void DosSession::make_dos_files(batch_pieces &pieces) {
  write_file(folder / "CH1.TXT", e2e::chapter_text);
  write_file(folder / "P70.TXT", e2e::many_pages(70).bytes);
  for (const char *name : {"BREAKMSG.IDX", "NOMEMORY.IDX"})
    write_file(folder / name, e2e::old_index);
  write_file(folder / "CH1L.IDX", e2e::chapter_index);
  write_file(folder / "WINTER.TXT", WINTER_TEXT);
  write_file(folder / "WINTER.IDX", WINTER_INDEX);

  make_image(floppy, work, {}, 512);
  make_image(full, work, {{"OUTFULL.OUT", FULL_CLUSTER}}, 0);

  for (const dos_case &c : dos_cases()) {
    std::string id = c.id;
    std::ostringstream batch;
    batch << "CURSOR SET " << START_SHAPE << "\r\n";
    if (c.how == "direct") {
      batch << c.program << " " << c.tail << " > " << id << ".OUT\r\n";
    } else {
      // Read-only files refuse write access, as on DOS itself.
      std::string options = "/R " + c.how;
      std::string out = id + ".OUT";
      // Standard output added to a full file on a full disk. (DOSBox
      // gives a new file its first cluster even on a full disk.)
      if (c.how == "B:") {
        options = "/R /A";
        out = "B:" + out;
      }
      batch << "RUNCASE " << options << " " << out << " " << id << ".ERR "
            << c.program << " " << c.tail << "\r\n";
    }
    keep_errorlevel(batch, id);
    batch << "CURSOR > " << id << ".CUR\r\n";
    pieces.push_back(batch.str());
  }
}

// The name cases, each in its folder on C: and on E:, with their results in
// C:\NAMES.
void DosSession::make_name_folders(batch_pieces &pieces) {
  ASSERT_EQ(
      run(quoted(mtool("mformat")) + " -C -f 1440 -i " + quoted(names) + " ::"),
      0);
  // A file in it, as DOSBox-X is given files, not folders.
  fs::create_directory(folder / "NAMES");
  write_file(folder / "NAMES" / "NAMES.TXT",
             "the results of the name cases\r\n");
  for (const name_case &c : name_cases()) {
    std::string id = c.id;
    fs::create_directory(folder / id);
    write_file(folder / id / c.text, e2e::chapter_text);
    fs::path source = work / "image.tmp";
    write_file(source, e2e::chapter_text);
    ASSERT_EQ(run(quoted(mtool("mmd")) + " -i " + quoted(names) + " ::" + id),
              0);
    ASSERT_EQ(run(quoted(mtool("mcopy")) + " -i " + quoted(names) + " " +
                  quoted(source) + " ::" + id + "/" + c.text),
              0);
    std::ostringstream batch;
    for (char drive : NAME_DRIVES) {
      std::string result = name_result(id, drive, '\\');
      batch << drive << ":\r\nCD \\" << id << "\r\n"
            << "C:\\RUNCASE /R C:\\" << result << ".OUT C:\\" << result
            << ".ERR C:\\PAGEIDX.EXE " << spelled(c.first, id, drive) << " "
            << spelled(c.second, id, drive) << "\r\n";
      keep_errorlevel(batch, result);
      batch << "CD \\\r\nC:\r\n";
    }
    pieces.push_back(batch.str());
  }
}

// The folder APPEND with the text and its index, on C: and on D:, and the
// lines that add its last page to it there.
void DosSession::make_append_folders(batch_pieces &on_c, batch_pieces &on_d) {
  e2e::paged_text text = appended_text();
  std::string index = e2e::index_of(text.entries, e2e::TEXT_LIMIT);
  fs::create_directory(folder / "APPEND");
  write_file(folder / "APPEND" / "APPEND.TXT", text.bytes);
  write_file(folder / "APPEND" / "APPEND.IDX", index);
  ASSERT_EQ(run(quoted(mtool("mmd")) + " -i " + quoted(marked) + " ::APPEND"),
            0);
  for (const auto &[name, bytes] :
       {std::pair{"APPEND.TXT", text.bytes}, std::pair{"APPEND.IDX", index}}) {
    fs::path source = work / "image.tmp";
    write_file(source, bytes);
    ASSERT_EQ(run(quoted(mtool("mcopy")) + " -i " + quoted(marked) + " " +
                  quoted(source) + " ::APPEND/" + name),
              0);
  }
  for (const append_case &c : APPEND_CASES) {
    std::ostringstream batch;
    batch << c.drive << ":\r\nCD \\APPEND\r\n"
          << "C:\\PAGELIST.EXE --page 2 APPEND.IDX APPEND.TXT >> "
             "APPEND.TXT\r\n";
    keep_errorlevel(batch, append_result(c.drive));
    batch << "CD \\\r\nC:\r\n";
    (c.drive == 'C' ? on_c : on_d).push_back(batch.str());
  }
}

// The most a session may take (see tests/dos/CMakeLists.txt for the whole
// test's limit).
constexpr int SESSION_SECONDS = 120;

// How many cases one DOSBox-X session runs, and how often a session that
// crashed runs again. DOSBox-X crashes now and then at random (a few runs
// in a hundred, at any point of a batch): small sessions, each run again
// from the same start when it crashed, keep its luck from failing the
// cases. A session that crashes every time is reported as a crash.
constexpr std::size_t CASES_PER_SESSION = 8;
constexpr int SESSION_RUNS = 3;

// The name of `path` in the emulator's own terms: DOSBox takes host paths,
// DOSBox-X the paths in its file system, which is the folder `disk`.
std::string emulator_path(const fs::path &path) {
  if (running_in == emulator::dosbox)
    return path.string();
  return fs::relative(path, DosSession::work / "disk").string();
}

// Runs the batch file NAME.BAT in C:'s root, with C: and the IMGMOUNT lines
// `mounts`. DOSBox always exits 0; the batch file's last line says it got
// there. Returns false when DOSBox-X crashed.
//
// DOSBox-X also takes `settings`, lines of its configuration, and `keys`
// to type (see dosbox_x.js). Its serial ports are off: a write to AUX or
// COM1 crashes it (RuntimeError: unreachable), even COMMAND.COM's own
// ECHO > AUX.
bool DosSession::run_session(const std::string &name, const std::string &batch,
                             const std::string &mounts,
                             const std::string &settings,
                             const std::string &keys) {
  write_file(folder / (name + ".BAT"),
             "@ECHO OFF\r\n" + batch + "ECHO finished > " + name +
                 ".FIN\r\nECHO PAGEIDX-SESSION-END\r\n");
  fs::path conf = work / (name + ".conf");
  write_file(conf, "[sdl]\noutput=surface\n"
                   "[dosbox]\nmemsize=16\n"
                   "[cpu]\ncore=normal\ncycles=fixed 100000\n"
                   "[mixer]\nnosound=true\n"
                   "[speaker]\npcspeaker=false\n"
                   "[dos]\nxms=false\nems=false\numb=false\n" +
                       std::string(running_in == emulator::dosbox_x
                                       ? "[serial]\nserial1=disabled\n"
                                         "serial2=disabled\n"
                                       : "") +
                       settings +
                       "[autoexec]\n"
                       "MOUNT C \"" +
                       emulator_path(folder) + "\"\n" + mounts + "C:\nCALL " +
                       name + ".BAT\nEXIT\n");
  fs::path log_path = work / (name + ".log");
  std::string command;
  if (running_in == emulator::dosbox) {
    // HOME keeps DOSBox's own configuration file out of the user's. A
    // session takes about a second; a DOSBox that hangs (as on an
    // instruction it does not know) is stopped well inside the test's own
    // time limit, so that what it said is still shown.
    command = "cd " + quoted(work) + " && HOME=" + quoted(work / "home") +
              " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 5 " +
              std::to_string(SESSION_SECONDS) + " " + dosbox_command +
              " -noconsole -conf " + quoted(conf);
  } else {
    command = "timeout -k 5 " + std::to_string(SESSION_SECONDS + 10) + " " +
              dosbox_x_command + " " + quoted(work / "disk") + " " +
              quoted(conf) + " " + std::to_string(SESSION_SECONDS) + " '" +
              keys + "'";
  }
  int status = run(command + " > " + quoted(log_path) + " 2>&1");
  log += name + ":\n" + read_file(log_path);
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == 124 || (running_in == emulator::dosbox_x && code == 4))
    log += "(stopped after " + std::to_string(SESSION_SECONDS) + " s)\n";
  if (running_in == emulator::dosbox_x && code == 3)
    return false;
  finished = finished && fs::exists(folder / (name + ".FIN"));
  return true;
}

// Runs the pieces of `batch`: all in one DOSBox session, or a few at a time
// in DOSBox-X sessions NAME1, NAME2, ..., each run again when it crashed.
void DosSession::run_sessions(const std::string &name,
                              const batch_pieces &batch,
                              const std::string &mounts,
                              const std::string &settings,
                              const std::string &keys) {
  std::size_t per_session =
      running_in == emulator::dosbox ? batch.size() : CASES_PER_SESSION;
  for (std::size_t first = 0, number = 1; first < batch.size();
       first += per_session, ++number) {
    std::string lines;
    for (std::size_t i = first; i < batch.size() && i < first + per_session;
         ++i)
      lines += batch[i];
    std::string session =
        running_in == emulator::dosbox ? name : name + std::to_string(number);
    bool ran = false;
    for (int attempt = 1; attempt <= SESSION_RUNS && !ran; ++attempt) {
      ran = run_session(session, lines, mounts, settings, keys);
      if (!ran)
        log += "(DOSBox-X crashed, run " + std::to_string(attempt) + " of " +
               std::to_string(SESSION_RUNS) + ")\n";
    }
    if (!ran) {
      crashed = true;
      finished = false;
    }
  }
}

std::string image_mount(char drive, const fs::path &image) {
  return std::string("IMGMOUNT ") + drive + " \"" + emulator_path(image) +
         "\" -t floppy\n";
}

// The cases of DOSBox-X alone, each group in its sessions.
void DosSession::run_x_cases() {
  for (const x_case &c : x_cases())
    if (c.check == index_check::unchanged && c.index_name[1] != ':')
      write_file(folder / c.index_name, e2e::old_index);
  make_image(protected_disk, work, {{"WPROT.IDX", e2e::old_index}}, 100000);
  make_image(no_room, work, {}, 0);
  if (::testing::Test::HasFatalFailure())
    return;

  struct group {
    x_group which;
    const char *name;
    std::string settings;
    std::string mounts;
    std::string keys;
  };
  const group groups[] = {
      {x_group::old_cpu_286, "CPU286", "[cpu]\ncputype=286\n", "", ""},
      {x_group::old_cpu_8086, "CPU8086", "[cpu]\ncputype=8086\n", "", ""},
      {x_group::disks, "DISKS", "",
       "IMGMOUNT F \"" + emulator_path(protected_disk) + "\" -t floppy -ro\n" +
           image_mount('G', no_room),
       ""},
      {x_group::typed, "TYPED", "", "", TYPED_KEYS},
  };
  for (const group &g : groups) {
    batch_pieces pieces;
    for (const x_case &c : x_cases()) {
      if (c.group != g.which)
        continue;
      std::string id = c.id;
      std::ostringstream batch;
      if (g.which == x_group::typed)
        batch << "ECHO PAGEIDX-TYPE-NOW\r\n";
      if (on_old_cpu(c)) {
        batch << (c.lister ? "RUN86L " : "RUN86 ") << c.tail << " > " << id
              << ".OUT\r\n";
        keep_errorlevel(batch, id);
        batch << "REN RUN86.ERR " << id << ".ERR\r\n"
              << "REN RUN86.CUR " << id << ".CUR\r\n";
      } else {
        batch << "CURSOR SET " << START_SHAPE << "\r\n"
              << "RUNCASE /R " << id << ".OUT " << id << ".ERR PAGEIDX.EXE "
              << c.tail << "\r\n";
        keep_errorlevel(batch, id);
        batch << "CURSOR > " << id << ".CUR\r\n";
      }
      pieces.push_back(batch.str());
    }
    run_sessions(g.name, pieces, g.mounts, g.settings, g.keys);
  }
}

// The cases of older DOS versions, in a session of their own, each with
// the version it asks for and DOS 5.0, which both emulators report of
// themselves, after it.
void DosSession::run_old_dos_cases() {
  batch_pieces pieces;
  for (const old_dos_case &c : old_dos_cases()) {
    if (c.dosbox_only && running_in == emulator::dosbox_x)
      continue;
    if (c.check == index_check::unchanged)
      write_file(folder / c.index_name, e2e::old_index);
    std::string id = c.id;
    std::ostringstream batch;
    batch << "VER SET " << c.version << "\r\n"
          << (c.lister ? "RUN86L " : "RUN86 ") << c.tail << " > " << id
          << ".OUT\r\n";
    keep_errorlevel(batch, id);
    batch << "VER SET 5 0\r\n"
          << "REN RUN86.ERR " << id << ".ERR\r\n"
          << "REN RUN86.CUR " << id << ".CUR\r\n";
    pieces.push_back(batch.str());
  }
  run_sessions("OLDDOS", pieces, "");
}

void DosSession::SetUp() {
  std::string pattern =
      (fs::temp_directory_path() / "pageidx-dos-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  work = pattern;
  // What DOS sees, C: and the images, is in the folder `disk`, which is
  // DOSBox-X's whole file system.
  fs::create_directory(work / "disk");
  folder = work / "disk" / "C";
  floppy = work / "disk" / "A.IMG";
  full = work / "disk" / "B.IMG";
  marked = work / "disk" / "D.IMG";
  names = work / "disk" / "E.IMG";
  protected_disk = work / "disk" / "F.IMG";
  no_room = work / "disk" / "G.IMG";
  unpacked = work / "d";
  names_unpacked = work / "e";
  fs::create_directory(folder);
  fs::create_directory(unpacked);
  fs::create_directory(names_unpacked);
  fs::create_directory(work / "home");

  for (const char *program : {"PAGEIDX.EXE", "PAGELIST.EXE", "RUNCASE.EXE",
                              "CURSOR.EXE", "RUN86.COM", "RUN86L.COM"})
    fs::copy_file(programs_dir / program, folder / program);

  // The batch files: each case starts from a known cursor shape, runs, and
  // keeps its ERRORLEVEL and the cursor shape after it.
  batch_pieces on_c;
  batch_pieces on_d;
  make_shared_folders(on_c, on_d);
  if (::testing::Test::HasFatalFailure())
    return;
  make_dos_files(on_c);
  if (::testing::Test::HasFatalFailure())
    return;
  make_append_folders(on_c, on_d);
  if (::testing::Test::HasFatalFailure())
    return;
  batch_pieces on_names;
  make_name_folders(on_names);
  if (::testing::Test::HasFatalFailure())
    return;

  finished = true;
  run_sessions("RUN", on_c, image_mount('A', floppy) + image_mount('B', full));
  run_sessions("MARKED", on_d, image_mount('D', marked));
  run_sessions("NAMES", on_names, image_mount('E', names));
  run_old_dos_cases();
  if (running_in == emulator::dosbox_x)
    run_x_cases();

  // The folders on D:, where the tests can read them.
  for (const e2e::end_to_end_case &c : shared_cases()) {
    if (on_image(c)) {
      ASSERT_EQ(run(quoted(mtool("mcopy")) + " -s -n -i " + quoted(marked) +
                    " ::" + c.id + " " + quoted(unpacked) + "/"),
                0);
    }
  }
  for (const name_case &c : name_cases()) {
    ASSERT_EQ(run(quoted(mtool("mcopy")) + " -s -n -i " + quoted(names) +
                  " ::" + c.id + " " + quoted(names_unpacked) + "/"),
              0);
  }
}

// The ERRORLEVEL that case `id` ended with, from the lines it left.
void expect_status(const std::string &id, int expected) {
  std::string levels = DosSession::result(id + ".LVL").value_or("");
  int status = 0;
  for (char ch : levels)
    status += ch == '\n';
  ASSERT_EQ(levels.find("255"), std::string::npos)
      << "RUNCASE could not run the program";
  EXPECT_EQ(status, expected) << "ERRORLEVEL lines:\n" << levels;
}

#define ASSERT_SESSION_RAN()                                                   \
  ASSERT_FALSE(DosSession::crashed)                                            \
      << "DOSBox-X crashed: the cases were not run; it said:\n"                \
      << DosSession::log;                                                      \
  ASSERT_TRUE(DosSession::finished)                                            \
      << "a batch file did not run to its end; DOSBox said:\n"                 \
      << DosSession::log

class DosShared : public ::testing::TestWithParam<e2e::end_to_end_case> {};

// The case as the emulator that ran it has it: the test's name is all that
// is known of the emulator when the list of tests is made.
e2e::end_to_end_case shared_case(const std::string &id) {
  for (const e2e::end_to_end_case &c : shared_cases())
    if (id == c.id)
      return c;
  ADD_FAILURE() << "no shared case " << id;
  return {.id = "", .what = "", .status = -1};
}

TEST_P(DosShared, Case) {
  const e2e::end_to_end_case c = shared_case(GetParam().id);
  ASSERT_SESSION_RAN();
  std::string id = c.id;
  SCOPED_TRACE(c.what);

  expect_status(id, c.status);
  EXPECT_EQ(DosSession::result(id + ".OUT").value_or("(missing)"),
            c.raw_out ? c.out : on_dos(c.out));
  EXPECT_EQ(DosSession::result(id + ".ERR").value_or("(missing)"),
            on_dos(e2e::error_text(c.err, DOS_WORDS)));
  EXPECT_EQ(DosSession::result(id + ".CUR").value_or("(missing)"),
            c.sets_cursor ? SHAPE_FINAL : SHAPE_UNCHANGED);

  fs::path path =
      (on_image(c) ? DosSession::unpacked : DosSession::folder) / id;
  if (c.index.outcome == e2e::index_outcome::written) {
    EXPECT_EQ(read_file(path / c.index.name), c.index.bytes);
  } else if (c.index.outcome == e2e::index_outcome::not_made) {
    EXPECT_FALSE(fs::exists(path / c.index.name));
  }
  EXPECT_EQ(e2e::folder_differences(c, e2e::files_in(path)), "");
}

class DosOnly : public ::testing::TestWithParam<dos_case> {};

TEST_P(DosOnly, Case) {
  const dos_case &c = GetParam();
  ASSERT_SESSION_RAN();
  std::string id = c.id;
  SCOPED_TRACE(c.what);

  expect_status(id, c.status);
  if (c.how == "B:") {
    EXPECT_EQ(
        image_file(DosSession::full, id + ".OUT", DosSession::work / "out.tmp")
            .value_or("(missing)"),
        c.out);
  } else {
    EXPECT_EQ(DosSession::result(id + ".OUT").value_or("(missing)"), c.out);
  }
  if (c.err) {
    EXPECT_EQ(DosSession::result(id + ".ERR").value_or("(missing)"), *c.err);
  }
  EXPECT_EQ(DosSession::result(id + ".CUR").value_or("(missing)"), c.cursor);

  std::optional<std::string> index;
  if (c.index_name.rfind("A:", 0) == 0)
    index = image_file(DosSession::floppy, c.index_name.substr(2),
                       DosSession::work / "index.tmp");
  else if (!c.index_name.empty())
    index = DosSession::result(c.index_name);
  expect_index(c.check, c.index_name, index, c.index);
}

class DosAppend : public ::testing::TestWithParam<append_case> {};

TEST_P(DosAppend, PageAddedOnce) {
  const append_case &c = GetParam();
  ASSERT_SESSION_RAN();
  SCOPED_TRACE(c.what);
  e2e::paged_text text = appended_text();
  expect_status(append_result(c.drive), 0);
  std::optional<std::string> after =
      c.drive == 'C' ? DosSession::result("APPEND/APPEND.TXT")
                     : image_file(DosSession::marked, "APPEND/APPEND.TXT",
                                  DosSession::work / "append.tmp");
  ASSERT_TRUE(after.has_value()) << "APPEND.TXT is missing";
  std::string expected =
      text.bytes + e2e::page_of(text.bytes, text.entries[1].offset);
  // Not the whole of a text that may have grown by megabytes.
  EXPECT_EQ(after->size(), expected.size());
  EXPECT_TRUE(*after == expected)
      << "APPEND.TXT is not the text followed by its last page once";
}

class DosNames : public ::testing::TestWithParam<name_case> {};

TEST_P(DosNames, Case) {
  const name_case &c = GetParam();
  ASSERT_SESSION_RAN();
  SCOPED_TRACE(c.what);
  std::string id = c.id;
  for (char drive : NAME_DRIVES) {
    SCOPED_TRACE(std::string("on ") + drive + ":");
    std::string first = spelled(c.first, id, drive);
    std::string second = spelled(c.second, id, drive);
    std::string out = starting(first);
    std::string err;
    std::vector<e2e::file> expected = {{c.text, e2e::chapter_text}};
    switch (c.outcome) {
    case name_outcome::same:
      err = "pageidx: " + first + " and " + second + " are the same file\r\n";
      break;
    case name_outcome::written:
      out = written(first, second);
      expected.push_back({c.index, e2e::chapter_index});
      break;
    case name_outcome::wildcard_text:
      out += e2e::forced_abort;
      err = "pageidx: " + first + ": " + WILDCARD + "\r\n";
      break;
    case name_outcome::wildcard_index:
      err = "pageidx: " + second + ": " + WILDCARD + "\r\n";
      break;
    case name_outcome::not_created:
      err = "pageidx: " + second + ": " + c.reason + "\r\n";
      break;
    }
    std::sort(
        expected.begin(), expected.end(),
        [](const e2e::file &a, const e2e::file &b) { return a.name < b.name; });
    std::string result = name_result(id, drive);
    expect_status(result, c.outcome == name_outcome::written ? 0 : 1);
    EXPECT_EQ(DosSession::result(result + ".OUT").value_or("(missing)"), out);
    EXPECT_EQ(DosSession::result(result + ".ERR").value_or("(missing)"), err);

    fs::path path =
        (drive == 'C' ? DosSession::folder : DosSession::names_unpacked) / id;
    std::vector<e2e::file> found = e2e::files_in(path);
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].name, expected[i].name);
      EXPECT_EQ(found[i].bytes, expected[i].bytes) << found[i].name;
    }
  }
}

class DosOldVersion : public ::testing::TestWithParam<old_dos_case> {};

TEST_P(DosOldVersion, Case) {
  const old_dos_case &c = GetParam();
  if (c.dosbox_only && running_in == emulator::dosbox_x)
    GTEST_SKIP() << "DOSBox-X's VER SET reports no version 0; DOSBox runs it";
  ASSERT_SESSION_RAN();
  std::string id = c.id;
  SCOPED_TRACE(c.what);

  expect_status(id, c.status);
  EXPECT_EQ(DosSession::result(id + ".OUT").value_or("(missing)"), c.out);
  EXPECT_EQ(DosSession::result(id + ".ERR").value_or("(missing)"), c.err);
  // As RUN86.COM keeps it: CH, then CL.
  EXPECT_EQ(DosSession::result(id + ".CUR").value_or("(missing)"),
            c.check == index_check::equals ? "\x07\x07"
                                           : RUN86_SHAPE_UNCHANGED);
  if (!c.index_name.empty())
    expect_index(c.check, c.index_name, DosSession::result(c.index_name),
                 c.index);
}

class DosXOnly : public ::testing::TestWithParam<x_case> {};

TEST_P(DosXOnly, Case) {
  const x_case &c = GetParam();
  if (running_in != emulator::dosbox_x)
    GTEST_SKIP() << "DOSBox cannot show this; DOSBox-X runs it";
  ASSERT_SESSION_RAN();
  std::string id = c.id;
  SCOPED_TRACE(c.what);

  expect_status(id, c.status);
  EXPECT_EQ(DosSession::result(id + ".OUT").value_or("(missing)"), c.out);
  EXPECT_EQ(DosSession::result(id + ".ERR").value_or("(missing)"), c.err);
  EXPECT_EQ(DosSession::result(id + ".CUR").value_or("(missing)"),
            on_old_cpu(c) ? RUN86_SHAPE_UNCHANGED
            : c.status == 0 || c.check != index_check::none ? SHAPE_FINAL
                                                            : SHAPE_UNCHANGED);

  std::optional<std::string> index;
  if (c.index_name.rfind("F:", 0) == 0)
    index = image_file(DosSession::protected_disk, c.index_name.substr(2),
                       DosSession::work / "index.tmp");
  else if (c.index_name.rfind("G:", 0) == 0)
    index = image_file(DosSession::no_room, c.index_name.substr(2),
                       DosSession::work / "index.tmp");
  else if (!c.index_name.empty())
    index = DosSession::result(c.index_name);
  expect_index(c.check, c.index_name, index, c.index);
}

INSTANTIATE_TEST_SUITE_P(
    Shared, DosShared, ::testing::ValuesIn(shared_cases()),
    [](const ::testing::TestParamInfo<e2e::end_to_end_case> &info) {
      return std::string(info.param.id);
    });

INSTANTIATE_TEST_SUITE_P(Dos, DosOnly, ::testing::ValuesIn(dos_cases()),
                         [](const ::testing::TestParamInfo<dos_case> &info) {
                           return std::string(info.param.id);
                         });

INSTANTIATE_TEST_SUITE_P(Append, DosAppend, ::testing::ValuesIn(APPEND_CASES),
                         [](const ::testing::TestParamInfo<append_case> &info) {
                           return std::string(1, info.param.drive);
                         });

INSTANTIATE_TEST_SUITE_P(Names, DosNames, ::testing::ValuesIn(name_cases()),
                         [](const ::testing::TestParamInfo<name_case> &info) {
                           return std::string(info.param.id);
                         });

INSTANTIATE_TEST_SUITE_P(
    OldDos, DosOldVersion, ::testing::ValuesIn(old_dos_cases()),
    [](const ::testing::TestParamInfo<old_dos_case> &info) {
      return std::string(info.param.id);
    });

INSTANTIATE_TEST_SUITE_P(DosboxX, DosXOnly, ::testing::ValuesIn(x_cases()),
                         [](const ::testing::TestParamInfo<x_case> &info) {
                           return std::string(info.param.id);
                         });

} // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string kind = argc > 3 ? argv[3] : "";
  if (!(argc == 5 && kind == "dosbox") && !(argc == 7 && kind == "dosbox-x")) {
    std::fprintf(stderr,
                 "usage: %s [gtest flags] PROGRAMS MTOOLS_DIR dosbox DOSBOX\n"
                 "       %s [gtest flags] PROGRAMS MTOOLS_DIR dosbox-x NODE "
                 "HELPER EMULATORS_DIST\n",
                 argv[0], argv[0]);
    return 2;
  }
  programs_dir = argv[1];
  mtools_dir = argv[2];
  if (kind == "dosbox") {
    dosbox_command = quoted(argv[4]);
  } else {
    running_in = emulator::dosbox_x;
    dosbox_x_command =
        quoted(argv[4]) + " " + quoted(argv[5]) + " " + quoted(argv[6]);
  }
  ::testing::AddGlobalTestEnvironment(new DosSession);
  return RUN_ALL_TESTS();
}
