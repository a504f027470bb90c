#include "indexer/index_file.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/index_reader.h"
#include "core/index_build.h"
#include "core/page_scanner.h"
#include "core/page_stream.h"
#include "core/text_loader.h"
#include "core/text_memory.h"
#include "platform/system.h"

namespace pageidx {

namespace {

// What the index's handle leads to, from create_index to write_index.
handle_kind index_kind = handle_kind::other;

// Reads until `count` bytes are in or the file ends. Returns the count read,
// or -1.
long read_up_to(int handle, unsigned char *into, std::size_t count) {
  std::size_t got = 0;
  while (got < count) {
    long part = file_read(handle, into + got, count - got);
    if (part < 0)
      return -1;
    if (part == 0)
      break;
    got += static_cast<std::size_t>(part);
  }
  return static_cast<long>(got);
}

// The record buffer is free until the index is written: an existing index
// is judged in pieces that fill it, each with the record before it, against
// which its first one's offset must rise, and, unless the file ends with
// it, an end record after it.
std::size_t piece_records() { return record_buffer_size() / RECORD_SIZE - 2; }

} // namespace

std::size_t judged_piece_records() { return piece_records(); }

int holds_page_index(int handle) {
  unsigned char *window = record_buffer();
  const std::size_t piece_size = piece_records() * RECORD_SIZE;
  std::size_t kept = 0;    // bytes before the piece: 0, or the record before
  std::size_t carried = 0; // bytes of the piece read before it: 0 or 1
  for (bool first = true;; first = false) {
    unsigned char *piece = window + kept;
    // A byte past the piece, read into the room for the end record, says
    // whether the file goes on.
    long read = read_up_to(handle, piece + carried, piece_size + 1 - carried);
    if (read < 0)
      return -1;
    std::size_t got = carried + static_cast<std::size_t>(read);
    if (first && got == 0)
      return 1;
    bool goes_on = got > piece_size;
    unsigned char next = goes_on ? piece[piece_size] : 0;
    std::size_t size = kept + (goes_on ? piece_size : got);
    if (goes_on) {
      // Not the end of the file: an end record closes the piece for the
      // check, which then judges every record in it as an entry.
      encode_end_record(0, window + size);
      size += RECORD_SIZE;
    }
    // The check sets no limit on the entries or their offsets: a piece is
    // judged by what an index of any length must have.
    bool sound = check_index(window, size).fault == index_fault::none;
    if (!sound || !goes_on)
      return sound ? 1 : 0;
    std::memcpy(window, piece + piece_size - RECORD_SIZE, RECORD_SIZE);
    kept = RECORD_SIZE;
    window[kept] = next;
    carried = 1;
  }
}

index_opening create_index(const char *name, void (*waiting)(const char *name),
                           const char *text_name) {
  index_opening opening;
  file_handle = index_open(name, waiting);
  if (file_handle == NO_HANDLE) {
    // A text that may not be written is still better named as the text.
    opening.refusal = text_name != nullptr && same_file(text_name, name)
                          ? index_refusal::same_as_text
                          : index_refusal::failed;
    return opening;
  }
  // Decided on the handle the run will write, before anything is written,
  // and again once the file is held: the file held may be another one.
  for (bool held = false;; held = true) {
    opening.stream = standard_stream_at(file_handle);
    index_kind = kind_of(file_handle);
    if (opening.stream >= 0)
      opening.refusal = index_refusal::standard_stream;
    else if (index_kind == handle_kind::terminal)
      opening.refusal = index_refusal::terminal;
    else if (index_kind == handle_kind::file && text_name != nullptr &&
             same_file(text_name, name))
      opening.refusal = index_refusal::same_as_text;
    if (opening.refusal != index_refusal::none || held ||
        index_kind != handle_kind::file)
      break;
    file_handle = file_hold(file_handle, name, waiting);
    if (file_handle == NO_HANDLE) {
      opening.refusal = index_refusal::failed;
      return opening;
    }
  }
  if (opening.refusal == index_refusal::none &&
      index_kind == handle_kind::file) {
    int judged = holds_page_index(file_handle);
    if (judged < 0)
      opening.refusal = index_refusal::failed;
    else if (judged == 0)
      opening.refusal = index_refusal::not_an_index;
  }
  if (opening.refusal == index_refusal::none &&
      index_kind == handle_kind::file) {
    // From the moment it is emptied, a run ended from outside removes it:
    // the old index is gone by then.
    if (file_empty(file_handle, name) == 0) {
      // Not emptied: the old index is left as it is.
      file_close(file_handle);
      file_handle = NO_HANDLE;
      opening.refusal = index_refusal::failed;
      return opening;
    }
  }
  if (opening.refusal != index_refusal::none) {
    file_close(file_handle);
    file_handle = NO_HANDLE;
  }
  return opening;
}

namespace {

// Whether the file open as `handle` holds, from its start, the `size` bytes
// at `expected` and nothing after them. Returns 1, 0, or -1 when a read
// fails.
int reads_back_as(int handle, const unsigned char *expected, std::size_t size) {
  if (file_rewind(handle) == 0)
    return -1;
  unsigned char piece[512];
  for (std::size_t at = 0;; at += sizeof piece) {
    std::size_t want = size - at < sizeof piece ? size - at + 1 : sizeof piece;
    long got = read_up_to(handle, piece, want);
    if (got < 0)
      return -1;
    std::size_t count = static_cast<std::size_t>(got);
    if (at + count > size)
      return 0;
    if (std::memcmp(piece, expected + at, count) != 0)
      return 0;
    if (count < want)
      return at + count == size ? 1 : 0;
  }
}

} // namespace

index_written write_index(const char *index_name) {
  unsigned char index[INDEX_CAPACITY];
  std::size_t size = build_index(text_length, index);

  // The whole index goes out in one write, and a regular file is read back
  // through the same handle before it counts as written: a file system
  // that does not share the lock between two paths to one file lets another
  // run write it at the same time.
  index_written result = index_written::whole;
  if (file_write(file_handle, index, size) == 0) {
    result = index_written::failed;
  } else if (index_kind == handle_kind::file) {
    int same = file_commit(file_handle) == 0
                   ? -1
                   : reads_back_as(file_handle, index, size);
    if (same < 0)
      result = index_written::failed;
    else if (same == 0)
      result = index_written::changed;
  }
  if (result == index_written::failed && index_kind == handle_kind::file) {
    file_discard(file_handle, index_name);
  } else if (file_close(file_handle) == 0 && result == index_written::whole) {
    // A full disk may show only at the close. The file was read back whole
    // but is no longer held: another run may hold it by now, so it is left.
    result = index_written::failed;
  }
  file_handle = NO_HANDLE;
  return result;
}

namespace {

// A running digest of the bytes of a whole index: the index is read back
// against it, and against its length, since it is not kept. Each step mixes
// eight bytes into one of four lanes, an xor and a multiplication by an odd
// constant, both of them one to one: a single changed word always changes
// its lane. The lanes take the words in turn, so that four steps run at
// once. Both sides add the index a bufferful at a time, the last piece
// shorter, so the same bytes give the same digest.
struct digest {
  static constexpr std::size_t LANES = 4;
  std::uint64_t lanes[LANES] = {0xcbf29ce484222325u, 0xcbf29ce484222325u,
                                0xcbf29ce484222325u, 0xcbf29ce484222325u};
  std::uint64_t length = 0;
  void add(const unsigned char *bytes, std::size_t count) {
    const std::uint64_t prime = 0x100000001b3u;
    std::size_t i = 0;
    for (; i + LANES * 8 <= count; i += LANES * 8)
      for (std::size_t lane = 0; lane < LANES; ++lane) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i + lane * 8, sizeof word);
        lanes[lane] = (lanes[lane] ^ word) * prime;
      }
    for (; i + 8 <= count; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, sizeof word);
      lanes[0] = (lanes[0] ^ word) * prime;
    }
    for (; i < count; ++i)
      lanes[0] = (lanes[0] ^ bytes[i]) * prime;
    length += count;
  }
  bool operator==(const digest &other) const {
    for (std::size_t lane = 0; lane < LANES; ++lane)
      if (lanes[lane] != other.lanes[lane])
        return false;
    return length == other.length;
  }
};

