// The tags files that pageidx-list writes, read by the programs that users
// read them with: Vim and Neovim (:tag), nvi (:tag), less (-t) and Emacs
// (find-tag and xref-find-definitions). For every page of each text, by its
// number and by each of its names, each must land on the line that holds
// the page's form feed, or the line that names the page.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support.h"

namespace pageidx {
namespace {

using namespace std::string_literals;
using test::read_file;
using test::run;
using test::run_options;
using test::run_result;
using test::write_file;

// A name a page is tagged under, and the text that starts the line it
// must land on: its first occurrence in the text, from `after` on.
struct named {
  std::string name;
  std::string line_text;
  std::size_t after = 0;
};

// A text to index, and the names its pages are tagged under besides their
// numbers, in the order of the pages.
struct text_case {
  const char *name;
  std::string file;
  std::string text;
  std::vector<named> names;
  // Whether the names are bytes of Latin-1 (or of a code page that the
  // readers take as such), which the user types as those characters.
  bool latin1 = false;
  // Why the TAGS file leaves the text out, as its warning says; empty when
  // Emacs gets its tags.
  std::string left_out = "";
};

// The most pages, and bytes, an index holds.
constexpr std::size_t INDEXED = 128000;
constexpr std::size_t MOST_PAGES = 60;

// The offset of each form feed that starts an indexed page of `text`.
std::vector<std::size_t> page_starts(const std::string &text) {
  std::vector<std::size_t> starts;
  std::size_t end = std::min(text.find('\x1a'), std::min(text.size(), INDEXED));
  for (std::size_t at = text.find('\x0c');
       at < end && starts.size() < MOST_PAGES; at = text.find('\x0c', at + 1))
    starts.push_back(at);
  return starts;
}

bool blank(unsigned char c) { return c <= 0x20 || c == 0x7F; }

std::string trimmed(const std::string &line) {
  std::size_t first = 0, last = line.size();
  while (first < last && blank(line[first]))
    ++first;
  while (last > first && blank(line[last - 1]))
    --last;
  return line.substr(first, last - first);
}

// The names of the pages of a real ASCII text, found as a reader of it
// names them: page 0 and each page whose title line is blank by its first
// line that is not blank; any other page by its title line as the index
// holds it (23 bytes) and, when that is cut from a longer line, by the whole
// line.
std::vector<named> names_of(const std::string &text) {
  std::vector<named> names;
  auto add = [&](const std::string &name, std::size_t at) {
    if (!name.empty() &&
        name.find_first_not_of("0123456789") != std::string::npos &&
        name[0] != '!')
      names.push_back({name, text.substr(at, text.find('\n', at) - at), at});
  };
  auto first_line = [&](std::size_t from, std::size_t end) {
    for (std::size_t at = from; at < end;) {
      std::size_t line_end = std::min(text.find_first_of("\r\n", at), end);
      std::string line = trimmed(text.substr(at, line_end - at));
      if (!line.empty()) {
        std::size_t start = text.rfind('\n', at);
        add(line,
            start == std::string::npos || start < from ? from : start + 1);
        return;
      }
      at = line_end + 1;
    }
  };
  std::vector<std::size_t> starts = page_starts(text);
  first_line(0, starts.empty() ? text.size() : starts[0]);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    std::size_t title = starts[i] + 1;
    std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
    std::string line =
        text.substr(title, text.find_first_of("\r\n", title) - title);
    if (trimmed(line.substr(0, 23)).empty()) {
      first_line(title, end);
      continue;
    }
    add(trimmed(line.substr(0, 23)), starts[i]);
    if (line.size() > 23)
      add(trimmed(line), starts[i]);
  }
  return names;
}

std::string filler(int lines) {
  std::string body;
  for (int i = 0; i < lines; ++i)
    body += "a line of the page body, " + std::to_string(i) + "\n";
  return body;
}

// A text longer than an index covers, of short pages whose bodies hold
// UTF-8, and past the indexed bytes `tail`: bytes that change how the whole
// file reads.
std::string long_text(const std::string &tail) {
  std::string text = "Front \xC3\xA9t\xC3\xA9\n";
  for (int page = 1; text.size() < INDEXED - 3000; ++page)
    text += "\x0cPage " + std::to_string(page) + "\n\xC3\xA9t\xC3\xA9 " +
            filler(100);
  return text + filler(200) + tail + filler(10);
}

std::vector<text_case> texts() {
  std::string news = read_file(PAGEIDX_EXAMPLES "/../NEWS");
  std::string handbook = read_file(PAGEIDX_EXAMPLES "/handbook.txt");
  std::string release_news =
      "GNU frob NEWS                                    -*- outline -*-\n\n"
      "* Noteworthy changes in release 3.0 (2026-12-01) [stable]\n" +
      filler(20) +
      "\x0c\n* Noteworthy changes in release 2.9 (2025-06-30) [stable]\n\n" +
      filler(30) + "\x0c\n\n   \t\n  Release 2.8, the last of its line  \n" +
      filler(5) + "\x0c\n\x0c\n* Noteworthy changes in release 2.7\n" +
      filler(3);
  std::string utf8 = "Préface — le début\n\x0c\nÉté et hiver\n" + filler(30) +
                     "\x0cÉté et hiver\n\x0c日本語の章と節のページ\n" +
                     filler(30) +
                     "\x0c\xC2\xA0"
                     "Ünïcödé ☃ snow\n\x0c\n" +
                     filler(30);
  std::string latin1 = "Pr\xE9"
                       "face\r\n\x0c\xC9t\xE9 et hiver\r\n" +
                       filler(30) +
                       "\x0c"
                       "Ch\xE2teau fort\r\n\x0c\r\n" +
                       filler(30) +
                       "\x0c\xFC"
                       "ber\r\n";
  std::vector<text_case> cases = {
      {"the project's NEWS", "NEWS", news, names_of(news)},
      {"the bundled handbook", "handbook.txt", handbook, names_of(handbook)},
      {"form feeds alone on their lines, as NEWS files have them",
       "news.txt",
       release_news,
       {{"GNU frob NEWS                                    -*- outline -*-",
         "GNU frob"},
        {"* Noteworthy changes in release 2.9 (2025-06-30) [stable]",
         "* Noteworthy changes in release 2.9"},
        {"Release 2.8, the last of its line", "  Release 2.8"},
        {"* Noteworthy changes in release 2.7", "* Noteworthy changes in "
                                                "release 2.7"}}},
      {"titles longer than 23 bytes",
       "long-titles.txt",
       "\x0cTools and where they live in the shed\n" + filler(30) +
           "\x0cTools and where they live\n" + filler(30) + "\x0c" +
           std::string(150, 'w') + "\n",
       {{"Tools and where they li", "\x0cTools and where they live in"},
        {"Tools and where they live in the shed",
         "\x0cTools and where they live in"},
        {"Tools and where they live", "\x0cTools and where they live\n"},
        {std::string(23, 'w'), "\x0cwww"},
        {std::string(100, 'w'), "\x0cwww"}}},
      {"CR LF, pages whose title is empty, repeated, digits or odd bytes",
       "crlf.txt",
       "Front\r\nmatter\r\n\x0c\r\nUntitled page\r\n" + filler(30) +
           "\x0c\r\nAnother untitled\r\n\x0c"
           "Chapter 1\r\nbody\r\n\x0c"
           "Chapter 1\r\nagain\r\n\x0c"
           "1999\r\nthe year\r\n\x0c  Spaced out  \r\n" +
           filler(30) +
           "\x0c"
           "C:\\DOS\\ a|b \"q\"\r\n\x0cLast\r\n",
       {{"Front", "Front"},
        {"Untitled page", "Untitled page"},
        {"Another untitled", "Another untitled"},
        {"Chapter 1", "\x0c"
                      "Chapter 1"},
        {"Spaced out", "\x0c  Spaced"},
        {"C:\\DOS\\ a|b \"q\"", "\x0c"
                                "C:"},
        {"Last", "\x0cLast"}}},
      {"form feeds in the middle of lines",
       "mid.txt",
       "Front matter\nsome text\x0cSecond page\n" + filler(30) +
           "more words \x0c\x0c"
           "Fourth page\nand \x0c"
           "Fifth page\n" +
           filler(30),
       {{"Front matter", "Front"},
        {"Second page", "some text"},
        {"Fourth page", "more words"},
        {"Fifth page", "and \x0c"}}},
      {"a form feed far into a long line",
       "long.txt",
       "Opening\n" + std::string(198, 'x') + " \xC3\xA9t\xC3\xA9 " +
           std::string(300, 'y') +
           "\x0c"
           "Far into the line\n" +
           filler(30) + "\x0cNext page\n" + filler(30),
       {{"Opening", "Opening"},
        {"Far into the line", "xxx"},
        {"Next page", "\x0cNext"}}},
      {"UTF-8 titles, one cut through a character",
       "utf8.txt",
       utf8,
       {{"Préface — le début", "Préface"},
        {"Été et hiver", "Été et hiver"},
        {"Été et hiver", "\x0cÉté"},
        // "日本語の章と節の" is 24 bytes: the cut title keeps seven
        // characters; the whole line is a tag too.
        {"日本語の章と節", "\x0c日本語"},
        {"日本語の章と節のページ", "\x0c日本語"},
        {"\xC2\xA0"
         "Ünïcödé ☃ snow",
         "\x0c\xC2\xA0"},
        {"a line of the page body, 0", "a line of the page body, 0\n",
         utf8.rfind("\x0c\n")}}},
      {"a UTF-8 byte-order mark",
       "bom.txt",
       "\xEF\xBB\xBF"
       "Avant-propos\n\x0c\nÉté\n" +
           filler(30) + "\x0cHiver\n" + filler(3) + "\x0c\nPrintemps\n",
       {{"Avant-propos", "\xEF\xBB\xBF"},
        {"Été", "Été"},
        {"Hiver", "\x0cHiver"},
        {"Printemps", "Printemps"}}},
      {"Latin-1 titles",
       "latin1.txt",
       latin1,
       {{"Pr\xE9"
         "face",
         "Pr"},
        {"\xC9t\xE9 et hiver", "\x0c\xC9"},
        {"Ch\xE2teau fort", "\x0c"
                            "Ch"},
        {"a line of the page body, 0", "a line of the page body, 0\n",
         latin1.rfind("\x0c\r\n")},
        {"\xFC"
         "ber",
         "\x0c\xFC"}},
       true},
      {"CP437 letters, which are bytes 0x80 to 0x9F",
       "cp437.txt",
       "Caf\x82\r\n\x0c"
       "Caf\x82 du coin\r\n" +
           filler(30) + "\x0cMen\x81\r\n" + filler(30) + "\x0c\x9A" + "ber\r\n",
       {{"Caf\x82", "Caf"},
        {"Caf\x82 du coin", "\x0c"
                            "Caf"},
        {"Men\x81", "\x0cMen"},
        {"\x9A"
         "ber",
         "\x0c\x9A"}},
       true},
      {"a NUL byte, which makes a binary file",
       "nul.txt",
       "Front\0matter\n\x0c"
       "Caf\xE9 page\n"s +
           filler(30) + "\x0c\n\0\0\n\x0c"s + "After \xE9\0t\xE9\n"s +
           filler(30),
       {{"Front", "Front"},
        {"Caf\xE9 page", "\x0c"
                         "Caf"},
        {"After \xE9", "\x0c"
                       "After"}},
       true},
      {"a Latin-1 byte past the indexed bytes", "late-latin1.txt",
       long_text("caf\xE9\n"), names_of(long_text("caf\xE9\n")), true},
      {"a NUL byte past the indexed bytes", "late-nul.txt",
       long_text("nul \0 here\n"s), names_of(long_text("nul \0 here\n"s)),
       true},
      {"bytes in the form of UTF-8 that are not UTF-8",
       "malformed.txt",
       "Front\n\x0cSurrogates\n\xED\xA0\x80\xED\xB0\x80\n" + filler(30) +
           "\x0cOverlong\n\xC0\xAF\xE0\x80\xAF\n" + filler(30) +
           "\x0cPast the last\n\xF4\x90\x80\x80\n" + filler(30),
       {{"Front", "Front"},
        {"Surrogates", "\x0cSurr"},
        {"Overlong", "\x0cOver"},
        {"Past the last", "\x0cPast"}},
       false,
       "bytes in the form of UTF-8 that are not UTF-8, which Emacs decodes "
       "in a way that tags cannot follow"},
      {"ISO-2022 escapes",
       "iso2022.txt",
       "Front\n\x0cNihongo\n\x1b$B$3$s$K$A$O\x1b(B\n" + filler(30) +
           "\x0cSecond\n" + filler(30),
       {{"Front", "Front"}, {"Nihongo", "\x0cNihongo"}, {"Second", "\x0cSec"}},
       false,
       "ISO-2022 escapes, whose characters Emacs counts in a way that tags "
       "cannot follow"},
      {"CR line ends alone",
       "cr.txt",
       "Front\r\x0c\rTitle one\rbody\rmore\r\x0cSecond page\rbody\r"
       "\x0c\r\r  Third, indented\r",
       {{"Front", "Front"},
        {"Title one", "Title one"},
        {"Second page", "\x0cSecond"},
        {"Third, indented", "  Third"}}},
  };
  return cases;
}

// The line, from 1, of the byte at `offset`, lines ending at `line_end`.
int line_at(const std::string &text, std::size_t offset, char line_end) {
  return 1 +
         static_cast<int>(std::count(
             text.begin(), text.begin() + static_cast<long>(offset), line_end));
}

// The byte at which a reader's lines end: CR in a text with CR and no LF,
// where Emacs reads CR as the line end; LF for the rest, and for Vim, less
// and nvi always.
char emacs_line_end(const std::string &text) {
  return text.find('\n') == std::string::npos &&
                 text.find('\r') != std::string::npos
             ? '\r'
             : '\n';
}

// The characters of `name`, a name of `c`, in UTF-8: as a user types them.
std::string as_typed(const text_case &c, const std::string &name) {
  if (!c.latin1)
    return name;
  std::string utf8;
  for (unsigned char b : name) {
    if (b < 0x80) {
      utf8 += static_cast<char>(b);
    } else {
      utf8 += static_cast<char>(0xC0 | (b >> 6));
      utf8 += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return utf8;
}

// A tag to look up, as typed, and the offset of the line it must land on.
struct lookup {
  std::string name;
  std::size_t offset;
};

// Every tag of `c`: page 0 when the text has bytes before its first form
// feed, each page by its number, and each name, a name given again leading
// to its first line.
std::vector<lookup> lookups(const text_case &c) {
  std::vector<lookup> all;
  std::vector<std::size_t> starts = page_starts(c.text);
  if (!c.text.empty() && c.text[0] != '\x0c')
    all.push_back({"0", 0});
  for (std::size_t i = 0; i < starts.size(); ++i)
    all.push_back({std::to_string(i + 1), starts[i]});
  for (const named &n : c.names) {
    std::string typed = as_typed(c, n.name);
    std::size_t at = c.text.find(n.line_text, n.after);
    EXPECT_NE(at, std::string::npos) << n.line_text;
    if (std::none_of(all.begin(), all.end(),
                     [&](const lookup &l) { return l.name == typed; }))
      all.push_back({typed, at});
  }
  return all;
}

// The reader `name` as found on the PATH, as a shell finds it.
std::string reader(const std::string &name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin";
  std::istringstream folders(path);
  for (std::string folder; std::getline(folders, folder, ':');) {
    std::filesystem::path program = std::filesystem::path(folder) / name;
    if (!folder.empty() && ::access(program.c_str(), X_OK) == 0)
      return program.string();
  }
  ADD_FAILURE() << name << " is not on the PATH (.ci/run installs it)";
  return name;
}

run_options readers_options(const test::temp_dir &dir) {
  run_options options;
  options.working_dir = dir.path().string();
  options.environment["LC_ALL"] = "C.UTF-8";
  options.environment["HOME"] = dir.path().string();
  options.environment["LINES"] = "24";
  options.environment["COLUMNS"] = "300";
  options.environment["EXINIT"] = std::nullopt;
  options.environment["NEXINIT"] = std::nullopt;
  return options;
}

// A Vim script string: single quotes, each inner one doubled.
std::string vim_string(const std::string &text) {
  std::string quoted = "'";
  for (char c : text)
    quoted += c == '\'' ? "''"s : std::string(1, c);
  return quoted + "'";
}

// An Emacs Lisp string of the bytes of `text`, each non-ASCII or control
// byte in octal, so that Lisp holds them as bytes.
std::string lisp_bytes(const std::string &text) {
  std::string quoted = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      quoted += octal;
    } else {
      quoted += static_cast<char>(c);
    }
  }
  return quoted + "\"";
}

// The lines that a reader reports, one per lookup: "FILE LINE".
std::vector<std::string> reported(const std::string &out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty())
      lines.push_back(line);
  return lines;
}

