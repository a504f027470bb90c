#include "lister/tags_command.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "common/command_line.h"
#include "common/diagnostics.h"
#include "common/index_reader.h"
#include "core/text_loader.h"
#include "core/text_memory.h"
#include "lister/list_files.h"
#include "lister/tags_file.h"
#include "platform/system.h"

namespace pageidx {

const bool tags_offered = true;
const char tags_usage[] =
    "       pageidx-list --tags INDEX TEXT [INDEX TEXT ...]\n"
    "       pageidx-list --etags INDEX TEXT [INDEX TEXT ...]\n";
const char tags_help[] =
    "--tags writes a tags file for Vim and less, --etags one for Emacs,\n"
    "naming every page of each TEXT by its title and by its number.\n";

namespace {

// Memory for the tags file that cannot be had ends the run here, from within
// the allocation that failed, with a diagnostic: the std::bad_alloc it would
// throw needs memory of its own, and without that the C++ runtime aborts the
// program. Nothing has gone to standard output before the whole tags file is
// built, so nothing of it goes out.
[[noreturn]] void out_of_memory() {
  report_error("memory for the tags file",
               static_cast<int>(std::errc::not_enough_memory));
  std::exit(finish(STATUS_FAILED));
}

} // namespace

// Every index is checked against its text first; a text named again, by any
// name, is the one section. Nothing is written unless every pair is sound.
int tags_command(bool emacs, int count, char **names) {
  std::set_new_handler(out_of_memory);
  static unsigned char text[TEXT_CAPACITY];
  vi_tags lines;
  std::string sections;
  for (int pair = 0; pair < count; pair += 2) {
    const char *index_name = names[pair];
    const char *text_name = names[pair + 1];
    if (!fits_tags_file(text_name)) {
      report({as_name(text_name),
              ": a file name with a control character cannot go into a "
              "tags file"});
      return STATUS_FAILED;
    }
    long entries = open_index(index_name, text_name);
    if (entries < 0)
      return STATUS_FAILED;
    bool again = false;
    for (int before = 1; before < pair && !again; before += 2)
      again = std::strcmp(names[before], text_name) == 0 ||
              same_file(names[before], text_name) == 1;
    if (again)
      continue;
    std::vector<tag_page> pages(static_cast<std::size_t>(entries));
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const unsigned char *record = record_at(index_bytes, i + 1);
      pages[i] = {record, record_offset(record)};
    }
    // The whole text where its coding matters; for a vi-style file of
    // ASCII names, the lines up to the last title.
    bool whole = emacs || !ascii_titles(pages.data(), pages.size());
    std::uint32_t needed =
        whole || pages.empty() ? text_length : pages.back().offset;
    text_copy(0, needed, text);
    text_coding coding = whole ? coding_of(text, text_length, text_truncated)
                               : text_coding::ascii;
    std::vector<tag_place> places =
        find_places(pages.data(), pages.size(), text, coding);
    if (emacs)
      sections += etags_section(text_name, pages.data(), pages.size(), places,
                                text, coding);
    else
      add_vi_tags(text_name, pages.data(), pages.size(), places, coding, lines);
  }
  std::string out = emacs ? sections : vi_tags_file(std::move(lines));
  return write_out(reinterpret_cast<const unsigned char *>(out.data()),
                   out.size()) == 1
             ? STATUS_OK
             : STATUS_FAILED;
}

} // namespace pageidx
