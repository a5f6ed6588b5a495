/* Fixed addresses of OpenBIOS, shared by its C and assembly sources and by
   the build (bios/CMakeLists.txt passes the same numbers to the recompiler:
   keep the two in step). */
#ifndef OPENBIOS_LAYOUT_H
#define OPENBIOS_LAYOUT_H

/* ROM: reset code, then the kernel's and the shell's copies. */
#define ROM_BASE 0xBFC00000
#define ROM_KERNEL_COPY 0xBFC10000
#define ROM_SHELL_COPY 0xBFC20000

/* The kernel's code runs from low RAM (unmapped addresses, as games expect
   of kernel function addresses), then the words that hold addresses of
   kernel code (entry points, function tables, interrupt handlers), then the
   rest of its data. */
#define KERNEL_TEXT 0x00000500
#define KERNEL_TEXT_BYTES 0x9400
#define KERNEL_POINTERS (KERNEL_TEXT + KERNEL_TEXT_BYTES)
#define KERNEL_POINTER_BYTES 0xA00
/* DeliverEvent calls an event handler from here; the handler returns to the
   instruction after the call. */
#define EVENT_HANDLER_CALL KERNEL_TEXT
#define EVENT_HANDLER_RETURN 0x00000510
/* The exception handler, where games look for it. */
#define EXCEPTION_HANDLER 0x00000C80

/* The shell runs from RAM; its first instruction is its entry. With no
   disc it waits at SHELL_WAIT. */
#define SHELL_ENTRY 0x80030000
#define SHELL_WAIT 0x80030008
#define SHELL_BYTES 0x4000
/* Where the boot code's call of the shell returns to. */
#define SHELL_RETURN 0xBFC0040C

/* Kernel RAM words. */
#define RAM_SIZE_WORD 0x80000060
#define EXCEPTION_VECTOR 0x80000080
#define A_VECTOR 0x800000A0
#define B_VECTOR 0x800000B0
#define C_VECTOR 0x800000C0
#define TABLE_OF_TABLES 0x80000100
#define A_TABLE 0x80000200
#define A_TABLE_ENTRIES 0xC0
#define B_TABLE_ENTRIES 0x100
#define C_TABLE_ENTRIES 0x80
/* The kernel heap (ExCBs, PCB, TCBs, EvCBs). */
#define KERNEL_HEAP 0x8000E000
#define KERNEL_HEAP_BYTES 0x2000
#define KERNEL_LIMIT 0x8000DF80

/* Byte offsets in kernel_entries, the kernel's entry points that the boot
   code and the vectors jump to. */
#define KERNEL_ENTRY_INIT 0
#define KERNEL_ENTRY_BOOT_DISC 4
#define KERNEL_ENTRY_A 8
#define KERNEL_ENTRY_B 12
#define KERNEL_ENTRY_C 16
#define KERNEL_ENTRY_SCREEN 32

/* Stack of the boot code and the shell. */
#define BOOT_STACK 0x801FFF00

/* The serial port's transmit (and receive) register, the kernel's
   character output and input, and its status register. */
#define TTY_TX 0x1F802023
#define TTY_STATUS_REG 0x1F802021

#endif
