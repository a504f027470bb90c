/* Links a DOS program into one 64 KB segment, as an MZ executable.
 *
 * The program runs with CS, DS, ES and SS all equal to the segment of its
 * PSP, as a .COM does: the PSP is at offset 0, the image from 0x100, then
 * the zeroed data and the stack. The MZ header asks DOS for exactly that
 * much memory (minimum and maximum alike), so the rest stays free for the
 * text, which lives in memory of its own, reached by segment:offset.
 *
 * Everything near, code, data and stack, must end below 64 KB: an offset
 * past it would wrap on a real processor (or fault), which no emulator
 * shows. The assertions below make such a program fail to link. The link
 * also fails on any section this script does not place (the programs are
 * linked with --orphan-handling=error): the linker would put it where it
 * sees fit, such as between the zeroed data and the stack, where the
 * start-up code does not clear it.
 */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

STACK_SIZE = 0x2000;
HEADER_SIZE = 32;
IMAGE_START = 0x100;

SECTIONS
{
  /* The MZ header, written out just before the image. DOS loads the image
   * 0x100 bytes (16 paragraphs) past the PSP; 0xFFF0 as the initial CS and
   * SS puts both back at the PSP's segment, so offsets in the program are
   * offsets from the PSP, and there are no relocations. */
  .mzheader IMAGE_START - HEADER_SIZE : {
    SHORT(0x5A4D)                               /* "MZ" */
    SHORT(__file_size % 512)                    /* bytes in the last page */
    SHORT((__file_size + 511) / 512)            /* pages of 512 bytes */
    SHORT(0)                                    /* relocations */
    SHORT(HEADER_SIZE / 16)                     /* header paragraphs */
    SHORT(__extra_paragraphs)                   /* minimum memory after the image */
    SHORT(__extra_paragraphs)                   /* maximum: no more than needed */
    SHORT(0xFFF0)                               /* SS, relative to the image */
    SHORT(__stack_top)                          /* SP */
    SHORT(0)                                    /* checksum, unused */
    SHORT(_start)                               /* IP */
    SHORT(0xFFF0)                               /* CS, relative to the image */
    SHORT(0x1C)                                 /* relocation table offset */
    SHORT(0)                                    /* overlay number */
    . = HEADER_SIZE;
  }

  .text IMAGE_START : {
    KEEP(*(.start))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  /* Constructors of globals would have to be run by the start-up code,
   * which runs none: globals are constant-initialised or zero. */
  .init_array : { KEEP(*(.init_array .init_array.* .ctors .ctors.*)) }
  /* What the linker makes for dynamic linking, position-independent code
   * and indirect functions, none of which a DOS program can have. The
   * linker makes these sections empty even in a static link; they are
   * placed here, where the image ends, so that the link can refuse every
   * section that this script does not place (--orphan-handling=error). */
  .linker_made : { *(.got .got.plt .igot.plt .plt .iplt .rel.* .rela.*) }
  __image_end = .;

  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    __bss_end = .;
  }
  . = ALIGN(16);
  .stack (NOLOAD) : {
    . += STACK_SIZE;
  }
  __stack_top = .;

  __file_size = HEADER_SIZE + __image_end - IMAGE_START;
  __load_paragraphs = (__image_end - IMAGE_START + 15) / 16;
  __extra_paragraphs = (__stack_top - IMAGE_START - __load_paragraphs * 16 + 15) / 16;

  /DISCARD/ : {
    *(.fini_array .fini_array.* .dtors .dtors.*)
    *(.eh_frame .eh_frame_hdr .comment .note .note.*)
  }
}

ASSERT(SIZEOF(.linker_made) == 0,
       "a GOT, a PLT or relocations to apply: build with -fno-pic")
ASSERT(SIZEOF(.init_array) == 0,
       "a global needs a constructor at run time: make it constinit")
ASSERT(__stack_top <= 0xFFF0,
       "code, data and stack do not fit in one 64 KB segment")

/* The command tail in the PSP: its length, then the characters. */
__command_tail = 0x80;