// The warnings that --tags or --etags give for `c`.
std::string warnings(const text_case &c, bool emacs) {
  std::string err;
  if (c.text.size() > INDEXED &&
      c.text.find('\x0c', INDEXED) != std::string::npos)
    err += "pageidx-list: warning: " + c.file +
           ": the index leaves out pages past its last, which have no tag; "
           "pageidx --whole indexes them\n";
  if (emacs && !c.left_out.empty())
    err += "pageidx-list: warning: " + c.file +
           ": no tags in the TAGS file: the text holds " + c.left_out + "\n";
  return err;
}

class TagsReaders : public test::in_temp_dir {
protected:
  // Indexes the texts in the test's folder, as a user does in the texts'
  // folder.
  void SetUp() override {
    for (const text_case &c : texts()) {
      write_file(file(c.file), c.text);
      run_options in_dir;
      in_dir.working_dir = dir.path().string();
      std::string index = c.file + ".idx";
      ASSERT_EQ(test::run_pageidx({c.file, index}, in_dir).exit_status, 0);
      pairs.push_back(index);
      pairs.push_back(c.file);
    }
  }

  void TearDown() override {
    EXPECT_FALSE(std::filesystem::exists(file("PWNED")))
        << "a reader ran a command from a tags file";
  }

  // Writes one tags file for all the texts: "tags" or "TAGS".
  void write_all(const char *option, const char *name, const std::string &err) {
    std::vector<std::string> args = {option};
    args.insert(args.end(), pairs.begin(), pairs.end());
    write_tags(args, name, err);
  }

