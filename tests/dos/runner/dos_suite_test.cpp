// PAGEIDX.EXE in DOSBox: every case of the table runs in one DOSBox session,
// from a batch file, and is then checked here on the host: standard output
// and standard error byte for byte (CR LF line ends), the exit status as
// the batch file saw it in ERRORLEVEL, the index file byte for byte, and the
// cursor shape that the BIOS keeps after the run.
//
// C: is a host folder; A: and B: are FAT floppy images made with mtools,
// for what a host folder under DOSBox cannot give: a file with the DOS
// read-only attribute, a disk with one cluster free, and a full disk.
//
// Usage: pageidx_dos_tests [gtest flags] PROGRAMS DOSBOX MTOOLS_DIR
//   PROGRAMS    the folder with PAGEIDX.EXE, RUNCASE.EXE and CURSOR.EXE
//   DOSBOX      the dosbox executable
//   MTOOLS_DIR  the folder with mformat, mcopy and mattrib

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path programs_dir;
std::string dosbox_command;
fs::path mtools_dir;

// ---------------------------------------------------------------------------
// Expected bytes.

constexpr std::size_t TEXT_CAPACITY = 128000;

// "\r\n" after each line, as DOS ends them.
std::string dos_lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string &line : lines)
    text += line + "\r\n";
  return text;
}

struct entry {
  std::string title; // as it stands in the text, before the cut to 23 bytes
  std::uint32_t offset;
};

std::string record(const std::string &title, std::uint32_t offset) {
  std::string bytes(28, '\0');
  bytes.replace(0, title.size() < 23 ? title.size() : 23, title, 0, 23);
  for (int i = 0; i < 4; ++i)
    bytes[24 + i] = static_cast<char>(offset >> (8 * i) & 0xFF);
  return bytes;
}

std::string index_of(const std::vector<entry> &entries, std::uint32_t end) {
  std::string bytes;
  for (const entry &e : entries)
    bytes += record(e.title, e.offset);
  return bytes + record("/end/", end);
}

// A text made page by page at chosen offsets, with the entries it must give
// written down as it is made.
struct paged_text {
  std::string bytes;
  std::vector<entry> entries;

  // Filler lines up to `offset`, where the form feed goes; then the title
  // line. Filler holds no byte with a role.
  void page_at(std::size_t offset, const std::string &title) {
    fill_to(offset);
    bytes += '\f';
    entries.push_back({title, static_cast<std::uint32_t>(bytes.size())});
    bytes += title + "\r\n";
  }
  void fill_to(std::size_t offset) {
    static const std::string line = "text of the page\r\n";
    while (bytes.size() < offset)
      bytes += line.substr(0, offset - bytes.size() < line.size()
                                  ? offset - bytes.size()
                                  : line.size());
  }
};

// ---------------------------------------------------------------------------
// The texts.

const std::string CHAPTER_ONE = "Intro\r\n\fChapter one\r\nbody\x1a";

// Longer than the 128,000 bytes that are read: pages on both sides of the
// 64 KB of a segment, a title cut by the end of the loaded text, and pages
// past it that are never seen.
paged_text long_text() {
  paged_text t;
  t.fill_to(100);
  t.page_at(1000, "First page");
  t.page_at(65519, "Title over the 64K line");
  t.page_at(65535, "Starts at 65536");
  t.page_at(70000, "Offset 70001");
  t.page_at(127990, "Cut by the end of text");
  // Only the first nine bytes of that title were loaded.
  t.entries.back().title = t.entries.back().title.substr(0, 9);
  paged_text rest = t;
  rest.page_at(130000, "Never read");
  rest.fill_to(200000);
  t.bytes = rest.bytes;
  return t;
}

// Titles across the 32,000-byte window boundaries, and an end of text at
// 100,000 with a page after it that does not count.
paged_text window_text() {
  paged_text t;
  t.page_at(31990, "Across the first window");
  t.page_at(63999, "Starts the third window");
  t.page_at(95995, "Across the third window");
  t.fill_to(100000);
  t.bytes += '\x1a';
  t.bytes += "\fAfter the end\r\n";
  return t;
}

