// RUNCASE.EXE: runs one program with its standard output and standard
// error in files, which COMMAND.COM cannot do for standard error, and ends
// with the program's exit status, so that a batch file sees it as
// ERRORLEVEL.
//
//   RUNCASE [/W | /M] [/Khhhh] [/A] [/R] [/F] [/P] OUT ERR PROGRAM
//           [ARGUMENTS]
//
// OUT and ERR are created (truncated) and become handles 1 and 2 of
// PROGRAM, run by int 21h function 4B00h with ARGUMENTS exactly as they
// stand in this command line. Handle 0 stays the console. With /A, OUT is
// an existing file that the output is added to, as COMMAND.COM's ">>" does.
//
// /W and /M press Ctrl-C during the run, as a DOS with BREAK ON finds it
// at the next call: /W on the program's first write to a file of its own
// (a handle above the five standard ones), /M on its first write to
// standard output. The program's int 23h handler is called just as DOS
// calls it, with the registers of that call, on its stack; if the handler
// returns, the call goes on.
//
// /R refuses to open a file with the read-only attribute for writing, or to
// create a file over it, with error 5 (access denied), as DOS does and
// DOSBox does not: on a FAT image DOSBox keeps the attribute but opens and
// truncates such a file all the same.
//
// /F fills the program's handle table as it starts: at its first call of
// function 4Ah (resizing its memory, the first thing a program does), the
// hook duplicates handle 0 in the program's name until DOS gives no more,
// so that every later open of the program fails as DOS fails it. (Filling
// the table before EXEC would leave EXEC itself no handle to load with.)
//
// /P makes the program's first write of bytes (not the write of none that
// cuts a file off) to a file of its own meet a printer
// out of paper, as DOS meets it on a character device: int 24h is called
// with that critical error (code 9 in DI, AH 81h: a device's, on a write),
// and when the handler answers 3, "fail", the write fails with error 83
// (fail on int 24h), as DOS fails it.
//
// /Khhhh leaves the program only hhhh (hex) paragraphs of free memory: the
// rest is taken from DOS before the program starts and given back after.
//
// Exit status: the program's, or 255 when it cannot be run.
//
// Every file it opens is closed before it ends, OUT and ERR too: DOSBox-X
// crashes now and then when it closes, as a program ends, a file that the
// program wrote and left open.

#include <cstddef>
#include <cstdint>

#include "platform/dos/real_mode.h"
#include "platform/system.h"

extern "C" {
extern const unsigned char __command_tail[128];

// In the assembly below.
int run_program(const char *name, const void *parameters);
void break_hook_entry();

// The break that the hook presses: armed, and the handles whose writes set
// it off (low to high).
constinit volatile std::uint8_t break_armed = 0;
constinit volatile std::uint16_t break_handle_low = 0;
constinit volatile std::uint16_t break_handle_high = 0;
// Whether the hook refuses write access to read-only files.
constinit volatile std::uint8_t enforce_read_only = 0;
// Whether the hook fills the program's handle table at its first 4Ah.
constinit volatile std::uint8_t fill_child = 0;
// Whether the hook fails the program's next write to a file of its own
// with a printer out of paper.
constinit volatile std::uint8_t paper_out = 0;
// The int 21h handler before the hook.
constinit volatile pageidx::real_mode::far_address previous_dos = {};
}

namespace {

namespace real_mode = pageidx::real_mode;
using real_mode::near;

constexpr int CANNOT_RUN = 255;

struct [[gnu::packed]] exec_parameters {
  std::uint16_t environment; // 0: a copy of ours
  std::uint16_t tail_offset;
  std::uint16_t tail_segment;
  std::uint16_t fcb1_offset;
  std::uint16_t fcb1_segment;
  std::uint16_t fcb2_offset;
  std::uint16_t fcb2_segment;
};

constinit unsigned char child_tail[128] = {};
constinit char program[128] = {};
// An empty FCB for each of the two that EXEC copies into the child's PSP.
constinit unsigned char blank_fcb[16] = {0,   ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                         ' ', ' ', ' ', ' ', 0,   0,   0,   0};

struct registers {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
};

bool dos(registers &r) {
  bool carry;
  asm volatile("int $0x21"
               : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "=@ccc"(carry)
               :
               : "memory");
  return !carry;
}

// int 21h 45h: a second handle for the file of `handle`.
int duplicate(int handle) {
  registers r;
  r.ax = 0x4500;
  r.bx = static_cast<std::uint16_t>(handle);
  return dos(r) ? r.ax : -1;
}

// int 21h 46h: makes `to` another handle of the file of `from`.
bool force_duplicate(int from, int to) {
  registers r;
  r.ax = 0x4600;
  r.bx = static_cast<std::uint16_t>(from);
  r.cx = static_cast<std::uint16_t>(to);
  return dos(r);
}

int exit_status_of_child() {
  registers r;
  r.ax = 0x4D00;
  dos(r);
  return r.ax & 0xFF;
}

void hook_dos(bool on) {
  if (on) {
    real_mode::far_address previous = real_mode::get_vector(0x21);
    previous_dos.offset = previous.offset;
    previous_dos.segment = previous.segment;
    real_mode::set_vector(0x21, real_mode::address_of(break_hook_entry));
    return;
  }
  real_mode::set_vector(0x21, {previous_dos.offset, previous_dos.segment});
}

void say(const char *text) {
  std::size_t length = 0;
  while (text[length] != '\0')
    ++length;
  pageidx::write_message(pageidx::STANDARD_ERROR, text, length);
}

bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }

