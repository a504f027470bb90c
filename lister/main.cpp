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

#include "common/command_line.h"
#include "common/diagnostics.h"
#include "common/shown_text.h"
#include "indexer/index_file.h"
#include "indexer/text_loader.h"
#include "indexer/text_memory.h"
#include "lister/index_reader.h"
#include "lister/tags_file.h"
#include "platform/system.h"

namespace pageidx {
extern const char program_name[] = "pageidx-list";
}

namespace {

using pageidx::STATUS_FAILED;
using pageidx::STATUS_OK;

const char usage[] =
    "usage: pageidx-list INDEX [TEXT]\n"
    "       pageidx-list --page WHICH INDEX TEXT\n"
    "       pageidx-list --tags INDEX TEXT [INDEX TEXT ...]\n"
    "       pageidx-list --etags INDEX TEXT [INDEX TEXT ...]\n";

// The index as read: its first READ_LIMIT bytes, all a check needs.
unsigned char index_bytes[pageidx::READ_LIMIT];
std::size_t index_size = 0;

// The text, open from the stale check until its page is written: read once,
// front to back, so that a pipe or a FIFO gives the bytes a file gives.
int text_file = pageidx::NO_HANDLE;

void close_text() {
  if (text_file != pageidx::NO_HANDLE)
    pageidx::file_close(text_file);
  text_file = pageidx::NO_HANDLE;
}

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

// The words for what the reader finds. Each is one diagnostic, with the
// index's name first.

// A title field's title between double quotes, as diagnostics show it.
pageidx::piece quoted_title(const unsigned char *title) {
  return pageidx::as_quoted(title, pageidx::title_length(title));
}

// What is wrong with the index `index_name`, which check found.
void report_fault(const pageidx::index_check &check, const char *index_name) {
  using namespace pageidx;
  char number[24], other[24], offset[24], previous[24];
  decimal(check.record, number);
  piece name = as_name(index_name);
  switch (check.fault) {
  case index_fault::none:
    break;
  case index_fault::cut_short: {
    char bytes[24], record_size[24], size[24];
    decimal(check.record_bytes, bytes);
    decimal(RECORD_SIZE, record_size);
    decimal(index_size, size);
    report({name, ": record ", number, ": only ", bytes, " of ", record_size,
            " bytes; the size, ", size, " bytes, is not a multiple of ",
            record_size});
    break;
  }
  case index_fault::no_end_record:
    if (check.record == 1)
      report({name, ": the file is empty: no \"", END_TITLE, "\" record"});
    else
      report({name, ": the file ends after record ",
              decimal(check.record - 1, other), " with no \"", END_TITLE,
              "\" record"});
    break;
  case index_fault::title_not_ended:
    report({name, ": record ", number, ": byte ", decimal(TITLE_LENGTH, other),
            " of the title is not zero"});
    break;
  case index_fault::padding_not_zero:
    report({name, ": record ", number,
            ": the title is not zero-filled after its end"});
    break;
  case index_fault::too_many_entries:
    report({name, ": record ", number, ": more than ",
            decimal(MAX_ENTRIES, other), " entries before the \"", END_TITLE,
            "\" record"});
    break;
  case index_fault::offset_out_of_range:
    report({name, ": record ", number, ": offset ",
            decimal(check.offset, offset), " is not within the ",
            decimal(TEXT_CAPACITY, other), " bytes of text an index covers"});
    break;
  case index_fault::offset_not_rising:
    report({name, ": record ", number, ": offset ",
            decimal(check.offset, offset), " is not above record ",
            decimal(check.record - 1, other), "'s, ",
            decimal(check.previous_offset, previous)});
    break;
  case index_fault::bytes_after_end:
    report({name, ": record ", number, ": bytes follow the \"", END_TITLE,
            "\" record"});
    break;
  }
}

// Warns that records follow the end record of the sound index `index_name`:
// a page's own title reads "/end/", and readers stop there.
void warn_records_after(const pageidx::index_check &check,
                        const char *index_name) {
  using namespace pageidx;
  char number[24], after[24];
  warn(
      {as_name(index_name), ": record ", decimal(check.record, number),
       " is a page titled \"", END_TITLE, "\", where readers stop; ",
       decimal(check.records_after, after),
       check.records_after == 1 ? " record follows it" : " records follow it"});
}

// How the index `index_name` differs from what pageidx would write for
// `text_name` now.
void report_change(const pageidx::index_comparison &change,
                   const char *index_name, const char *text_name) {
  using namespace pageidx;
  char number[24], offset[24], fresh_offset[24];
  decimal(change.record, number);
  decimal(change.offset, offset);
  decimal(change.fresh_offset, fresh_offset);
  piece index = as_name(index_name);
  piece text = as_name(text_name);
  const char *again = "; run pageidx again";
  switch (change.change) {
  case index_change::none:
    break;
  case index_change::offset:
    report({index, ": record ", number, ": offset ", offset, ", but ", text,
            " now has that page at ", fresh_offset, again});
    break;
  case index_change::title:
    report({index, ": record ", number, ": title ", quoted_title(change.title),
            ", but ", text, " now has ", quoted_title(change.fresh_title),
            " there", again});
    break;
  case index_change::title_and_offset:
    report({index, ": record ", number, ": title ", quoted_title(change.title),
            " at offset ", offset, ", but ", text, " now has ",
            quoted_title(change.fresh_title), " at ", fresh_offset, again});
    break;
  case index_change::page_count: {
    // Pages counted as the listing counts them, up to the first end record;
    // the records past a page titled "/end/" apart, as unseen.
    char pages[24], fresh_pages[24], unseen[24], fresh_unseen[24];
    decimal(change.pages, pages);
    decimal(change.fresh_pages, fresh_pages);
    decimal(change.unseen, unseen);
    decimal(change.fresh_unseen, fresh_unseen);
    if (change.unseen == 0 && change.fresh_unseen == 0)
      report({index, ": record ", number, ": the index has ", pages,
              change.pages == 1 ? " page" : " pages", ", but ", text,
              " now has ", fresh_pages, again});
    else
      report({index, ": record ", number, ": the index has ", pages,
              change.pages == 1 ? " page" : " pages", " and ", unseen,
              change.unseen == 1 ? " record" : " records",
              " that readers do not see, but ", text, " now has ", fresh_pages,
              " and ", fresh_unseen, again});
    break;
  }
  case index_change::end_offset:
    report({index, ": record ", number, ": the \"", END_TITLE,
            "\" record's offset is ", offset, ", but for ", text, " it is now ",
            fresh_offset, again});
    break;
  }
}

// Loads the text `text_name` as pageidx does and builds its index in
// memory. Returns 1 when that index is byte for byte the one read, or 0
// after reporting the first record where they part, or why the text cannot
// be read. The text stays loaded, and open where the loading stopped, for
// write_page.
int index_is_current(const char *index_name, const char *text_name) {
  using namespace pageidx;
  if (setup_text_buffer() == 0) {
    report_error("memory for the text", system_error());
    return 0;
  }
  text_file = file_open(text_name);
  if (text_file == NO_HANDLE || load_text_from(text_file) == 0) {
    report_error(text_name, system_error());
    return 0;
  }
  unsigned char fresh[INDEX_CAPACITY];
  std::size_t fresh_size = build_index(text_length, fresh);
  index_comparison comparison =
      compare_index(index_bytes, index_size, fresh, fresh_size);
  if (comparison.change == index_change::none)
    return 1;
  report_change(comparison, index_name, text_name);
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
    report_fault(check, index_name);
    return -1;
  }
  if (text_name != nullptr && index_is_current(index_name, text_name) == 0)
    return -1;
  if (check.records_after > 0)
    warn_records_after(check, index_name);
  return static_cast<long>(check.record - 1);
}

