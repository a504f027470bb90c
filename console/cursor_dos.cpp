// The text cursor on a PC under DOS: the BIOS video service, int 10h.

#include "console/cursor.h"

#include <cstdint>

#include "platform/dos/real_mode.h"

extern "C" {
void dos_cursor_break_entry();
void dos_cursor_on_break();
// The int 23h handler that was in place when the cursor was hidden, for the
// break handler to go on to.
constinit volatile pageidx::real_mode::far_address dos_previous_break = {};
}

namespace pageidx {

namespace {

// Bit 5 of the start line hides the cursor.
constexpr unsigned HIDDEN_BIT = 0x20;
// The shape a run ends with (lines 7 to 7, as set_cursor(6, 7, 7) sets it),
// for a run broken off while the cursor is hidden.
constexpr std::uint16_t FINAL_SHAPE = 0x0707;

constinit bool break_handler_installed = false;

// int 10h function 01h: CH holds the start line and the hiding bit, CL the
// end line.
void set_shape(std::uint16_t shape) {
  std::uint16_t ax = 0x0100;
  asm volatile("int $0x10" : "+a"(ax) : "c"(shape) : "cc");
}

void install_break_handler() {
  real_mode::far_address previous = real_mode::get_vector(0x23);
  dos_previous_break.offset = previous.offset;
  dos_previous_break.segment = previous.segment;
  real_mode::set_vector(0x23, real_mode::address_of(dos_cursor_break_entry));
  break_handler_installed = true;
}

void restore_break_handler() {
  real_mode::set_vector(
      0x23, {dos_previous_break.offset, dos_previous_break.segment});
  break_handler_installed = false;
}

} // namespace

void set_cursor(unsigned start, unsigned end, unsigned flags) {
  unsigned high = (start | flags) & 0xFF;
  set_shape(static_cast<std::uint16_t>(high << 8 | (end & 0xFF)));
  // While the cursor is hidden, Ctrl-C or Ctrl-Break first sets the shape
  // the run would have ended with, then goes on to the handler before.
  bool hidden = (high & HIDDEN_BIT) != 0;
  if (hidden && !break_handler_installed)
    install_break_handler();
  else if (!hidden && break_handler_installed)
    restore_break_handler();
}

} // namespace pageidx

extern "C" void dos_cursor_on_break() {
  pageidx::set_shape(pageidx::FINAL_SHAPE);
}

// Entered from DOS as int 23h with the registers of the interrupted call:
// they are kept for the handler that follows, which is jumped to, as DOS
// would have called it.
asm(R"(
        .text
        .globl dos_cursor_break_entry
dos_cursor_break_entry:
        pushal
        pushw   %ds
        pushw   %es
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movzwl  %sp, %esp
        cld
        calll   dos_cursor_on_break
        popw    %es
        popw    %ds
        popal
        ljmpw   *%cs:dos_previous_break
)");