  // Writes the tags file of the text of `c` alone: page numbers are shared
  // by every text, and the first file that holds one wins.
  void write_one(const text_case &c, bool emacs) {
    write_tags({emacs ? "--etags" : "--tags", c.file + ".idx", c.file},
               emacs ? "TAGS" : "tags", warnings(c, emacs));
  }

  void write_tags(const std::vector<std::string> &args, const char *name,
                  const std::string &err) {
    run_options to_file;
    to_file.working_dir = dir.path().string();
    to_file.stdout_path = file(name);
    auto r = run(PAGEIDX_LIST_EXE, args, to_file);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    ASSERT_EQ(r.err, err);
  }

  // Looks up every tag of `all` in Vim or Neovim; returns "FILE LINE" for
  // each, or what failed.
  std::vector<std::string> vim_lookups(const std::string &program,
                                       const std::vector<lookup> &all) {
    // As typed at the prompt: | and " need a backslash.
    std::string script = "let g:out = []\n";
    for (const lookup &l : all)
      script += "try\n  exe 'tag ' . escape(" + vim_string(l.name) +
                ", '|\"')\n  call add(g:out, expand('%') . ' ' . line('.'))\n"
                "catch\n  call add(g:out, 'failed: ' . v:exception)\n"
                "endtry\n";
    script += "call writefile(g:out, 'vim.out')\nqa!\n";
    write_file(file("look.vim"), script);
    std::filesystem::remove(file("vim.out"));
    auto r =
        run(reader(program),
            {"-X", "-N", "-u", "NONE", "-i", "NONE", "-es", "-S", "look.vim"},
            readers_options(dir));
    EXPECT_EQ(r.exit_status, 0) << r.err;
    return reported(read_file(file("vim.out")));
  }

