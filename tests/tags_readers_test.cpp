// The tags files that pageidx-list writes, read by the programs that users
// read them with: Vim (:tag), less (-t) and Emacs (find-tag). For every page
// of each text, by its title and by its number, each must land on the line
// that holds the page's form feed and title.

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

// A text to index, and the name each page's title is tagged under (""
// where the title gets none and the page is reached by its number alone).
struct text_case {
  const char *name;
  std::string file;
  std::string text;
  std::vector<std::string> titles;
  // Whether the text is in Latin-1, where the titles are bytes of that
  // character set, which the user types as those characters.
  bool latin1 = false;
};

// The title names of a text whose titles are printable ASCII: each page's
// first line, cut to 23 bytes, without blanks at its ends.
std::vector<std::string> ascii_titles(const std::string &text) {
  std::vector<std::string> titles;
  for (std::size_t at = text.find('\x0c'); at != std::string::npos;
       at = text.find('\x0c', at + 1)) {
    std::string line =
        text.substr(at + 1, text.find_first_of("\r\n", at + 1) - (at + 1));
    line = line.substr(0, 23);
    line.erase(line.find_last_not_of(' ') + 1);
    line.erase(0, line.find_first_not_of(' '));
    titles.push_back(line);
  }
  return titles;
}

std::vector<text_case> texts() {
  std::string news = read_file(PAGEIDX_EXAMPLES "/../NEWS");
  std::string handbook = read_file(PAGEIDX_EXAMPLES "/handbook.txt");
  std::string filler;
  for (int i = 0; i < 30; ++i)
    filler += "a line of the page body, " + std::to_string(i) + "\n";
  return {
      {"the project's NEWS", "NEWS", news, ascii_titles(news)},
      {"the bundled handbook", "handbook.txt", handbook,
       ascii_titles(handbook)},
      {"CR LF, pages whose title is empty, repeated, digits or odd bytes",
       "crlf.txt",
       "Front\r\nmatter\r\n\x0c\r\nUntitled page\r\n" + filler +
           "\x0c\r\nAnother untitled\r\n\x0c"
           "Chapter 1\r\nbody\r\n\x0c"
           "Chapter 1\r\nagain\r\n\x0c"
           "1999\r\nthe year\r\n\x0c  Spaced out  \r\n" +
           filler +
           "\x0c"
           "C:\\DOS\\ a|b \"q\"\r\n\x0cLast\r\n",
       {"", "", "Chapter 1", "", "", "Spaced out", "C:\\DOS\\ a|b \"q\"",
        "Last"}},
      {"form feeds in the middle of lines",
       "mid.txt",
       "Front matter\nsome text\x0cSecond page\n" + filler +
           "more words \x0c\x0c"
           "Fourth page\nand \x0c"
           "Fifth page\n" +
           filler,
       {"Second page", "", "Fourth page", "Fifth page"}},
      {"a form feed far into a long line",
       "long.txt",
       "Opening\n" + std::string(198, 'x') + " \xC3\xA9t\xC3\xA9 " +
           std::string(300, 'y') +
           "\x0c"
           "Far into the line\n" +
           filler + "\x0cNext page\n" + filler,
       {"Far into the line", "Next page"}},
      {"UTF-8 titles, one cut through a character",
       "utf8.txt",
       "Préface — le début\n\x0c\nÉté et hiver\n" + filler +
           "\x0cÉté et hiver\n\x0c日本語の章と節のページ\n" + filler +
           "\x0c\xC2\xA0"
           "Ünïcödé ☃ snow\n\x0c\n" +
           filler,
       // "日本語の章と節の" is 24 bytes: the cut title keeps seven
       // characters.
       {"", "Été et hiver", "日本語の章と節",
        "\xC2\xA0"
        "Ünïcödé ☃ snow",
        ""}},
      {"Latin-1 titles",
       "latin1.txt",
       "Pr\xE9"
       "face\r\n\x0c\xC9t\xE9 et hiver\r\n" +
           filler +
           "\x0c"
           "Ch\xE2teau fort\r\n\x0c\r\n" +
           filler +
           "\x0c\xFC"
           "ber\r\n",
       {"\xC9t\xE9 et hiver", "Ch\xE2teau fort", "",
        "\xFC"
        "ber"},
       true},
      {"a NUL byte, which makes a binary file",
       "nul.txt",
       "Front\0matter\n\x0c"
       "Caf\xE9 page\n"s +
           filler + "\x0c\n\0\0\n\x0c"s + "After \xE9\0t\xE9\n"s + filler,
       {"Caf\xE9 page", "", "After \xE9"},
       true},
  };
}

// The line, from 1, of each form feed of `text` that starts a page.
std::vector<int> page_lines(const std::string &text) {
  std::vector<int> lines;
  int line = 1;
  for (char c : text) {
    if (c == '\x0c')
      lines.push_back(line);
    else if (c == '\n')
      ++line;
  }
  return lines;
}

// The characters of `name`, a title of `c`, in UTF-8: as a user types them.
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

// A tag to look up, as typed, and the line it must land on.
struct lookup {
  std::string name;
  int line;
};

