// The text cursor on a PC under DOS: the BIOS video service, int 10h.

#include "console/cursor.h"

#include <cstdint>

#include "platform/system.h"

namespace pageidx {

namespace {

// Bit 5 of the start line hides the cursor.
constexpr unsigned HIDDEN_BIT = 0x20;
// The shape a run ends with (lines 7 to 7, as set_cursor(6, 7, 7) sets it),
// for a run broken off while the cursor is hidden.
constexpr std::uint16_t FINAL_SHAPE = 0x0707;

// int 10h function 01h: CH holds the start line and the hiding bit, CL the
// end line.
void set_shape(std::uint16_t shape) {
  std::uint16_t ax = 0x0100;
  asm volatile("int $0x10" : "+a"(ax) : "c"(shape) : "cc");
}

// The interrupt service's hook: the run ends with the shape it would have
// ended with.
void set_final_shape() { set_shape(FINAL_SHAPE); }

} // namespace

void set_cursor(unsigned start, unsigned end, unsigned flags) {
  unsigned high = (start | flags) & 0xFF;
  set_shape(static_cast<std::uint16_t>(high << 8 | (end & 0xFF)));
  // While the cursor is hidden, Ctrl-C or Ctrl-Break sets the shape the
  // run would have ended with.
  if ((high & HIDDEN_BIT) != 0)
    add_interrupt_hook(set_final_shape);
  else
    remove_interrupt_hook(set_final_shape);
}

} // namespace pageidx