  std::vector<std::string> pairs;
};

TEST_F(TagsReaders, VimAndNeovimGoToTheLine) {
  for (const char *program : {"vim", "nvim"}) {
    for (const text_case &c : texts()) {
      SCOPED_TRACE(std::string(program) + ": " + c.name);
      write_one(c, false);
      std::vector<lookup> all = lookups(c);
      std::vector<std::string> got = vim_lookups(program, all);
      ASSERT_EQ(got.size(), all.size());
      for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(got[i],
                  c.file + " " +
                      std::to_string(line_at(c.text, all[i].offset, '\n')))
            << "tag " << all[i].name;
    }
  }
}

// A whole index (pageidx --whole) of a text past the 128,000 bytes a
// default one covers, whose form feeds stand alone on their lines as in
// NEWS files: its pages are tagged by their names too, and page 0 by "0".
TEST_F(TagsReaders, VimGoesToTheNamesOfAWholeIndex) {
  std::string text = "GNU-ish NEWS\n\n";
  std::vector<lookup> all = {{"0", 0}, {"GNU-ish NEWS", 0}};
  for (int version = 40; text.size() < 3 * INDEXED; --version) {
    std::string name = "Version 1." + std::to_string(version);
    text += "\x0c\n\n";
    all.push_back({name, text.size()});
    text += "  " + name + "  \n\n" + filler(400);
  }
  write_file(file("news"), text);
  run_options in_dir;
  in_dir.working_dir = dir.path().string();
  ASSERT_EQ(
      test::run_pageidx({"--whole", "news", "news.idx"}, in_dir).exit_status,
      0);
  write_tags({"--tags", "news.idx", "news"}, "tags", "");
  std::vector<std::string> got = vim_lookups("vim", all);
  ASSERT_EQ(got.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i)
    EXPECT_EQ(got[i],
              "news " + std::to_string(line_at(text, all[i].offset, '\n')))
        << "tag " << all[i].name;
}