// Writes `count` bytes of the index, adding them to `written`. Returns 1,
// or 0.
int write_counted(const unsigned char *bytes, std::size_t count,
                  digest &written) {
  written.add(bytes, count);
  return file_write(file_handle, bytes, count);
}

// Whether the file open as `handle` reads back, from its start, as the
// bytes that `written` was made of: the same length and digest. Returns 1,
// 0, or -1 when a read fails.
int reads_back_to(int handle, const digest &written) {
  if (file_rewind(handle) == 0)
    return -1;
  // The records are all out: their buffer takes what is read back.
  unsigned char *piece = record_buffer();
  const std::size_t piece_size = record_buffer_size();
  digest read;
  for (;;) {
    long got = read_up_to(handle, piece, piece_size);
    if (got < 0)
      return -1;
    read.add(piece, static_cast<std::size_t>(got));
    if (read.length > written.length)
      return 0;
    if (static_cast<std::size_t>(got) < piece_size)
      return read == written;
  }
}

} // namespace

index_written write_whole_index(const char *index_name) {
  // The records go out as they are found, a bufferful at a time: the index
  // of any text is written in the same memory, and read back against the
  // digest of what was written.
  unsigned char *records = record_buffer();
  const std::size_t room = record_buffer_size() / RECORD_SIZE;
  std::size_t filled = 0; // the records in the buffer
  digest written;
  index_written result = index_written::whole;
  long found;
  end_title_entry = 0;
  while ((found = next_stream_records(records + filled * RECORD_SIZE,
                                      room - filled)) > 0) {
    auto count = static_cast<std::size_t>(found);
    for (std::size_t i = 0; end_title_entry == 0 && i < count; ++i)
      if (is_end_record(records + (filled + i) * RECORD_SIZE))
        end_title_entry =
            stream_entries - static_cast<std::uint32_t>(count - i - 1);
    filled += count;
    if (filled == room) {
      if (write_counted(records, filled * RECORD_SIZE, written) == 0) {
        result = index_written::failed;
        break;
      }
      filled = 0;
    }
  }
  if (found < 0) {
    result = index_written::text_unread;
  } else if (result == index_written::whole) {
    encode_end_record(text_offset, records + filled * RECORD_SIZE);
    if (write_counted(records, (filled + 1) * RECORD_SIZE, written) == 0)
      result = index_written::failed;
  }
  if (result == index_written::whole && index_kind == handle_kind::file) {
    int same = file_commit(file_handle) == 0
                   ? -1
                   : reads_back_to(file_handle, written);
    if (same < 0)
      result = index_written::failed;
    else if (same == 0)
      result = index_written::changed;
  }
  bool incomplete =
      result == index_written::failed || result == index_written::text_unread;
  if (incomplete && index_kind == handle_kind::file) {
    file_discard(file_handle, index_name);
  } else if (file_close(file_handle) == 0 && result == index_written::whole) {
    result = index_written::failed;
  }
  file_handle = NO_HANDLE;
  return result;
}

} // namespace pageidx
