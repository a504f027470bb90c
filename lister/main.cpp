// pageidx-list INDEX [TEXT]: shows what an index written by pageidx holds,
// one line per entry, after checking that the whole file is sound and, with
// TEXT, that it is what pageidx would write for TEXT now.
// pageidx-list --page WHICH INDEX TEXT: writes one page of TEXT, found
// through the index, to standard output.

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/diagnostics.h"
#include "indexer/index_file.h"
#include "indexer/text_loader.h"
#include "lister/index_reader.h"
#include "lister/tags_file.h"
#include "platform/system.h"

namespace pageidx {
extern const char program_name[] = "pageidx-list";
}

namespace {

// Exit statuses: done, failed, or called without an index.
constexpr int STATUS_OK = 0;
constexpr int STATUS_FAILED = 1;
constexpr int STATUS_USAGE = 2;

const char usage[] =
    "usage: pageidx-list INDEX [TEXT]\n"
    "       pageidx-list --page WHICH INDEX TEXT\n"
    "       pageidx-list --tags INDEX TEXT [INDEX TEXT ...]\n"
    "       pageidx-list --etags INDEX TEXT [INDEX TEXT ...]\n";

// The index as read: its first READ_LIMIT bytes, all a check needs.
unsigned char index_bytes[pageidx::READ_LIMIT];
std::size_t index_size = 0;

// Reads the index `name` into index_bytes, up to READ_LIMIT bytes, and
// index_size. Returns 1, or 0 after reporting why it cannot be read.
int read_index(const char *name) {
  using namespace pageidx;
  int handle = file_open(name);
  if (handle == NO_HANDLE) {
    report_error(name, system_error());
    return 0;
  }
  index_size = 0;
  long got = 0;
  while (index_size < sizeof index_bytes &&
         (got = file_read(handle, index_bytes + index_size,
                          sizeof index_bytes - index_size)) > 0)
    index_size += static_cast<std::size_t>(got);
  if (got < 0)
    report_error(name, system_error());
  file_close(handle);
  return got < 0 ? 0 : 1;
}

// Loads the text `text_name` as pageidx does and builds its index in
// memory. Returns 1 when that index is byte for byte the one read, or 0
// after reporting the first record where they part, or why the text cannot
// be read. The text stays loaded for write_page.
int index_is_current(const char *index_name, const char *text_name) {
  using namespace pageidx;
  if (setup_text_buffer() == 0) {
    report_error("memory for the text", system_error());
    return 0;
  }
  if (load_text(text_name) == 0) {
    report_error(text_name, system_error());
    return 0;
  }
  unsigned char fresh[INDEX_CAPACITY];
  std::size_t fresh_size = build_index(text_length, fresh);
  index_comparison comparison =
      compare_index(index_bytes, index_size, fresh, fresh_size);
  if (comparison.change == index_change::none)
    return 1;
  change_description what =
      describe_change(comparison, index_bytes, index_size, fresh, fresh_size);
  report({as_name(index_name), ": ", what.before.c_str(), as_name(text_name),
          what.after.c_str()});
  return 0;
}

// Reads and checks the index `index_name` and, with `text_name`, that it
// is current; then warns when records follow its end record. Returns the
// number of entries a reader sees, or -1 after reporting what is wrong.
long open_index(const char *index_name, const char *text_name) {
  using namespace pageidx;
  if (read_index(index_name) == 0)
    return -1;
  index_check check = check_index(index_bytes, index_size);
  if (check.fault != index_fault::none) {
    std::string what = describe_fault(check, index_bytes, index_size);
    report({as_name(index_name), ": ", what.c_str()});
    return -1;
  }
  if (text_name != nullptr && index_is_current(index_name, text_name) == 0)
    return -1;
  if (check.records_after > 0)
    warn({as_name(index_name), ": ", describe_records_after(check).c_str()});
  return static_cast<long>(check.record - 1);
}

// Prints one line per entry of a sound index, then their number.
void list_entries(std::size_t entries) {
  using namespace pageidx;
  char title[SHOWN_TITLE_SIZE];
  char line[32 + SHOWN_TITLE_SIZE];
  for (std::size_t number = 1; number <= entries; ++number) {
    const unsigned char *record = record_at(index_bytes, number);
    std::uint32_t offset = record_offset(record);
    int length =
        std::snprintf(line, sizeof line, "%2zu %6" PRIu32 " 0x%05" PRIX32,
                      number, offset, offset);
    if (show_title(record, title) > 0)
      std::snprintf(line + length, sizeof line - length, " %s\n", title);
    else
      std::snprintf(line + length, sizeof line - length, "\n");
    print("%s", line);
  }
  std::snprintf(line, sizeof line, "%zu %s\n", entries,
                entries == 1 ? "entry" : "entries");
  print("%s", line);
}

int list_index(const char *index_name, const char *text_name) {
  long entries = open_index(index_name, text_name);
  if (entries < 0)
    return STATUS_FAILED;
  list_entries(static_cast<std::size_t>(entries));
  return STATUS_OK;
}

std::string quoted(const char *text) {
  return "\"" +
         pageidx::show_bytes(reinterpret_cast<const unsigned char *>(text),
                             std::strlen(text)) +
         "\"";
}

std::string count_of(std::size_t count, const char *one, const char *many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The entry that `which` names among the first `entries` of the index: a
// page number when it is all digits; otherwise the one title that is
// `which`, or else the one that begins with it. Returns its number, or 0
// after reporting that there is none or more than one.
std::size_t find_page(const char *which, const char *index_name,
                      std::size_t entries) {
  using namespace pageidx;
  std::size_t length = std::strlen(which);
  if (length > 0 && std::strspn(which, "0123456789") == length) {
    // Beyond any index's entries, the value no longer matters.
    std::size_t number = 0;
    for (const char *digit = which; *digit != '\0'; ++digit)
      if (number <= static_cast<std::size_t>(MAX_ENTRIES))
        number = number * 10 + static_cast<std::size_t>(*digit - '0');
    if (number >= 1 && number <= entries)
      return number;
    std::string what = "no page " + std::string(which) + "; the index has " +
                       count_of(entries, "page", "pages");
    report({as_name(index_name), ": ", what.c_str()});
    return 0;
  }

  // A title that is `which` itself wins over longer ones that begin with it,
  // so that every title that is not another's twin can be named.
  std::size_t exact = 0, exact_count = 0;
  std::size_t first = 0, found = 0;
  std::string matches;
  for (std::size_t number = 1; number <= entries; ++number) {
    const unsigned char *title = record_at(index_bytes, number);
    std::size_t title_bytes = title_length(title);
    if (length > title_bytes || std::memcmp(title, which, length) != 0)
      continue;
    if (length == title_bytes && exact_count++ == 0)
      exact = number;
    if (found++ == 0)
      first = number;
    matches += (found == 1 ? "" : ", ") + std::to_string(number) + " " +
               quoted_title(title);
  }
  if (exact_count == 1)
    return exact;
  if (found == 1)
    return first;
  std::string what = found == 0 ? "no page's title begins with " + quoted(which)
                                : "more than one title begins with " +
                                      quoted(which) + ": " + matches;
  report({as_name(index_name), ": ", what.c_str()});
  return 0;
}

// Writes `count` bytes of the text file to standard output as they are.
// Returns 1, or 0 after reporting the failure.
int write_out(const unsigned char *bytes, std::size_t count) {
  using namespace pageidx;
  if (write_raw(STANDARD_OUTPUT, bytes, count) == 1)
    return 1;
  report_error("standard output", system_error());
  return 0;
}

// Writes the rest of a page that runs past the loaded text: the bytes of
// the file `text_name` from TEXT_CAPACITY up to its next form feed or 0x1A
// byte, or to its end. Returns 1, or 0 after reporting a failure.
int write_rest_of_page(const char *text_name) {
  using namespace pageidx;
  int handle = file_open(text_name);
  if (handle == NO_HANDLE) {
    report_error(text_name, system_error());
    return 0;
  }
  unsigned char chunk[16384];
  // The bytes before TEXT_CAPACITY are read again and passed over.
  std::size_t skip = TEXT_CAPACITY;
  int result = 1;
  for (;;) {
    long got = file_read(handle, chunk, sizeof chunk);
    if (got < 0) {
      report_error(text_name, system_error());
      result = 0;
      break;
    }
    if (got == 0)
      break;
    std::size_t start = 0;
    std::size_t end = static_cast<std::size_t>(got);
    if (skip > 0) {
      start = skip < end ? skip : end;
      skip -= start;
    }
    const void *stop = std::memchr(chunk + start, FORM_FEED, end - start);
    if (stop != nullptr)
      end = static_cast<std::size_t>(static_cast<const unsigned char *>(stop) -
                                     chunk);
    stop = std::memchr(chunk + start, END_OF_TEXT, end - start);
    if (stop != nullptr)
      end = static_cast<std::size_t>(static_cast<const unsigned char *>(stop) -
                                     chunk);
    if (write_out(chunk + start, end - start) == 0) {
      result = 0;
      break;
    }
    if (end < static_cast<std::size_t>(got))
      break;
  }
  file_close(handle);
  return result;
}

// Writes the page whose title line starts at `offset` of the text just
// loaded from `text_name`: every byte up to, not including, its next form
// feed or 0x1A byte, or up to the end of the file. Returns 1, or 0 after
// reporting a failure.
int write_page(const char *text_name, std::uint32_t offset) {
  using namespace pageidx;
  std::uint32_t end = text_find(offset, text_length, FORM_FEED);
  end = text_find(offset, end, END_OF_TEXT);
  unsigned char chunk[16384];
  for (std::uint32_t at = offset; at < end;) {
    std::size_t count = end - at < sizeof chunk ? end - at : sizeof chunk;
    text_copy(at, count, chunk);
    if (write_out(chunk, count) == 0)
      return 0;
    at += static_cast<std::uint32_t>(count);
  }
  // Only the last page can run on past the loaded bytes.
  if (end == text_length && text_truncated)
    return write_rest_of_page(text_name);
  return 1;
}

int show_page(const char *which, const char *index_name,
              const char *text_name) {
  using namespace pageidx;
  long entries = open_index(index_name, text_name);
  if (entries < 0)
    return STATUS_FAILED;
  std::size_t number =
      find_page(which, index_name, static_cast<std::size_t>(entries));
  if (number == 0)
    return STATUS_FAILED;
  std::uint32_t offset = record_offset(record_at(index_bytes, number));
  return write_page(text_name, offset) == 1 ? STATUS_OK : STATUS_FAILED;
}

// pageidx-list --tags or --etags: one tags file for the `count` names at
// `names`, pairs of INDEX and TEXT, on standard output. Every index is
// checked against its text first; a text named again, by any name, is the
// one section. Nothing is written unless every pair is sound.
int write_tags(bool emacs, int count, char **names) {
  using namespace pageidx;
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

} // namespace

int main(int argc, char **argv) {
  pageidx::start_program(argc, argv);
  if (argc < 2) {
    pageidx::write_message(pageidx::STANDARD_ERROR, usage, sizeof usage - 1);
    return STATUS_USAGE;
  }

  // --help and --version count only standing alone; --page only first.
  bool page = std::strcmp(argv[1], "--page") == 0;
  if (page && argc < 5) {
    pageidx::write_message(pageidx::STANDARD_ERROR, usage, sizeof usage - 1);
    return STATUS_USAGE;
  }

  int status;
  bool emacs = std::strcmp(argv[1], "--etags") == 0;
  if (emacs || std::strcmp(argv[1], "--tags") == 0) {
    // Pairs of INDEX and TEXT, at least one.
    if (argc < 4 || argc % 2 != 0) {
      pageidx::write_message(pageidx::STANDARD_ERROR, usage, sizeof usage - 1);
      return STATUS_USAGE;
    }
    status = write_tags(emacs, argc - 2, argv + 2);
  } else if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    pageidx::print(
        "%s"
        "Lists the entries of an index written by pageidx: number, offset in\n"
        "decimal and in hex, and title. With TEXT, only when the index is\n"
        "what pageidx would write for TEXT now.\n"
        "--page writes page WHICH of TEXT to standard output, byte for byte:\n"
        "WHICH is a page number, or a title or its beginning.\n"
        "--tags writes a tags file for Vim and less, --etags one for Emacs,\n"
        "naming every page of each TEXT by its title and by its number.\n",
        usage);
    status = STATUS_OK;
  } else if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    pageidx::print("pageidx-list %s\n", PAGEIDX_VERSION);
    status = STATUS_OK;
  } else if (page) {
    status = show_page(argv[2], argv[3], argv[4]);
  } else {
    status = list_index(argv[1], argc > 2 ? argv[2] : nullptr);
  }

  if (pageidx::close_standard_output() == 0)
    status = STATUS_FAILED;
  return status;
}