paged_text many_pages(int count) {
  paged_text t;
  t.bytes = "Contents\r\n";
  for (int i = 1; i <= count; ++i)
    t.page_at(t.bytes.size() + 40, "Page " + std::to_string(i));
  t.fill_to(t.bytes.size() + 40);
  t.bytes += '\x1a';
  return t;
}

// ---------------------------------------------------------------------------
// The cases.

// The cursor shape each case starts with, and the one a run ends with.
const std::string START_SHAPE = "0405";
const std::string SHAPE_UNCHANGED = "0405 0405\r\n";
const std::string SHAPE_FINAL = "0707 0707\r\n";

// What a case expects of its index file.
enum class index_check { none, equals, absent, unchanged };

struct dos_case {
  const char *id; // names the case's files on C:, 8.3
  const char *what;
  // How the batch file runs PAGEIDX.EXE: through RUNCASE.EXE with these
  // options (standard error kept too; "B:" for standard output added to a
  // file on the full disk), or "direct" with COMMAND.COM's ">".
  std::string how;
  std::string tail; // PAGEIDX.EXE's command tail, as typed
  std::string out;
  std::optional<std::string> err; // unset: not checked ("direct")
  int status;
  std::string cursor;
  index_check check = index_check::none;
  std::string index_name = {}; // a C: name, or "A:NAME" on the floppy image
  std::string index = {};      // the bytes it must hold
};

std::string written(const std::string &text, const std::string &index) {
  return dos_lines({"Indexing the file " + text,
                    "Index File " + index + " Write Complete!"});
}

std::string starting(const std::string &text) {
  return dos_lines({"Indexing the file " + text});
}

const std::string USAGE =
    dos_lines({"Give me a file to index", "  In the form file.txt file.idx"});
const std::string KEEP = "an index that must stay as it is";
// What the file that standard output is added to holds before the run: one
// cluster, all of it, on a disk with no cluster free.
const std::string FULL_CLUSTER(512, '=');

