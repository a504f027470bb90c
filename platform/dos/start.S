// Where DOS starts the program. The MZ header (see dos.ld) has already set
// CS and SS to the PSP's segment and SP to the top of the stack; DS and ES
// point to the PSP as DOS leaves them. So all four segment registers are one
// segment, and the compiler's code, which knows only offsets, works in it.
//
// The compiler's code uses 32-bit registers (operand and address size
// prefixes), so the upper halves of ESP and EBP must be zero, and it expects
// the direction flag clear. DOS does not clear the memory past the image:
// the zero-initialised data is cleared here.

        .code16gcc
        .section .start, "ax"
        .globl _start
_start:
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
        // The exit status goes back to DOS, for ERRORLEVEL.
        movb    $0x4c, %ah
        int     $0x21

        .section .note.GNU-stack, "", @progbits
