// RUN86.COM: runs PAGEIDX.EXE (or PAGELIST.EXE, as RUN86L.COM) on a
// processor older than a 386, where RUNCASE.EXE and CURSOR.EXE, built for
// a 386 like PAGEIDX.EXE, cannot run. Written for the 8086 alone.
//
//   RUN86 ARGUMENTS
//
// Sets the cursor shape to 0405h, runs PAGEIDX.EXE with ARGUMENTS (this
// program's command tail, as it stands) and its standard error in the file
// RUN86.ERR, then writes the cursor shape that the BIOS keeps, CH then CL,
// to the file RUN86.CUR. Standard output is this program's, which
// COMMAND.COM may redirect. Exit status: PAGEIDX.EXE's, or 255 when it
// cannot be run.
//
// Every file it opens is closed before it ends, RUN86.ERR too once the
// program has ended, so that DOS has none to close for it.

// The program it runs: PAGEIDX.EXE, or the one the build names (RUN86L.COM
// runs PAGELIST.EXE).
#ifndef RUN86_PROGRAM
#define RUN86_PROGRAM "PAGEIDX.EXE"
#endif

        .code16
        .arch   i8086
        .text
        .globl  _start
_start:
        // A .COM program has all the memory; EXEC needs some back. This
        // program and its stack fit in 64 KB.
        movb    $0x4a, %ah
        movw    $0x1000, %bx
        int     $0x21

        movb    $0x01, %ah
        movw    $0x0405, %cx
        int     $0x10

        // RUN86.ERR becomes handle 2, for the program to inherit.
        movb    $0x3c, %ah
        xorw    %cx, %cx
        movw    $error_name, %dx
        int     $0x21
        jc      cannot_run
        movw    %ax, %bx
        movb    $0x46, %ah
        movw    $2, %cx
        int     $0x21
        movb    $0x3e, %ah
        int     $0x21

        // EXEC, with this program's command tail and FCBs. It may change
        // every register but CS and IP.
        movw    %cs, %ax
        movw    %ax, tail_segment
        movw    %ax, fcb1_segment
        movw    %ax, fcb2_segment
        movw    %sp, saved_sp
        movw    $0x4b00, %ax
        movw    $program_name, %dx
        movw    $parameters, %bx
        int     $0x21
        cli
        movw    %cs, %bx
        movw    %bx, %ss
        movw    %cs:saved_sp, %sp
        sti
        movw    %bx, %ds
        movw    %bx, %es
        cld
        jc      cannot_run

        movb    $0x3e, %ah
        movw    $2, %bx
        int     $0x21

        // The cursor shape after the run.
        movb    $0x03, %ah
        xorb    %bh, %bh
        int     $0x10
        movb    %ch, shape
        movb    %cl, shape + 1
        movb    $0x3c, %ah
        xorw    %cx, %cx
        movw    $cursor_name, %dx
        int     $0x21
        jc      cannot_run
        movw    %ax, %bx
        movb    $0x40, %ah
        movw    $2, %cx
        movw    $shape, %dx
        int     $0x21
        movb    $0x3e, %ah
        int     $0x21

        movb    $0x4d, %ah
        int     $0x21
        movb    $0x4c, %ah
        int     $0x21

cannot_run:
        movw    $0x4cff, %ax
        int     $0x21

error_name:     .asciz "RUN86.ERR"
cursor_name:    .asciz "RUN86.CUR"
program_name:   .asciz RUN86_PROGRAM
shape:          .byte 0, 0
saved_sp:       .word 0
parameters:
        .word   0               // a copy of this program's environment
        .word   0x80            // the command tail, in the PSP
tail_segment:   .word 0
        .word   0x5c            // the two FCBs, in the PSP
fcb1_segment:   .word 0
        .word   0x6c
fcb2_segment:   .word 0

        .section .note.GNU-stack, "", @progbits