std::vector<dos_case> make_cases() {
  const std::string chapter_index = index_of({{"Chapter one", 8}}, 25);
  paged_text longer = long_text();
  paged_text windows = window_text();
  paged_text seventy = many_pages(70);
  paged_text sixty = many_pages(60);
  std::vector<entry> first_sixty(seventy.entries.begin(),
                                 seventy.entries.begin() + 60);
  const std::string seventy_index =
      index_of(first_sixty, first_sixty.back().offset);

  return {
      {"NOARGS", "no names: the usage text", "", "", USAGE, "", 2,
       SHAPE_UNCHANGED},
      {"ONEARG", "one name: the usage text, nothing created", "", "CH1.TXT",
       USAGE, "", 2, SHAPE_UNCHANGED},
      {"DIRUSAGE", "the usage text through COMMAND.COM's redirection", "direct",
       "", USAGE, std::nullopt, 2, SHAPE_UNCHANGED},
      {"HELP", "--help alone", "", "--help", USAGE, "", 0, SHAPE_UNCHANGED},
      {"VERSION", "--version alone", "", "--version",
       dos_lines({"pageidx 1.0.0"}), "", 0, SHAPE_UNCHANGED},
      {"CHAPTER", "one page", "", "CH1.TXT CH1.IDX",
       written("CH1.TXT", "CH1.IDX"), "", 0, SHAPE_FINAL, index_check::equals,
       "CH1.IDX", chapter_index},
      {"DIRECT", "one page, through COMMAND.COM's redirection", "direct",
       "CH1.TXT DIRECT.IDX", written("CH1.TXT", "DIRECT.IDX"), std::nullopt, 0,
       SHAPE_FINAL, index_check::equals, "DIRECT.IDX", chapter_index},
      {"ASTYPED",
       "names exactly as typed, blanks between them, a third warned of", "",
       "  ch1.txt   typed.idx  third  ", written("ch1.txt", "typed.idx"),
       dos_lines({"pageidx: warning: ignoring an extra argument: third"}), 0,
       SHAPE_FINAL, index_check::equals, "TYPED.IDX", chapter_index},
      {"EMPTY", "an empty text: the end record alone", "", "EMPTY.TXT E.IDX",
       written("EMPTY.TXT", "E.IDX"), "", 0, SHAPE_FINAL, index_check::equals,
       "E.IDX", index_of({}, 0)},
      {"LONG", "a text longer than 128,000 bytes, pages past 64 KB", "",
       "LONG.TXT LONG.IDX", written("LONG.TXT", "LONG.IDX"),
       dos_lines({"pageidx: warning: LONG.TXT: only the first 128000 bytes "
                  "are indexed"}),
       0, SHAPE_FINAL, index_check::equals, "LONG.IDX",
       index_of(longer.entries, TEXT_CAPACITY)},
      {"WINDOWS", "titles across the 32,000-byte windows, the end of text", "",
       "WINDOWS.TXT WINDOWS.IDX", written("WINDOWS.TXT", "WINDOWS.IDX"), "", 0,
       SHAPE_FINAL, index_check::equals, "WINDOWS.IDX",
       index_of(windows.entries, 100000)},
      {"SIXTY", "exactly 60 pages: all, and no warning", "", "P60.TXT P60.IDX",
       written("P60.TXT", "P60.IDX"), "", 0, SHAPE_FINAL, index_check::equals,
       "P60.IDX", index_of(sixty.entries, sixty.entries.back().offset)},
      {"SEVENTY", "70 pages: the first 60 and a warning", "", "P70.TXT P70.IDX",
       written("P70.TXT", "P70.IDX"),
       dos_lines({"pageidx: warning: P70.TXT: only the first 60 pages are "
                  "indexed"}),
       0, SHAPE_FINAL, index_check::equals, "P70.IDX", seventy_index},
      {"MISSING", "a missing text: the abort, the old index kept", "",
       "NOPE.TXT MISSING.IDX",
       starting("NOPE.TXT") + "Forced abort - file missing",
       dos_lines({"pageidx: NOPE.TXT: file not found"}), 1, SHAPE_FINAL,
       index_check::unchanged, "MISSING.IDX", KEEP},
      {"NOPATH", "a text in a missing folder", "", "NOSUCH\\A.TXT NOPATH.IDX",
       starting("NOSUCH\\A.TXT") + "Forced abort - file missing",
       dos_lines({"pageidx: NOSUCH\\A.TXT: path not found"}), 1, SHAPE_FINAL,
       index_check::absent, "NOPATH.IDX"},
      {"TOOMANY", "no handle left for the text", "/F", "CH1.TXT TOOMANY.IDX",
       starting("CH1.TXT") + "Forced abort - file missing",
       dos_lines({"pageidx: CH1.TXT: too many open files"}), 1, SHAPE_FINAL,
       index_check::absent, "TOOMANY.IDX"},
      {"NOFOLDER", "an index in a missing folder cannot be created", "",
       "CH1.TXT NOSUCH\\X.IDX", starting("CH1.TXT"),
       dos_lines({"pageidx: NOSUCH\\X.IDX: path not found"}), 1, SHAPE_FINAL},
      {"READONLY", "a text with the read-only attribute is read", "",
       "A:RO.TXT RO.IDX", written("A:RO.TXT", "RO.IDX"), "", 0, SHAPE_FINAL,
       index_check::equals, "RO.IDX", chapter_index},
      {"SAMENAME", "the text named as its own index, another way", "",
       "CH1.TXT .\\ch1.txt", starting("CH1.TXT"),
       dos_lines({"pageidx: CH1.TXT and .\\ch1.txt are the same file"}), 1,
       SHAPE_FINAL, index_check::unchanged, "CH1.TXT", CHAPTER_ONE},
      {"DISKFULL", "a disk with one cluster free: removed, not half written",
       "", "P70.TXT A:FULL.IDX", starting("P70.TXT"),
       dos_lines({"pageidx: A:FULL.IDX: disk full"}), 1, SHAPE_FINAL,
       index_check::absent, "A:FULL.IDX"},
      {"OUTFULL", "standard output added to a file on a full disk",
       "B:", "CH1.TXT OUTFULL.IDX", FULL_CLUSTER,
       dos_lines({"pageidx: standard output: disk full"}), 1, SHAPE_FINAL,
       index_check::equals, "OUTFULL.IDX", chapter_index},
      {"BREAKIDX", "Ctrl-C while the index is written: removed, final shape",
       "/W", "CH1.TXT BREAKIDX.IDX", starting("CH1.TXT"), "", 1, SHAPE_FINAL,
       index_check::absent, "BREAKIDX.IDX"},
      {"BREAKMSG", "Ctrl-C at the first message: the old index kept", "/M",
       "CH1.TXT BREAKMSG.IDX", "", "", 1, SHAPE_FINAL, index_check::unchanged,
       "BREAKMSG.IDX", KEEP},
      {"NOMEMORY", "no memory for the text: said, no file touched", "/K0500",
       "CH1.TXT NOMEMORY.IDX", "",
       dos_lines({"pageidx: memory for the text: insufficient memory"}), 1,
       SHAPE_FINAL, index_check::unchanged, "NOMEMORY.IDX", KEEP},
  };
}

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

