// The cursor of the Windows console that standard output is, set through the
// console API: visibility, and its height as a share of the character cell.

#include "console/cursor.h"

#include <windows.h>

#include "platform/system.h"

namespace pageidx {

namespace {

// Bit 5 of the start line hides the cursor; bits 0 to 4 are the line itself.
constexpr unsigned HIDDEN_BIT = 0x20;
constexpr unsigned LINE_MASK = 0x1F;
// The scan lines of a character cell, numbered 0 (top) to 7 (bottom).
constexpr unsigned CELL_LINES = 8;

// What the interrupt service's hook needs, made ready before it is
// registered: it runs on a thread of its own while the main thread may be
// anywhere.
HANDLE console = nullptr;
CONSOLE_CURSOR_INFO shown = {};

// Ctrl-C, Ctrl-Break or the console closing: the run ends with the cursor
// shown.
void show_at_end() { SetConsoleCursorInfo(console, &shown); }

// The share of the cell, in percent, that the lines `first` to `last` fill:
// what the console takes as the cursor's height. One line is 13 percent.
DWORD cell_percent(unsigned first, unsigned last) {
  unsigned lines = last >= first ? last - first + 1 : 1;
  if (lines > CELL_LINES)
    lines = CELL_LINES;
  return (lines * 100 + CELL_LINES - 1) / CELL_LINES;
}

} // namespace

void set_cursor(unsigned start, unsigned end, unsigned flags) {
  // Redirected to a file or a pipe, standard output has no cursor.
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode;
  if (out == nullptr || out == INVALID_HANDLE_VALUE ||
      GetConsoleMode(out, &mode) == 0)
    return;

  unsigned first = (start | flags) & 0xFF;
  if ((first & HIDDEN_BIT) != 0) {
    CONSOLE_CURSOR_INFO hidden;
    if (GetConsoleCursorInfo(out, &hidden) == 0)
      hidden.dwSize = cell_percent(first & LINE_MASK, end & 0xFF);
    hidden.bVisible = FALSE;
    // The hook first, so that no moment passes with the cursor hidden and
    // nothing to show it again. Until the final shape is set, an interrupt
    // shows the cursor as it was.
    console = out;
    shown = hidden;
    shown.bVisible = TRUE;
    add_interrupt_hook(show_at_end);
    SetConsoleCursorInfo(out, &hidden);
    return;
  }

  CONSOLE_CURSOR_INFO visible;
  visible.dwSize = cell_percent(first & LINE_MASK, end & 0xFF);
  visible.bVisible = TRUE;
  SetConsoleCursorInfo(out, &visible);
  remove_interrupt_hook(show_at_end);
}

} // namespace pageidx
