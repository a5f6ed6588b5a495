/* OpenBIOS image layout: the reset code runs from the ROM; the kernel and
   the shell are stored in the ROM and copied to RAM by the reset code, so
   they are linked at their RAM addresses and loaded at their ROM copies.
   Preprocessed with layout.h. */
#include "layout.h"

OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(reset)

SECTIONS
{
  .rom ROM_BASE : {
    *(.rom.reset)
    *(.rom.font)
  }
  ASSERT(ROM_BASE + SIZEOF(.rom) <= ROM_KERNEL_COPY, "the reset code overlaps the kernel's copy")

  /* Kernel code first: the recompiler is told its window, a fixed size. */
  .kernel_text KERNEL_TEXT : AT(ROM_KERNEL_COPY) {
    *(.kernel.entry)
    *(EXCLUDE_FILE(*/shell_c.o */shell_entry_S.o) .text EXCLUDE_FILE(*/shell_c.o */shell_entry_S.o) .text.*)
    . = KERNEL_TEXT_BYTES;
  }
  ASSERT(SIZEOF(.kernel_text) == KERNEL_TEXT_BYTES, "the kernel's code outgrew its window")
  ASSERT(ADDR(.kernel_text) + KERNEL_TEXT_BYTES == KERNEL_POINTERS, "the kernel's pointers moved")
  .kernel_data : AT(ROM_KERNEL_COPY + KERNEL_TEXT_BYTES) {
    *(.kernel.pointers)
    . = KERNEL_POINTER_BYTES;
    *(EXCLUDE_FILE(*/shell_c.o */shell_entry_S.o) .rodata EXCLUDE_FILE(*/shell_c.o */shell_entry_S.o) .rodata.*)
    *(EXCLUDE_FILE(*/shell_c.o */shell_entry_S.o) .data EXCLUDE_FILE(*/shell_c.o */shell_entry_S.o) .data.*)
    . = ALIGN(4);
    __kernel_copy_end = .;
  }
  ASSERT(SIZEOF(.kernel_data) >= KERNEL_POINTER_BYTES, "the kernel's pointers outgrew their area")
  ASSERT(ROM_KERNEL_COPY + (__kernel_copy_end - KERNEL_TEXT) <= ROM_SHELL_COPY, "the kernel's copy overlaps the shell's")
  .kernel_bss (NOLOAD) : {
    __kernel_bss_start = .;
    *(EXCLUDE_FILE(*/shell_c.o */shell_entry_S.o) .bss EXCLUDE_FILE(*/shell_c.o */shell_entry_S.o) .bss.*)
    *(EXCLUDE_FILE(*/shell_c.o */shell_entry_S.o) COMMON)
    . = ALIGN(4);
    __kernel_bss_end = .;
  }
  ASSERT(__kernel_bss_end <= KERNEL_LIMIT, "the kernel's variables reach the area games patch")

  .shell SHELL_ENTRY : AT(ROM_SHELL_COPY) {
    *(.shell.entry)
    *(.text .text.* .rodata .rodata.* .data .data.* .bss .bss.* COMMON)
    . = ALIGN(4);
    __shell_copy_end = .;
  }
  ASSERT(SIZEOF(.shell) <= SHELL_BYTES, "the shell outgrew its window")

  /* The last ROM word, so the image spans the whole 512 KiB. */
  .rom_end ROM_BASE + 0x7FFFC : AT(ROM_BASE + 0x7FFFC) { LONG(0) }

  .reginfo 0 (INFO) : { *(.reginfo) }
  /DISCARD/ : {
    *(.MIPS.abiflags) *(.gnu.attributes) *(.pdr) *(.mdebug.*)
    *(.comment) *(.note .note.*)
  }
}