long hex_value(const char *text) {
  long value = 0;
  if (*text == '\0')
    return -1;
  for (; *text != '\0'; ++text) {
    char c = *text;
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                       : -1;
    if (digit < 0 || value > 0xFFF)
      return -1;
    value = value << 4 | digit;
  }
  return value;
}

// Takes all free memory but `keep` paragraphs from the largest free block,
// which is where DOS puts the next program. Returns the segment taken, or
// -1.
int take_memory_but(long keep) {
  registers r;
  r.ax = 0x4800;
  r.bx = 0xFFFF; // more than there is: DOS answers with the largest block
  dos(r);
  if (r.bx <= keep)
    return -1;
  std::uint16_t size = static_cast<std::uint16_t>(r.bx - keep);
  r = registers();
  r.ax = 0x4800;
  r.bx = size;
  return dos(r) ? r.ax : -1;
}

// Opens `name` for writing at its end. Returns the handle, or
// pageidx::NO_HANDLE.
int open_for_adding(const char *name) {
  registers r;
  r.ax = 0x3D01;
  r.dx = near(name);
  if (!dos(r))
    return pageidx::NO_HANDLE;
  int handle = r.ax;
  r = registers();
  r.ax = 0x4202;
  r.bx = static_cast<std::uint16_t>(handle);
  dos(r);
  return handle;
}

void give_memory_back(int segment) {
  std::uint16_t ax = 0x4900;
  asm volatile("pushw %%es\n\t"
               "movw %[segment], %%es\n\t"
               "int $0x21\n\t"
               "popw %%es"
               : "+a"(ax)
               : [segment] "r"(static_cast<std::uint16_t>(segment))
               : "memory", "cc");
}

} // namespace

int main(int argc, char **argv) {
  int first = 1;
  long keep = -1;
  bool append = false;
  for (; first < argc && argv[first][0] == '/'; ++first) {
    char option = argv[first][1];
    if (option == 'W' || option == 'w') {
      break_handle_low = 5;
      break_handle_high = 0xFFFF;
    } else if (option == 'M' || option == 'm') {
      break_handle_low = 1;
      break_handle_high = 1;
    } else if (option == 'R' || option == 'r') {
      enforce_read_only = 1;
    } else if (option == 'F' || option == 'f') {
      fill_child = 1;
    } else if (option == 'P' || option == 'p') {
      paper_out = 1;
    } else if (option == 'A' || option == 'a') {
      append = true;
    } else if ((option == 'K' || option == 'k') &&
               (keep = hex_value(argv[first] + 2)) >= 0) {
    } else {
      say("RUNCASE: unknown option\n");
      return CANNOT_RUN;
    }
  }
  if (argc < first + 3) {
    say("usage: RUNCASE [/W | /M] [/Khhhh] [/A] [/R] [/F] [/P] OUT ERR "
        "PROGRAM [ARGUMENTS]\n");
    return CANNOT_RUN;
  }
  const char *out_name = argv[first];
  const char *err_name = argv[first + 1];
  const char *program_name = argv[first + 2];

  // The child's tail: everything after PROGRAM, blanks and all, as typed.
  std::size_t length = __command_tail[0];
  const unsigned char *tail = __command_tail + 1;
  std::size_t at = 0;
  for (int word = 0; word < first + 2; ++word) {
    while (at < length && is_blank(tail[at]))
      ++at;
    while (at < length && !is_blank(tail[at]) && tail[at] != '\r')
      ++at;
  }
  std::size_t count = 0;
  while (at + count < length && tail[at + count] != '\r')
    ++count;
  child_tail[0] = static_cast<unsigned char>(count);
  for (std::size_t i = 0; i < count; ++i)
    child_tail[1 + i] = tail[at + i];
  child_tail[1 + count] = '\r';
  for (std::size_t i = 0; program_name[i] != '\0'; ++i)
    program[i] = program_name[i];

  int out = append ? open_for_adding(out_name) : pageidx::file_create(out_name);
  int err = pageidx::file_create(err_name);
  if (out == pageidx::NO_HANDLE || err == pageidx::NO_HANDLE) {
    say("RUNCASE: cannot create the output files\n");
    return CANNOT_RUN;
  }
  int saved_out = duplicate(1);
  int saved_err = duplicate(2);
  force_duplicate(out, 1);
  force_duplicate(err, 2);
  pageidx::file_close(out);
  pageidx::file_close(err);

  exec_parameters parameters = {};
  std::uint16_t segment = real_mode::program_segment();
  parameters.tail_offset = near(child_tail);
  parameters.tail_segment = segment;
  parameters.fcb1_offset = near(blank_fcb);
  parameters.fcb1_segment = segment;
  parameters.fcb2_offset = near(blank_fcb);
  parameters.fcb2_segment = segment;

  // OUT and ERR closed, and the console back as handles 1 and 2.
  auto put_back = [&] {
    pageidx::file_close(1);
    pageidx::file_close(2);
    force_duplicate(saved_out, 1);
    force_duplicate(saved_err, 2);
    pageidx::file_close(saved_out);
    pageidx::file_close(saved_err);
  };

  int taken = -1;
  if (keep >= 0 && (taken = take_memory_but(keep)) < 0) {
    put_back();
    say("RUNCASE: cannot take the memory\n");
    return CANNOT_RUN;
  }

  bool hooked = break_handle_high != 0 || enforce_read_only != 0 ||
                fill_child != 0 || paper_out != 0;
  if (hooked)
    hook_dos(true);
  break_armed = break_handle_high != 0 ? 1 : 0;
  int error = run_program(program, &parameters);
  break_armed = 0;
  enforce_read_only = 0;
  fill_child = 0;
  paper_out = 0;
  if (hooked)
    hook_dos(false);

  if (taken >= 0)
    give_memory_back(taken);

  put_back();
  if (error != 0) {
    say("RUNCASE: cannot run the program\n");
    return CANNOT_RUN;
  }
  return exit_status_of_child();
}