TEST_F(TagsReaders, NviGoesToTheLine) {
  // nvi's :tag takes one word; and its binary search cannot reach a name
  // that starts with a byte above 0x7F past the header lines, as such a name
  // sorts before them in its order. Every other tag it must find.
  for (const text_case &c : texts()) {
    SCOPED_TRACE(c.name);
    write_one(c, false);
    for (const lookup &l : lookups(c)) {
      if (l.name.find(' ') != std::string::npos ||
          static_cast<unsigned char>(l.name[0]) >= 0x80)
        continue;
      SCOPED_TRACE(l.name);
      run_options options = readers_options(dir);
      options.environment["TERM"] = "dumb";
      write_file(file("look.ex"), "tag " + l.name + "\nf\nq!\n");
      auto r = run("/bin/sh", {"-c", reader("nvi") + " -e < look.ex"}, options);
      std::smatch m;
      ASSERT_TRUE(std::regex_search(
          r.out, m, std::regex("(^|\n)(.*): [a-z, ]*: line ([0-9]+) of")))
          << r.out << r.err;
      EXPECT_EQ(m[2], c.file);
      EXPECT_EQ(std::stoi(m[3]), line_at(c.text, l.offset, '\n'));
    }
  }
}

TEST_F(TagsReaders, LessShowsTheLineFirst) {
  for (const text_case &c : texts()) {
    SCOPED_TRACE(c.name);
    write_one(c, false);
    for (const lookup &l : lookups(c)) {
      SCOPED_TRACE(l.name);
      run_options options = readers_options(dir);
      options.terminal = true;
      options.environment["TERM"] = "xterm";
      options.environment["LESS"] = std::nullopt;
      options.environment["LESSOPEN"] = std::nullopt;
      options.typed = "q";
      // With line numbers, the first line shown says which line it is.
      auto r = run(reader("less"), {"-N", "-t", l.name}, options);
      ASSERT_EQ(r.exit_status, 0) << r.terminal;
      std::string shown = std::regex_replace(
          r.terminal,
          std::regex("\x1b(\\[[0-9;?]*[a-zA-Z]|[=>()][0-9A-B]?)|\r"), "");
      std::smatch m;
      ASSERT_TRUE(std::regex_search(shown, m, std::regex("(^|\n) *([0-9]+) ")))
          << shown;
      EXPECT_EQ(std::stoi(m[2]), line_at(c.text, l.offset, '\n')) << shown;
    }
  }
}