class DosSuite : public ::testing::TestWithParam<dos_case> {
public:
  static fs::path folder; // C:
  static fs::path floppy; // A:, one cluster free
  static fs::path full;   // B:, no room at all
  static std::string log; // what DOSBox said
  static bool finished;   // the batch file reached its end

  static void SetUpTestSuite();
  static void TearDownTestSuite() {
    if (!folder.empty() && std::getenv("PAGEIDX_DOS_KEEP") == nullptr)
      fs::remove_all(folder.parent_path());
  }

  // The file `name` of case results on C:.
  static std::optional<std::string> result(const std::string &name) {
    fs::path path = folder / name;
    if (!fs::exists(path))
      return std::nullopt;
    return read_file(path);
  }
};

fs::path DosSuite::folder;
fs::path DosSuite::floppy;
fs::path DosSuite::full;
std::string DosSuite::log;
bool DosSuite::finished = false;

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

void DosSuite::SetUpTestSuite() {
  std::string pattern =
      (fs::temp_directory_path() / "pageidx-dos-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  fs::path work = pattern;
  folder = work / "c";
  floppy = work / "a.img";
  full = work / "b.img";
  fs::create_directory(folder);
  fs::create_directory(work / "home");

  for (const char *program : {"PAGEIDX.EXE", "RUNCASE.EXE", "CURSOR.EXE"})
    fs::copy_file(programs_dir / program, folder / program);

  write_file(folder / "CH1.TXT", CHAPTER_ONE);
  write_file(folder / "EMPTY.TXT", "");
  write_file(folder / "LONG.TXT", long_text().bytes);
  write_file(folder / "WINDOWS.TXT", window_text().bytes);
  write_file(folder / "P60.TXT", many_pages(60).bytes);
  write_file(folder / "P70.TXT", many_pages(70).bytes);
  for (const char *name : {"MISSING.IDX", "BREAKMSG.IDX", "NOMEMORY.IDX"})
    write_file(folder / name, KEEP);

  make_image(floppy, work, {{"RO.TXT", CHAPTER_ONE}}, 512);
  ASSERT_EQ(
      run(quoted(mtool("mattrib")) + " -i " + quoted(floppy) + " +r ::RO.TXT"),
      0);
  make_image(full, work, {{"OUTFULL.OUT", FULL_CLUSTER}}, 0);

  // The batch file: each case starts from a known cursor shape, runs, and
  // keeps its ERRORLEVEL (one line per level reached: "IF ERRORLEVEL n"
  // holds for n and above) and the cursor shape after it.
  std::ostringstream batch;
  batch << "@ECHO OFF\r\n";
  for (const dos_case &c : make_cases()) {
    std::string id = c.id;
    batch << "CURSOR SET " << START_SHAPE << "\r\n";
    if (c.how == "direct") {
      batch << "PAGEIDX.EXE " << c.tail << " > " << id << ".OUT\r\n";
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
      batch << "RUNCASE " << options << " " << out << " " << id
            << ".ERR PAGEIDX.EXE " << c.tail << "\r\n";
    }
    for (int level : {1, 2, 3, 255})
      batch << "IF ERRORLEVEL " << level << " ECHO " << level << " >> " << id
            << ".LVL\r\n";
    batch << "CURSOR > " << id << ".CUR\r\n";
  }
  batch << "ECHO finished > FINISHED.TXT\r\n";
  write_file(folder / "RUN.BAT", batch.str());

  write_file(work / "dosbox.conf", "[sdl]\noutput=surface\n"
                                   "[dosbox]\nmemsize=16\n"
                                   "[cpu]\ncore=normal\ncycles=fixed 100000\n"
                                   "[mixer]\nnosound=true\n"
                                   "[speaker]\npcspeaker=false\n"
                                   "[dos]\nxms=false\nems=false\numb=false\n"
                                   "[autoexec]\n"
                                   "MOUNT C \"" +
                                       folder.string() +
                                       "\"\n"
                                       "IMGMOUNT A \"" +
                                       floppy.string() +
                                       "\" -t floppy\n"
                                       "IMGMOUNT B \"" +
                                       full.string() +
                                       "\" -t floppy\n"
                                       "C:\n"
                                       "CALL RUN.BAT\n"
                                       "EXIT\n");

  // DOSBox always exits 0; the batch file's last line says it got there.
  // HOME keeps its own configuration file out of the user's.
  fs::path log_path = work / "dosbox.log";
  run("cd " + quoted(work) + " && HOME=" + quoted(work / "home") +
      " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 600 " +
      dosbox_command + " -noconsole -conf " + quoted(work / "dosbox.conf") +
      " > " + quoted(log_path) + " 2>&1");
  log = read_file(log_path);
  finished = fs::exists(folder / "FINISHED.TXT");
}

TEST_P(DosSuite, Case) {
  const dos_case &c = GetParam();
  ASSERT_TRUE(finished) << "the batch file did not run to its end; DOSBox "
                           "said:\n"
                        << log;
  std::string id = c.id;
  SCOPED_TRACE(c.what);

  std::string levels = result(id + ".LVL").value_or("");
  int status = 0;
  for (char ch : levels)
    status += ch == '\n';
  ASSERT_EQ(levels.find("255"), std::string::npos)
      << "RUNCASE could not run PAGEIDX.EXE";
  EXPECT_EQ(status, c.status) << "ERRORLEVEL lines:\n" << levels;

  if (c.how == "B:") {
    EXPECT_EQ(image_file(full, id + ".OUT", folder.parent_path() / "out.tmp")
                  .value_or("(missing)"),
              c.out);
  } else {
    EXPECT_EQ(result(id + ".OUT").value_or("(missing)"), c.out);
  }
  if (c.err) {
    EXPECT_EQ(result(id + ".ERR").value_or("(missing)"), *c.err);
  }
  EXPECT_EQ(result(id + ".CUR").value_or("(missing)"), c.cursor);

  std::optional<std::string> index;
  if (c.index_name.rfind("A:", 0) == 0)
    index = image_file(floppy, c.index_name.substr(2),
                       folder.parent_path() / "index.tmp");
  else if (!c.index_name.empty())
    index = result(c.index_name);
  switch (c.check) {
  case index_check::none:
    break;
  case index_check::equals:
  case index_check::unchanged:
    ASSERT_TRUE(index.has_value()) << c.index_name << " is missing";
    EXPECT_EQ(*index, c.index) << c.index_name;
    break;
  case index_check::absent:
    EXPECT_FALSE(index.has_value()) << c.index_name << " was left behind";
    break;
  }
}

std::string case_name(const ::testing::TestParamInfo<dos_case> &info) {
  return info.param.id;
}

INSTANTIATE_TEST_SUITE_P(Table, DosSuite, ::testing::ValuesIn(make_cases()),
                         case_name);

} // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s [gtest flags] PROGRAMS DOSBOX MTOOLS_DIR\n",
                 argv[0]);
    return 2;
  }
  programs_dir = argv[1];
  dosbox_command = quoted(argv[2]);
  mtools_dir = argv[3];
  return RUN_ALL_TESTS();
}