// run_program(name, parameters): int 21h function 4B00h. EXEC may change
// every register but CS and IP, so SS:SP is kept in the code segment and
// the rest on the stack. Returns 0, or DOS's error code.
//
// break_hook_entry: int 21h while the child runs. An armed hook that meets
// function 40h on one of its handles disarms itself and calls int 23h with
// the caller's registers, as DOS does when it notices Ctrl-C; if int 23h
// returns, the call goes on to DOS. With /R, function 3Ch, and function 3Dh
// asking for write access, ask DOS for the file's attributes first
// (function 4300h on the same DS:DX), and a read-only file gets carry set
// and AX = 5. With /F, the first function 4Ah first duplicates handle 0
// until DOS refuses. With /P, the first function 40h with CX above 0 on
// a handle of 5 or above calls int 24h with the printer's critical error and,
// when the answer is 3, returns with carry set and AX = 83.
asm(R"(
        .text
        .globl run_program
run_program:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   %ds
        pushw   %es
        movl    24(%esp), %edx
        movl    28(%esp), %ebx
        movw    %sp, %cs:exec_sp
        movw    %ss, %cs:exec_ss
        movw    $0x4B00, %ax
        int     $0x21
        cli
        movw    %cs:exec_ss, %ss
        movw    %cs:exec_sp, %sp
        sti
        movzwl  %sp, %esp
        popw    %es
        popw    %ds
        jc      1f
        xorl    %eax, %eax
        jmp     2f
1:      movzwl  %ax, %eax
2:      cld
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

        .globl break_hook_entry
break_hook_entry:
        cmpb    $0, %cs:paper_out
        je      9f
        cmpb    $0x40, %ah
        jne     9f
        cmpw    $5, %bx
        jb      9f
        jcxz    9f
        movb    $0, %cs:paper_out
        pushw   %ax
        pushw   %di
        movw    $0x8100, %ax
        movw    $9, %di
        int     $0x24
        popw    %di
        cmpb    $3, %al
        popw    %ax
        jne     9f
        movw    $83, %ax
        pushw   %bp
        movw    %sp, %bp
        orw     $1, 6(%bp)
        popw    %bp
        iretw
9:      cmpb    $0, %cs:fill_child
        je      7f
        cmpb    $0x4A, %ah
        jne     7f
        movb    $0, %cs:fill_child
        pushw   %ax
        pushw   %bx
6:      movw    $0x4500, %ax
        xorw    %bx, %bx
        pushfw
        lcallw  *%cs:previous_dos
        jnc     6b
        popw    %bx
        popw    %ax
7:      cmpb    $0, %cs:enforce_read_only
        je      4f
        cmpb    $0x3C, %ah
        je      8f
        cmpb    $0x3D, %ah
        jne     4f
        testb   $7, %al
        jz      4f
8:      pushw   %ax
        pushw   %cx
        movw    $0x4300, %ax
        pushfw
        lcallw  *%cs:previous_dos
        jc      5f
        testb   $1, %cl
        jz      5f
        popw    %cx
        popw    %ax
        movw    $5, %ax
        pushw   %bp
        movw    %sp, %bp
        orw     $1, 6(%bp)
        popw    %bp
        iretw
5:      popw    %cx
        popw    %ax
4:      cmpb    $0, %cs:break_armed
        je      3f
        cmpb    $0x40, %ah
        jne     3f
        cmpw    %cs:break_handle_low, %bx
        jb      3f
        cmpw    %cs:break_handle_high, %bx
        ja      3f
        movb    $0, %cs:break_armed
        int     $0x23
3:      ljmpw   *%cs:previous_dos

        .data
exec_sp: .word 0
exec_ss: .word 0
)");