// An Emacs Lisp program that looks up every tag of `all` in the TAGS file
// of the folder, and prints where each lands: with find-tag, and, for a
// name that only one tag has, with xref-find-definitions too, which is M-.
// (for a name of several tags, it lists them instead of going to one).
std::string
emacs_lookups(const std::vector<std::pair<const text_case *, lookup>> &all,
              const std::vector<std::string> &names) {
  std::string lisp =
      "(visit-tags-table \"TAGS\")\n"
      "(defun look (how name)\n"
      "  (condition-case err\n"
      "      (progn\n"
      "        (funcall how (decode-coding-string name 'utf-8))\n"
      "        (princ (format \"%s %d %s\\n\"\n"
      "          (file-name-nondirectory buffer-file-name)\n"
      "          (line-number-at-pos)\n"
      "          (if (bolp) \"bol\" \"not at bol\"))))\n"
      "    (error (princ (format \"failed: %S\\n\" err)))))\n";
  for (const auto &one : all) {
    const std::string &name = one.second.name;
    lisp += "(look 'find-tag " + lisp_bytes(name) + ")\n";
    if (std::count(names.begin(), names.end(), name) == 1)
      lisp += "(look 'xref-find-definitions " + lisp_bytes(name) + ")\n";
  }
  return lisp;
}

