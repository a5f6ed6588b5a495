# The shell's entry, the first word of its RAM copy, its wait, and its way
# to the kernel's puts through the A vector.
#include "layout.h"

    .set noreorder
    .section .shell.entry, "ax"

# The shell shows its screen, then waits here.
    .globl shell_entry
    .type shell_entry, @function
shell_entry:
    jal     shell_main
    nop
    .if . - shell_entry != SHELL_WAIT - SHELL_ENTRY
    .error "the shell's wait moved"
    .endif
shell_wait:
    b       shell_wait
    nop
    .size shell_entry, . - shell_entry

    .globl shell_puts
    .type shell_puts, @function
shell_puts:
    li      $t2, 0xA0
    jr      $t2
    li      $t1, 0x3E
    .size shell_puts, . - shell_puts