std::vector<lookup> lookups(const text_case &c) {
  std::vector<int> lines = page_lines(c.text);
  EXPECT_EQ(lines.size(), c.titles.size()) << "pages of the test text";
  std::vector<lookup> all;
  for (std::size_t i = 0; i < lines.size() && i < c.titles.size(); ++i) {
    all.push_back({std::to_string(i + 1), lines[i]});
    // A repeated title leads to its first page.
    if (!c.titles[i].empty() &&
        std::find(c.titles.begin(), c.titles.begin() + i, c.titles[i]) ==
            c.titles.begin() + i)
      all.push_back({as_typed(c, c.titles[i]), lines[i]});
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

class TagsReaders : public test::in_temp_dir {
protected:
  // Indexes the text and writes both tags files in the test's folder, as a
  // user does in the text's folder.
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

  // Writes one tags file for all the texts: "tags" or "TAGS".
  void write_tags(const char *option, const char *name) {
    std::vector<std::string> args = {option};
    args.insert(args.end(), pairs.begin(), pairs.end());
    write_tags(args, name);
  }

  // Writes the vi-style "tags" for the text of `c` alone: page numbers are
  // shared by every text, and the first file that holds one wins.
  void write_tags(const text_case &c) {
    write_tags({"--tags", c.file + ".idx", c.file}, "tags");
  }

  void write_tags(const std::vector<std::string> &args, const char *name) {
    run_options to_file;
    to_file.working_dir = dir.path().string();
    to_file.stdout_path = file(name);
    auto r = run(PAGEIDX_LIST_EXE, args, to_file);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    ASSERT_EQ(r.err, "");
  }

  std::vector<std::string> pairs;
};

TEST_F(TagsReaders, VimGoesToTheTitleLine) {
  for (const text_case &c : texts()) {
    SCOPED_TRACE(c.name);
    write_tags(c);
    std::vector<lookup> all = lookups(c);
    // As typed at the prompt: | and " need a backslash.
    std::string script = "let g:out = []\n";
    for (const lookup &l : all)
      script += "try\n  exe 'tag ' . escape(" + vim_string(l.name) +
                ", '|\"')\n  call add(g:out, expand('%') . ' ' . line('.'))\n"
                "catch\n  call add(g:out, 'failed: ' . v:exception)\n"
                "endtry\n";
    script += "call writefile(g:out, 'vim.out')\nqa!\n";
    write_file(file("look.vim"), script);
    auto r =
        run(reader("vim"),
            {"-X", "-N", "-u", "NONE", "-i", "NONE", "-es", "-S", "look.vim"},
            readers_options(dir));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::vector<std::string> got = reported(read_file(file("vim.out")));
    ASSERT_EQ(got.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i)
      EXPECT_EQ(got[i], c.file + " " + std::to_string(all[i].line))
          << "tag " << all[i].name;
  }
}

TEST_F(TagsReaders, LessShowsTheTitleLineFirst) {
  for (const text_case &c : texts()) {
    SCOPED_TRACE(c.name);
    write_tags(c);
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
      EXPECT_EQ(std::stoi(m[2]), l.line) << shown;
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
  for (const text_case *c : texts)
    for (std::size_t i = 0; i < c->titles.size(); ++i) {
      names.push_back(std::to_string(i + 1));
      if (!c->titles[i].empty())
        names.push_back(as_typed(*c, c->titles[i]));
    }
  return names;
}

TEST_F(TagsReaders, EmacsGoesToTheTitleLine) {
  std::vector<text_case> all_texts = texts();
  // Each text alone, by title and by number; then the titles of all of
  // them from one TAGS file, a section each.
  std::vector<std::vector<std::pair<const text_case *, lookup>>> runs;
  std::vector<std::pair<const text_case *, lookup>> titles;
  for (const text_case &c : all_texts) {
    runs.emplace_back();
    for (const lookup &l : lookups(c)) {
      runs.back().push_back({&c, l});
      // A title that another text has too leads to the first text's page.
      bool seen = std::any_of(titles.begin(), titles.end(),
                              [&](auto &t) { return t.second.name == l.name; });
      if (l.name.find_first_not_of("0123456789") != std::string::npos && !seen)
        titles.push_back({&c, l});
    }
  }
  runs.push_back(titles);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(i < all_texts.size() ? all_texts[i].name : "all the texts");
    if (i < all_texts.size()) {
      run_options in_dir;
      in_dir.working_dir = dir.path().string();
      in_dir.stdout_path = file("TAGS");
      ASSERT_EQ(run(PAGEIDX_LIST_EXE,
                    {"--etags", all_texts[i].file + ".idx", all_texts[i].file},
                    in_dir)
                    .exit_status,
                0);
    } else {
      write_tags("--etags", "TAGS");
    }
    std::vector<const text_case *> in_tags;
    if (i < all_texts.size())
      in_tags.push_back(&all_texts[i]);
    else
      for (const text_case &c : all_texts)
        in_tags.push_back(&c);
    std::vector<std::string> names = tag_names(in_tags);
    std::vector<std::string> expected;
    for (const auto &[c, l] : runs[i]) {
      std::string place = c->file + " " + std::to_string(l.line) + " bol";
      expected.push_back(place);
      if (std::count(names.begin(), names.end(), l.name) == 1)
        expected.push_back(place);
    }
    write_file(file("look.el"), emacs_lookups(runs[i], names));
    auto r = run(reader("emacs"), {"--batch", "-Q", "-l", "look.el"},
                 readers_options(dir));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(reported(r.out), expected) << r.err;
  }
}

} // namespace
} // namespace pageidx