// Every name that the TAGS file of `texts` holds, once for each tag.
std::vector<std::string>
tag_names(const std::vector<const text_case *> &texts) {
  std::vector<std::string> names;
  for (const text_case *c : texts) {
    std::vector<std::size_t> starts = page_starts(c->text);
    if (!c->text.empty() && c->text[0] != '\x0c')
      names.push_back("0");
    for (std::size_t i = 0; i < starts.size(); ++i)
      names.push_back(std::to_string(i + 1));
    for (const named &n : c->names)
      names.push_back(as_typed(*c, n.name));
  }
  return names;
}

TEST_F(TagsReaders, EmacsGoesToTheLine) {
  std::vector<text_case> all_texts = texts();
  // Each text alone, by name and by number; then the names of all of them
  // from one TAGS file, a section each.
  std::vector<std::vector<std::pair<const text_case *, lookup>>> runs;
  std::vector<std::pair<const text_case *, lookup>> names;
  std::vector<const text_case *> in_all;
  std::string all_warnings;
  for (const text_case &c : all_texts) {
    runs.emplace_back();
    all_warnings += warnings(c, true);
    if (!c.left_out.empty())
      continue;
    in_all.push_back(&c);
    for (const lookup &l : lookups(c)) {
      runs.back().push_back({&c, l});
      // A name that another text has too leads to the first text's page.
      bool seen = std::any_of(names.begin(), names.end(),
                              [&](auto &t) { return t.second.name == l.name; });
      if (l.name.find_first_not_of("0123456789") != std::string::npos && !seen)
        names.push_back({&c, l});
    }
  }
  runs.push_back(names);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    bool one = i < all_texts.size();
    SCOPED_TRACE(one ? all_texts[i].name : "all the texts");
    std::vector<const text_case *> in_tags;
    if (one) {
      write_one(all_texts[i], true);
      if (!all_texts[i].left_out.empty()) {
        EXPECT_EQ(read_file(file("TAGS")), "");
        continue;
      }
      in_tags.push_back(&all_texts[i]);
    } else {
      write_all("--etags", "TAGS", all_warnings);
      in_tags = in_all;
    }
    std::vector<std::string> in_file = tag_names(in_tags);
    std::vector<std::string> expected;
    for (const auto &[c, l] : runs[i]) {
      std::string place =
          c->file + " " +
          std::to_string(line_at(c->text, l.offset, emacs_line_end(c->text))) +
          " bol";
      expected.push_back(place);
      if (std::count(in_file.begin(), in_file.end(), l.name) == 1)
        expected.push_back(place);
    }
    write_file(file("look.el"), emacs_lookups(runs[i], in_file));
    auto r = run(reader("emacs"), {"--batch", "-Q", "-l", "look.el"},
                 readers_options(dir));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(reported(r.out), expected) << r.err;
  }
}

