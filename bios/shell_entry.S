# The shell's entry, the first word of its RAM copy, its wait, and its ways
# to the kernel: through the A vector (puts, the CD-ROM driver's start) and
# the kernel's entry table (its text screen).
#include "layout.h"

    .set noreorder
    .section .shell.entry, "ax"

# With a disc the shell returns to the boot code, which boots it; without
# one it shows its screen, then waits here.
    .globl shell_entry
    .type shell_entry, @function
shell_entry:
    jal     shell_main
    nop
    .if . - shell_entry != SHELL_WAIT - SHELL_ENTRY
    .error "the shell's wait moved"
    .endif
shell_wait:
    beqz    $v0, shell_wait
    nop
    li      $t0, SHELL_RETURN
    jr      $t0
    nop
    .size shell_entry, . - shell_entry

    .globl shell_puts
    .type shell_puts, @function
shell_puts:
    li      $t2, 0xA0
    jr      $t2
    li      $t1, 0x3E
    .size shell_puts, . - shell_puts

    .globl shell_disc_present
    .type shell_disc_present, @function
shell_disc_present:
    li      $t2, 0xA0
    jr      $t2
    li      $t1, 0x71
    .size shell_disc_present, . - shell_disc_present

    .globl shell_show
    .type shell_show, @function
shell_show:
    la      $t0, kernel_entries
    lw      $t0, KERNEL_ENTRY_SCREEN($t0)
    nop
    jr      $t0
    nop
    .size shell_show, . - shell_show
