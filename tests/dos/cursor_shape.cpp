// CURSOR.EXE: the cursor shape, as the tests read it between two programs.
//
//   CURSOR            prints the shape, CH then CL in hex ("0707"), from
//                     int 10h function 03h and then from the BIOS data
//                     area at 0040:0060, where the BIOS keeps it:
//                     "0707 0707"
//   CURSOR SET hhhh   sets the shape through int 10h function 01h
//
// Exit status 0, or 2 for an argument it does not take.

#include <cstdint>
#include <cstring>

#include "platform/system.h"

namespace {

std::uint16_t shape_from_bios() {
  std::uint16_t ax = 0x0300;
  std::uint16_t bx = 0; // page 0
  std::uint16_t cx;
  std::uint16_t dx;
  asm volatile("int $0x10" : "+a"(ax), "+b"(bx), "=c"(cx), "=d"(dx) : : "cc");
  return cx;
}

std::uint16_t shape_from_data_area() {
  // The word at 0040:0060: the end line in its low byte, the start line in
  // its high byte.
  std::uint16_t shape;
  std::uint16_t segment = 0x40;
  asm volatile("pushw %%es\n\t"
               "movw %[segment], %%es\n\t"
               "movw %%es:0x60, %[shape]\n\t"
               "popw %%es"
               : [shape] "=r"(shape)
               : [segment] "r"(segment));
  return shape;
}

void set_shape(std::uint16_t shape) {
  std::uint16_t ax = 0x0100;
  asm volatile("int $0x10" : "+a"(ax) : "c"(shape) : "cc");
}

void put_hex(char *out, std::uint16_t value) {
  constexpr char digits[] = "0123456789ABCDEF";
  for (int i = 0; i < 4; ++i)
    out[i] = digits[(value >> (12 - 4 * i)) & 15];
}

bool parse_hex(const char *text, std::uint16_t &value) {
  value = 0;
  int count = 0;
  for (; *text != '\0'; ++text, ++count) {
    char c = *text;
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else
      return false;
    value = static_cast<std::uint16_t>(value << 4 | digit);
  }
  return count == 4;
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 1) {
    char line[] = "0000 0000\n";
    put_hex(line, shape_from_bios());
    put_hex(line + 5, shape_from_data_area());
    pageidx::write_message(pageidx::STANDARD_OUTPUT, line, sizeof line - 1);
    return 0;
  }
  std::uint16_t shape;
  if (argc == 3 &&
      (std::strcmp(argv[1], "SET") == 0 || std::strcmp(argv[1], "set") == 0) &&
      parse_hex(argv[2], shape)) {
    set_shape(shape);
    return 0;
  }
  constexpr char usage[] = "usage: CURSOR [SET hhhh]\n";
  pageidx::write_message(pageidx::STANDARD_ERROR, usage, sizeof usage - 1);
  return 2;
}