// File names that the readers would take for something else: Vim and Neovim
// expand "$", wildcards and backticks (which run a command); Emacs reads a
// TAGS file with a name that is not UTF-8 as bytes, and takes a leading "~"
// for a home folder. Each name is written so that the readers open the text
// it names, or refused, with nothing written.
TEST_F(TagsReaders, FileNamesAreTakenAsTheyAreOrRefused) {
  const std::string text = "Front\n\x0c"
                           "Alpha page\nbody\n\x0c\nBeta\n";
  // Files that a name expanded would open instead.
  write_file(file("PAY.TXT"), "wrong file\n");
  write_file(file("ch1.txt"), "wrong file\n");
  write_file(file("a.txt"), "wrong file\n");
  const std::string vi_refusal =
      ": Vim would expand the file name, or run a command from it: a tags "
      "file cannot hold a name with any of $*?[{~`'\n";
  const std::string emacs_refusal =
      ": a file name that is not UTF-8 cannot go into a TAGS file\n";
  struct {
    std::string name;
    std::string shown; // as diagnostics show it
    bool vi, emacs;    // whether each kind of tags file takes it
  } cases[] = {
      {"PAY$DATA.TXT", "PAY$DATA.TXT", false, true},
      {"a`touch PWNED`.txt", "a`touch PWNED`.txt", false, true},
      {"ch[1].txt", "ch[1].txt", false, true},
      {"all*.txt", "all*.txt", false, true},
      {"~home.txt", "~home.txt", false, true},
      {"it's.txt", "it's.txt", false, true},
      {"notes.txt~", "notes.txt~", true, true},
      {"with blanks.txt", "with blanks.txt", true, true},
      {"a\\b.txt", "a\\b.txt", true, true},
      {"caf\xE9.txt", "caf\\xE9.txt", true, false},
  };
  const std::vector<std::pair<std::string, int>> tags = {
      {"0", 1}, {"1", 2}, {"Alpha page", 2}, {"2", 4}, {"Beta", 5}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.shown);
    write_file(file(c.name), text);
    run_options in_dir = readers_options(dir);
    ASSERT_EQ(test::run_pageidx({c.name, "t.idx"}, in_dir).exit_status, 0);
    for (bool emacs : {false, true}) {
      run_options to_file = readers_options(dir);
      const char *tags_file = emacs ? "TAGS" : "tags";
      to_file.stdout_path = file(tags_file);
      auto r = run(PAGEIDX_LIST_EXE,
                   {emacs ? "--etags" : "--tags", "t.idx", c.name}, to_file);
      bool taken = emacs ? c.emacs : c.vi;
      if (!taken) {
        EXPECT_EQ(r.err, "pageidx-list: " + c.shown +
                             (emacs ? emacs_refusal : vi_refusal));
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(read_file(file(tags_file)), "");
        continue;
      }
      ASSERT_EQ(r.exit_status, 0) << r.err;
      bool blank = c.name.find(' ') != std::string::npos;
      ASSERT_EQ(r.err, !emacs && blank
                           ? "pageidx-list: warning: " + c.shown +
                                 ": nvi and less take a file name only up to "
                                 "a blank: these tags work in Vim and Neovim\n"
                           : "");
    }
    // Every reader of the file that takes the name opens that file.
    if (c.vi) {
      std::vector<lookup> all;
      for (const auto &[name, line] : tags)
        all.push_back({name, 0});
      for (const char *program : {"vim", "nvim"}) {
        SCOPED_TRACE(program);
        std::vector<std::string> got = vim_lookups(program, all);
        ASSERT_EQ(got.size(), tags.size());
        for (std::size_t i = 0; i < tags.size(); ++i)
          EXPECT_EQ(got[i], c.name + " " + std::to_string(tags[i].second));
      }
      // nvi and less split the file name at a blank, as the warning says.
      bool blank = c.name.find(' ') != std::string::npos;
      for (const auto &[name, line] : tags) {
        if (name.find(' ') != std::string::npos || blank)
          continue;
        write_file(file("look.ex"), "tag " + name + "\nf\nq!\n");
        run_options options = readers_options(dir);
        options.environment["TERM"] = "dumb";
        auto r =
            run("/bin/sh", {"-c", reader("nvi") + " -e < look.ex"}, options);
        // nvi shows a byte that is no part of a character as \xHH.
        std::string shown = std::regex_replace(c.name, std::regex("\xE9"),
                                               std::string("\\xe9"));
        EXPECT_NE(r.out.find(shown + ": unmodified: line " +
                             std::to_string(line) + " of"),
                  std::string::npos)
            << "nvi, tag " << name << ": " << r.out;
      }
      run_options options = readers_options(dir);
      options.terminal = true;
      options.environment["TERM"] = "xterm";
      options.environment["LESS"] = std::nullopt;
      options.environment["LESSOPEN"] = std::nullopt;
      options.typed = "q";
      auto r = run(reader("less"), {"-N", "-t", "Beta"}, options);
      if (!blank) {
        EXPECT_NE(r.terminal.find("5 Beta"), std::string::npos) << r.terminal;
      }
    }
    if (c.emacs) {
      text_case named_file{"", c.name, text, {}};
      std::vector<std::pair<const text_case *, lookup>> all;
      std::vector<std::string> names, expected;
      for (const auto &[name, line] : tags) {
        all.push_back({&named_file, {name, 0}});
        names.push_back(name);
        expected.push_back(std::filesystem::path(c.name).filename().string() +
                           " " + std::to_string(line) + " bol");
        expected.push_back(expected.back());
      }
      write_file(file("look.el"), emacs_lookups(all, names));
      auto r = run(reader("emacs"), {"--batch", "-Q", "-l", "look.el"},
                   readers_options(dir));
      EXPECT_EQ(reported(r.out), expected) << r.err;
    }
    std::filesystem::remove(file(c.name));
  }
}

} // namespace
} // namespace pageidx
