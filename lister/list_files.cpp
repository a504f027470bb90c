#include "lister/list_files.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "common/diagnostics.h"
#include "core/index_build.h"
#include "core/page_scanner.h"
#include "core/page_stream.h"
#include "core/text_loader.h"
#include "core/text_memory.h"
#include "platform/system.h"

namespace pageidx {

unsigned char index_bytes[READ_LIMIT];
std::size_t index_size = 0;
bool index_read_whole = false;

namespace {

// The index being read: its name, its handle while it is open, and the
// piece in index_bytes, the records from number piece_first on.
const char *index_name_read = nullptr;
int index_handle = NO_HANDLE;
std::size_t piece_first = 1;
std::size_t piece_records = 0;
// Whether the whole file is the piece.
bool one_piece = false;

void close_index() {
  if (index_handle != NO_HANDLE)
    file_close(index_handle);
  index_handle = NO_HANDLE;
}

// Reads the next piece of the open index into index_bytes, until it is full
// or the file ends. Returns the bytes read, or -1 (system_error() gives the
// reason).
long read_piece() {
  std::size_t filled = 0;
  long got = 1;
  while (filled < sizeof index_bytes &&
         (got = file_read(index_handle, index_bytes + filled,
                          sizeof index_bytes - filled)) > 0)
    filled += static_cast<std::size_t>(got);
  return got < 0 ? -1 : static_cast<long>(filled);
}

// Reads the index `name` piece by piece, checking each record, into
// index_size and the verdict in `check`. The first piece stays in
// index_bytes. Returns 1, or 0 after reporting why it cannot be read.
int read_index(const char *name, index_checker &checker) {
  index_name_read = name;
  close_index();
  index_handle = file_open(name);
  if (index_handle == NO_HANDLE) {
    report_error(name, system_error());
    return 0;
  }
  // An index is stored; a terminal gives only what is typed at it, and
  // reading one would wait for the keyboard (on DOS for ever: its console
  // gives no end of file).
  if (kind_of(index_handle) == handle_kind::terminal) {
    close_index();
    report({as_name(name), ": is a terminal"});
    return 0;
  }
  start_check(checker);
  index_size = 0;
  piece_first = 1;
  piece_records = 0;
  for (bool first = true;; first = false) {
    long got = read_piece();
    if (got < 0) {
      report_error(name, system_error());
      close_index();
      return 0;
    }
    auto bytes = static_cast<std::size_t>(got);
    index_size += bytes;
    if (first) {
      piece_records = bytes / RECORD_SIZE;
      one_piece = bytes < sizeof index_bytes;
    }
    int going = 1;
    for (std::size_t at = 0; going == 1 && at + RECORD_SIZE <= bytes;
         at += RECORD_SIZE)
      going = check_record(checker, index_bytes + at);
    // A fault is a fault whatever follows it; the end of the file ends the
    // reading too.
    if (going == 0 || bytes < sizeof index_bytes)
      break;
  }
  if (!one_piece) {
    // The first piece again, for the records to be taken from the start.
    close_index();
    piece_first = 1;
    piece_records = 0;
  }
  return 1;
}

} // namespace

const unsigned char *index_record(std::size_t number) {
  if (one_piece)
    return record_at(index_bytes, number);
  if (number < piece_first || piece_records == 0 || index_handle == NO_HANDLE) {
    if (number < piece_first || index_handle == NO_HANDLE) {
      close_index();
      index_handle = file_open(index_name_read);
      if (index_handle == NO_HANDLE) {
        report_error(index_name_read, system_error());
        return nullptr;
      }
      piece_first = 1;
      piece_records = 0;
    }
  }
  while (number >= piece_first + piece_records) {
    piece_first += piece_records;
    long got = read_piece();
    if (got < 0) {
      report_error(index_name_read, system_error());
      return nullptr;
    }
    piece_records = static_cast<std::size_t>(got) / RECORD_SIZE;
    if (piece_records == 0) {
      report({as_name(index_name_read),
              ": the file changed while it was read: it ends before record ",
              number});
      return nullptr;
    }
  }
  return record_at(index_bytes, number - piece_first + 1);
}

namespace {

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
  case index_fault::offset_out_of_range:
    report({name, ": record ", number,
            ": offset 0, where no page can start: a page starts after its "
            "form feed"});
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
                   const char *text_name, bool whole) {
  piece number = change.record;
  piece offset = change.offset;
  piece fresh_offset = change.fresh_offset;
  piece index = as_name(index_name);
  piece text = as_name(text_name);
  const char *again =
      whole ? "; run pageidx --whole again" : "; run pageidx again";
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

// The index pageidx writes for a text now, record by record: by default,
// from the loaded text into `fresh`, or whole, from the stream.
struct fresh_index {
  bool whole = false;
  unsigned char records[INDEX_CAPACITY];
  std::size_t records_count = 0;
  // Whole: the record the stream gave last, its number, and whether it was
  // the end record.
  unsigned char record[RECORD_SIZE];
  std::size_t number = 0;
  bool ended = false;
  // The entries the stream has given, and the first of them titled "/end/".
  std::size_t entries = 0;
  std::size_t end_title = 0;
};

// Record `number` of the fresh index, numbers rising by one from 1; its
// `last` is whether it is the end record. Null after reporting that the
// text cannot be read.
const unsigned char *fresh_record(fresh_index &fresh, std::size_t number,
                                  bool &last, const char *text_name) {
  if (!fresh.whole) {
    last = number == fresh.records_count;
    return record_at(fresh.records, number);
  }
  if (fresh.number < number) {
    int found = next_stream_entry();
    if (found < 0) {
      report_error(text_name, system_error());
      return nullptr;
    }
    fresh.number = number;
    if (found == 1) {
      encode_record(title_field, text_offset, fresh.record);
      ++fresh.entries;
      if (fresh.end_title == 0 && is_end_record(fresh.record))
        fresh.end_title = fresh.entries;
    } else {
      encode_end_record(text_offset, fresh.record);
      fresh.ended = true;
    }
  }
  last = fresh.ended;
  return fresh.record;
}

// Compares the checked index, `records` records whose first end record is
// number `seen_end`, with `fresh` up to the first record where they part.
// Returns 1 with what was found in `found`, or 0 after reporting a failure
// to read either file.
int compare_with(fresh_index &fresh, std::size_t records, std::size_t seen_end,
                 const char *text_name, index_comparison &found) {
  found = index_comparison{};
  for (std::size_t number = 1;; ++number) {
    const unsigned char *record = index_record(number);
    if (record == nullptr)
      return 0;
    unsigned char held[RECORD_SIZE];
    std::memcpy(held, record, RECORD_SIZE);
    bool fresh_last = false;
    const unsigned char *other =
        fresh_record(fresh, number, fresh_last, text_name);
    if (other == nullptr)
      return 0;
    bool last = number == records;
    found.change = change_between(held, last, other, fresh_last);
    if (found.change == index_change::none && !last)
      continue;
    keep_parting(found, number, held, other);
    break;
  }
  // The pages of each as readers see them, up to the first end record.
  found.pages = seen_end - 1;
  found.unseen = records - seen_end;
  std::size_t fresh_entries, fresh_end_title;
  if (fresh.whole) {
    bool last = fresh.ended;
    while (!last)
      if (fresh_record(fresh, fresh.number + 1, last, text_name) == nullptr)
        return 0;
    fresh_entries = fresh.entries;
    fresh_end_title = fresh.end_title;
  } else {
    fresh_entries = fresh.records_count - 1;
    fresh_end_title = end_title_entry;
  }
  found.fresh_pages =
      fresh_end_title != 0 ? fresh_end_title - 1 : fresh_entries;
  found.fresh_unseen = fresh_entries - found.fresh_pages;
  return 1;
}

// Loads the text `text_name` as pageidx does, and tells whether the index
// is what pageidx would write for it now: by default, from the loaded text;
// or with --whole, the text read on through the stream, when the index is
// a whole one or is not the default index. Returns 1 when it is, or 0 after
// reporting the first record where it parts from the likelier of the two
// (the whole index for an index only --whole writes; else the one that
// agrees the longer, the default one when they agree as long), or why the
// text cannot be read. The text stays loaded, and `text` open where the
// loading stopped, unless it was read on (index_read_whole).
int index_is_current(const char *index_name, const char *text_name,
                     const index_check &check, bool whole_run, int &text) {
  if (setup_text_buffer() == 0) {
    report_error("memory for the text", system_error());
    return 0;
  }
  text = file_open(text_name);
  if (text == NO_HANDLE || load_text_from(text) == 0) {
    report_error(text_name, system_error());
    return 0;
  }
  std::size_t records = check.record + check.records_after;
  fresh_index fresh;
  index_comparison by_default;
  if (!whole_run) {
    std::size_t size = build_index(text_length, fresh.records);
    // The usual case, an index held whole that is the very bytes pageidx
    // writes now.
    if (one_piece && size == index_size &&
        std::memcmp(index_bytes, fresh.records, size) == 0)
      return 1;
    fresh.records_count = size / RECORD_SIZE;
    if (compare_with(fresh, records, check.record, text_name, by_default) == 0)
      return 0;
    if (by_default.change == index_change::none)
      return 1;
  }
  fresh = fresh_index{};
  fresh.whole = true;
  index_read_whole = true;
  start_loaded_stream(text);
  index_comparison whole;
  if (compare_with(fresh, records, check.record, text_name, whole) == 0)
    return 0;
  if (whole.change == index_change::none)
    return 1;
  bool by_whole = whole_run || whole.record > by_default.record;
  report_change(by_whole ? whole : by_default, index_name, text_name, by_whole);
  return 0;
}

} // namespace

long open_index(const char *index_name, const char *text_name, int *text) {
  index_read_whole = false;
  // Every command writes to standard output: onto the text or the index, it
  // would spoil the file it reads, and a page written onto its own text
  // would be read back and written again.
  for (const char *name : {index_name, text_name})
    if (name != nullptr && standard_stream_of(name) == STANDARD_OUTPUT) {
      report({as_name(name), ": is the same file as standard output"});
      return -1;
    }
  index_checker checker;
  if (read_index(index_name, checker) == 0)
    return -1;
  index_check check = finish_check(checker, index_size);
  if (check.fault != index_fault::none) {
    report_fault(check, index_name);
    return -1;
  }
  if (text_name != nullptr) {
    int opened = NO_HANDLE;
    int current = index_is_current(index_name, text_name, check,
                                   checker.whole_run, opened);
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

namespace {

// Writes the page at `offset` of the text open from its start in `text`.
int write_from(int text, const char *text_name, std::uint32_t offset) {
  // The text a piece of the text memory at a time: up to the page, then the
  // page up to its end.
  std::uint64_t piece_start = 0;
  // The index is done with: its buffer carries the page.
  unsigned char *chunk = index_bytes;
  const std::size_t chunk_size = sizeof index_bytes;
  for (;;) {
    std::size_t size = text_read_size();
    if (size > text_memory_size())
      size = text_memory_size();
    long got = text_read(text, 0, size);
    if (got < 0) {
      report_error(text_name, system_error());
      return 0;
    }
    auto length = static_cast<std::uint32_t>(got);
    if (length == 0) {
      if (piece_start >= offset)
        return 1;
      report({as_name(text_name), ": the text ends before offset ", offset,
              ", where the page starts: it was not the same when read again"});
      return 0;
    }
    std::uint64_t piece_end = piece_start + length;
    if (piece_end > offset) {
      auto from = static_cast<std::uint32_t>(
          offset > piece_start ? offset - piece_start : 0);
      std::uint32_t end = text_find(from, length, FORM_FEED);
      end = text_find(from, end, END_OF_TEXT);
      for (std::uint32_t at = from; at < end;) {
        std::size_t count = end - at < chunk_size ? end - at : chunk_size;
        text_copy(at, count, chunk);
        if (write_out(chunk, count) == 0)
          return 0;
        at += static_cast<std::uint32_t>(count);
      }
      if (end < length)
        return 1;
    }
    piece_start = piece_end;
  }
}

} // namespace

int write_page_again(const char *text_name, std::uint32_t offset) {
  int text = file_open(text_name);
  if (text == NO_HANDLE) {
    report_error(text_name, system_error());
    return 0;
  }
  int written = write_from(text, text_name, offset);
  file_close(text);
  return written;
}

int write_out(const unsigned char *bytes, std::size_t count) {
  if (write_raw(STANDARD_OUTPUT, bytes, count) == 1)
    return 1;
  keep_output_failure(system_error());
  return 0;
}

} // namespace pageidx
