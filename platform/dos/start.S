// Where DOS starts the program. The MZ header (see dos.ld) has already set
// CS and SS to the PSP's segment and SP to the top of the stack; DS and ES
// point to the PSP as DOS leaves them. So all four segment registers are one
// segment, and the compiler's code, which knows only offsets, works in it.
//
// The compiler's code uses 32-bit registers (operand and address size
// prefixes), so the upper halves of ESP and EBP must be zero, and it expects
// the direction flag clear. DOS does not clear the memory past the image:
// the zero-initialised data is cleared here.

        .section .start, "ax"
        .globl _start
_start:
        // First what the program needs of the machine and of DOS, with
        // instructions that an 8086 runs and calls that DOS 1 answers:
        // the rest of the program needs a 386, and on an older processor
        // its first 32-bit instruction would hang the machine or worse;
        // and DOS 3.0, whose calls it makes (such as int 21h function 60h
        // for a file's full name), which older versions do not know.
        .code16
        // The version: AL the major number, AH the minor. DOS 1 knows no
        // such function and leaves AL 0. SI keeps it.
        movw    $0x3000, %ax
        int     $0x21
        movw    %ax, %si
        // The processor. FLAGS bits 12-15 tell them apart: an 8086 or
        // 80186 keeps them all set, a 286 in real mode keeps them all
        // clear, a 386 lets a program set some of them.
        pushfw
        popw    %bx                     // the flags as they were
        movw    %bx, %ax
        andw    $0x0fff, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        andw    $0xf000, %ax
        cmpw    $0xf000, %ax
        je      .Lnot_386
        movw    %bx, %ax
        orw     $0xf000, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        pushw   %bx
        popfw
        testw   $0xf000, %ax
        jz      .Lnot_386
        movw    %si, %ax
        cmpb    $3, %al
        jae     .Lis_386
        movw    $.Lold_dos_message, %dx
        movw    $.Lold_dos_message_end - .Lold_dos_message, %cx
        jmp     .Lrefuse
.Lnot_386:
        movw    $.Lnot_386_message, %dx
        movw    $.Lnot_386_message_end - .Lnot_386_message, %cx

        // The reason at DX, CX bytes long, on standard error, then
        // ERRORLEVEL 1: no file is touched, nor the cursor. DS and ES are
        // the program's segment, as DOS starts it. The diagnostic names
        // the program that says it, by its program_name; a program
        // without one (the tests' own) gives the reason alone.
.Lrefuse:
        cld
        pushw   %cx
        pushw   %dx
        movw    $_ZN7pageidx12program_nameE, %dx
        testw   %dx, %dx
        jz      .Lrefuse_reason
        movw    %dx, %di
        movw    $0xffff, %cx
        xorb    %al, %al
        repne scasb                     // DI: one past the name's zero
        movw    %di, %cx
        subw    %dx, %cx
        decw    %cx
        call    .Lsay
.Lrefuse_reason:
        popw    %dx
        popw    %cx
        call    .Lsay
        movw    %si, %ax
        testb   %al, %al
        jz      .Lend_on_dos_1
        movw    $0x4c01, %ax
        int     $0x21
        // DOS 1 has no exit status: int 20h ends the program, whose PSP
        // CS holds.
.Lend_on_dos_1:
        int     $0x20

        // Writes the CX bytes at DX to standard error; on DOS 1, which has
        // no handles, to the console, a character at a time.
.Lsay:
        movw    %si, %ax
        testb   %al, %al
        jz      .Lsay_on_dos_1
        movw    $0x4000, %ax
        movw    $2, %bx
        int     $0x21
        ret
.Lsay_on_dos_1:
        jcxz    2f
        movw    %dx, %bx
1:      movb    (%bx), %dl
        movb    $0x02, %ah
        int     $0x21
        incw    %bx
        loop    1b
2:      ret

.Lnot_386_message:
        .ascii  ": processor: a 386 or later is needed\r\n"
.Lnot_386_message_end:
.Lold_dos_message:
        .ascii  ": DOS version: 3.0 or later is needed\r\n"
.Lold_dos_message_end:

        // Each program defines its name (common/diagnostics.h); the tests'
        // own DOS programs do not.
        .weak   _ZN7pageidx12program_nameE

.Lis_386:
        .code16gcc
        movl    $__stack_top, %esp
        xorl    %ebp, %ebp
        cld
        movl    $__bss_start, %edi
        movl    $__bss_end, %ecx
        subl    %edi, %ecx
        xorl    %eax, %eax
        rep stosb %al, %es:(%edi)
        // Gives memory back to DOS and splits the command tail into
        // dos_argc and dos_argv.
        calll   dos_setup
        pushl   dos_argv
        pushl   dos_argc
        calll   main
        // Standard output and standard error closed before the end, which
        // DOS would do: DOSBox-X crashes now and then when it closes, as a
        // program ends, a file that the program wrote and left open (a
        // redirected stream). A handle closed already is refused, harmlessly.
        movl    %eax, %esi
        movw    $1, %bx
        movb    $0x3e, %ah
        int     $0x21
        movw    $2, %bx
        movb    $0x3e, %ah
        int     $0x21
        // The exit status goes back to DOS, for ERRORLEVEL.
        movl    %esi, %eax
        movb    $0x4c, %ah
        int     $0x21

        .section .note.GNU-stack, "", @progbits
