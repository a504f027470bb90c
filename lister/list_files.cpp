#include "lister/list_files.h"

#include <cstdint>
#include <initializer_list>

#include "common/diagnostics.h"
#include "core/index_build.h"
#include "core/text_loader.h"
#include "platform/system.h"

namespace pageidx {

unsigned char index_bytes[READ_LIMIT];
std::size_t index_size = 0;

namespace {

// Reads the index `name` into index_bytes, up to READ_LIMIT bytes, and
// index_size. Returns 1, or 0 after reporting why it cannot be read.
int read_index(const char *name) {
  int handle = file_open(name);
  if (handle == NO_HANDLE) {
    report_error(name, system_error());
    return 0;
  }
  // An index is stored; a terminal gives only what is typed at it, and
  // reading one would wait for the keyboard (on DOS for ever: its console
  // gives no end of file).
  if (kind_of(handle) == handle_kind::terminal) {
    file_close(handle);
    report({as_name(name), ": is a terminal"});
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
piece quoted_title(const unsigned char *title) {
  return as_quoted(title, title_length(title));
}

// What is wrong with the index `index_name`, which check found.
void report_fault(const index_check &check, const char *index_name) {
  piece number = check.record;
  piece name = as_name(index_name);
  switch (check.fault) {
  case index_fault::none:
    break;
  case index_fault::cut_short: {
    piece bytes = check.record_bytes;
    piece record_size = RECORD_SIZE;
    piece size = index_size;
    report({name, ": record ", number, ": only ", bytes, " of ", record_size,
            " bytes; the size, ", size, " bytes, is not a multiple of ",
            record_size});
    break;
  }
  case index_fault::no_end_record:
    if (check.record == 1)
      report({name, ": the file is empty: no \"", END_TITLE, "\" record"});
    else
      report({name, ": the file ends after record ", check.record - 1,
              " with no \"", END_TITLE, "\" record"});
    break;
  case index_fault::title_not_ended:
    report({name, ": record ", number, ": byte ", TITLE_LENGTH,
            " of the title is not zero"});
    break;
  case index_fault::padding_not_zero:
    report({name, ": record ", number,
            ": the title is not zero-filled after its end"});
    break;
  case index_fault::too_many_entries:
    report({name, ": record ", number, ": more than ", MAX_ENTRIES,
            " entries before the \"", END_TITLE, "\" record"});
    break;
  case index_fault::offset_out_of_range:
    report({name, ": record ", number, ": offset ", check.offset,
            " is not within the ", TEXT_CAPACITY,
            " bytes of text an index covers"});
    break;
  case index_fault::offset_not_rising:
    report({name, ": record ", number, ": offset ", check.offset,
            " is not above record ", check.record - 1, "'s, ",
            check.previous_offset});
    break;
  case index_fault::bytes_after_end:
    report({name, ": record ", number, ": bytes follow the \"", END_TITLE,
            "\" record"});
    break;
  }
}

// Warns that records follow the end record of the sound index `index_name`:
// a page's own title reads "/end/", and readers stop there.
void warn_records_after(const index_check &check, const char *index_name) {
  warn(
      {as_name(index_name), ": record ", check.record, " is a page titled \"",
       END_TITLE, "\", where readers stop; ", check.records_after,
       check.records_after == 1 ? " record follows it" : " records follow it"});
}

// How the index `index_name` differs from what pageidx would write for
// `text_name` now.
void report_change(const index_comparison &change, const char *index_name,
                   const char *text_name) {
  piece number = change.record;
  piece offset = change.offset;
  piece fresh_offset = change.fresh_offset;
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
    piece pages = change.pages;
    piece fresh_pages = change.fresh_pages;
    piece unseen = change.unseen;
    piece fresh_unseen = change.fresh_unseen;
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
  }
}

// Opens the text `text_name` into `text`, loads it as pageidx does and
// builds its index in memory. Returns 1 when that index is byte for byte the
// one read, or 0 after reporting the first record where they part, or why
// the text cannot be read. The text stays loaded, and `text` open where the
// loading stopped.
int index_is_current(const char *index_name, const char *text_name, int &text) {
  if (setup_text_buffer() == 0) {
    report_error("memory for the text", system_error());
    return 0;
  }
  text = file_open(text_name);
  if (text == NO_HANDLE || load_text_from(text) == 0) {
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

} // namespace

long open_index(const char *index_name, const char *text_name, int *text) {
  // Every command writes to standard output: onto the text or the index, it
  // would spoil the file it reads, and a page written onto its own text
  // would be read back and written again.
  for (const char *name : {index_name, text_name})
    if (name != nullptr && standard_stream_of(name) == STANDARD_OUTPUT) {
      report({as_name(name), ": is the same file as standard output"});
      return -1;
    }
  if (read_index(index_name) == 0)
    return -1;
  index_check check = check_index(index_bytes, index_size);
  if (check.fault != index_fault::none) {
    report_fault(check, index_name);
    return -1;
  }
  if (text_name != nullptr) {
    int opened = NO_HANDLE;
    int current = index_is_current(index_name, text_name, opened);
    if (text != nullptr)
      *text = opened;
    else if (opened != NO_HANDLE)
      file_close(opened);
    if (current == 0)
      return -1;
  }
  if (check.records_after > 0)
    warn_records_after(check, index_name);
  return static_cast<long>(check.record - 1);
}

int write_out(const unsigned char *bytes, std::size_t count) {
  if (write_raw(STANDARD_OUTPUT, bytes, count) == 1)
    return 1;
  keep_output_failure(system_error());
  return 0;
}

} // namespace pageidx