// Prints one line per entry of a sound index, then their number.
void list_entries(std::size_t entries) {
  using namespace pageidx;
  char title[shown_size(TITLE_LENGTH) + 1];
  char line[32 + sizeof title];
  for (std::size_t number = 1; number <= entries; ++number) {
    const unsigned char *record = record_at(index_bytes, number);
    std::uint32_t offset = record_offset(record);
    int length =
        std::snprintf(line, sizeof line, "%2zu %6" PRIu32 " 0x%05" PRIX32,
                      number, offset, offset);
    if (show_text(record, title_length(record), title) > 0)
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
  close_text();
  if (entries < 0)
    return STATUS_FAILED;
  list_entries(static_cast<std::size_t>(entries));
  return STATUS_OK;
}

std::string count_of(std::size_t count, const char *one, const char *many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The entry that `which` names among the first `entries` of the index: a
// page number when it is all digits; otherwise the one title that is
// `which`, or else the one that begins with it. A `which` longer than a
// title can be, such as a whole title line, names the title that is its
// first TITLE_LENGTH bytes. Returns its number, or 0 after reporting that
// there is none or more than one.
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
  if (length > TITLE_LENGTH)
    length = TITLE_LENGTH;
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
    char shown[shown_size(TITLE_LENGTH) + 1];
    show_text(title, title_bytes, shown);
    matches += (found == 1 ? "" : ", ") + std::to_string(number) + " \"" +
               shown + "\"";
  }
  if (exact_count == 1)
    return exact;
  if (found == 1)
    return first;
  if (found == 0)
    report({as_name(index_name), ": no page's title begins with ",
            as_quoted(which)});
  else
    report({as_name(index_name), ": more than one title begins with ",
            as_quoted(which), ": ", matches.c_str()});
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

// Writes the rest of a page that runs past the loaded text: text_next_byte,
// then the bytes that follow it in the open text, up to its next form feed
// or 0x1A byte, or to its end. Returns 1, or 0 after reporting a failure.
int write_rest_of_page(const char *text_name) {
  using namespace pageidx;
  if (text_next_byte == FORM_FEED || text_next_byte == END_OF_TEXT)
    return 1;
  if (write_out(&text_next_byte, 1) == 0)
    return 0;
  unsigned char chunk[16384];
  for (;;) {
    long got = file_read(text_file, chunk, sizeof chunk);
    if (got < 0) {
      report_error(text_name, system_error());
      return 0;
    }
    if (got == 0)
      return 1;
    std::size_t end = static_cast<std::size_t>(got);
    const void *stop = std::memchr(chunk, FORM_FEED, end);
    if (stop != nullptr)
      end = static_cast<std::size_t>(static_cast<const unsigned char *>(stop) -
                                     chunk);
    stop = std::memchr(chunk, END_OF_TEXT, end);
    if (stop != nullptr)
      end = static_cast<std::size_t>(static_cast<const unsigned char *>(stop) -
                                     chunk);
    if (write_out(chunk, end) == 0)
      return 0;
    if (end < static_cast<std::size_t>(got))
      return 1;
  }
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

int write_found_page(const char *which, const char *index_name,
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

int show_page(const char *which, const char *index_name,
              const char *text_name) {
  using namespace pageidx;
  // A page written onto its own text would be read back and written again
  // until the disk is full; written onto the index, it would spoil it.
  for (const char *name : {text_name, index_name})
    if (standard_stream_of(name) == STANDARD_OUTPUT) {
      report({as_name(name), ": is the same file as standard output"});
      return STATUS_FAILED;
    }
  int status = write_found_page(which, index_name, text_name);
  close_text();
  return status;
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
    close_text();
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
  using namespace pageidx;
  start_program(argc, argv);
  switch (request_of(argc, argv)) {
  case request::help:
    print(
        "%s"
        "Lists the entries of an index written by pageidx: number, offset in\n"
        "decimal and in hex, and title. With TEXT, only when the index is\n"
        "what pageidx would write for TEXT now.\n"
        "--page writes page WHICH of TEXT to standard output, byte for byte:\n"
        "WHICH is a page number, or a title or its beginning.\n"
        "--tags writes a tags file for Vim and less, --etags one for Emacs,\n"
        "naming every page of each TEXT by its title and by its number.\n",
        usage);
    return finish(STATUS_OK);
  case request::version:
    print_version(PAGEIDX_VERSION);
    return finish(STATUS_OK);
  case request::run:
    break;
  }

  if (argc < 2)
    return finish(show_usage(STANDARD_ERROR, usage));
  // --tags and --etags count only first, and take pairs of INDEX and TEXT,
  // at least one.
  bool emacs = std::strcmp(argv[1], "--etags") == 0;
  if (emacs || std::strcmp(argv[1], "--tags") == 0) {
    if (argc < 4 || argc % 2 != 0)
      return finish(show_usage(STANDARD_ERROR, usage));
    return finish(write_tags(emacs, argc - 2, argv + 2));
  }
  // --page counts only first, and needs all three names after it.
  bool page = std::strcmp(argv[1], "--page") == 0;
  if (page && argc < 5)
    return finish(show_usage(STANDARD_ERROR, usage));
  if (check_extra_arguments(argc, argv, page ? 4 : 2, extra_rule::refuse) > 0)
    return finish(show_usage(STANDARD_ERROR, usage));
  // An empty WHICH would begin every title.
  if (page && argv[2][0] == '\0') {
    report({"--page: WHICH is empty"});
    return finish(show_usage(STANDARD_ERROR, usage));
  }

  if (page)
    return finish(show_page(argv[2], argv[3], argv[4]));
  return finish(list_index(argv[1], argc > 2 ? argv[2] : nullptr));
}
