// The start-up work that wants C++ rather than assembly: giving DOS back the
// memory past the stack, and splitting the command tail into arguments.
// Called once by _start (start.S), before main.

#include <cstddef>
#include <cstdint>

// Laid down by dos.ld: the top of the stack, the end of everything the
// program needs in its segment; and the command tail in the PSP (a length
// byte, then the characters typed after the program's name, then CR).
extern "C" char __stack_top[];
extern "C" const unsigned char __command_tail[128];

namespace {

// The most arguments a command tail of 127 characters can hold, the
// program's name included, and the end mark.
constexpr int MAX_ARGUMENTS = 65;

constinit char argument_text[128] = {};
constinit char program_name[] = "PAGEIDX";
constinit char *arguments[MAX_ARGUMENTS + 1] = {};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

void shrink_memory_block() {
  // DOS gave the program one block from its PSP; the MZ header already asks
  // for no more than the program needs, but a loader may give more. AH=4Ah
  // resizes the block at ES (the PSP, the program's own segment).
  auto top = reinterpret_cast<std::uintptr_t>(__stack_top);
  std::uint16_t paragraphs = static_cast<std::uint16_t>((top + 15) >> 4);
  std::uint16_t ax = 0x4A00;
  asm volatile("int $0x21" : "+a"(ax), "+b"(paragraphs) : : "memory", "cc");
}

} // namespace

extern "C" {

constinit int dos_argc = 0;
constinit char **dos_argv = nullptr;

void dos_setup() {
  shrink_memory_block();

  // The names are used exactly as typed: only blanks separate them.
  std::size_t length = __command_tail[0];
  if (length > sizeof argument_text - 1)
    length = sizeof argument_text - 1;
  int count = 0;
  arguments[count++] = program_name;
  bool in_argument = false;
  for (std::size_t i = 0; i < length; ++i) {
    char c = static_cast<char>(__command_tail[1 + i]);
    if (c == '\r')
      break;
    if (is_blank(c)) {
      in_argument = false;
      continue;
    }
    argument_text[i] = c;
    if (!in_argument && count < MAX_ARGUMENTS)
      arguments[count++] = &argument_text[i];
    in_argument = true;
  }
  // Every byte not copied stays zero, so each argument ends where a blank
  // was.
  arguments[count] = nullptr;
  dos_argc = count;
  dos_argv = arguments;
}

} // extern "C"
