# The reset code, run from the ROM: memory control, cache and device
# registers, the kernel and the shell copied to RAM, the kernel started, then
# the shell called. Also the ROM header and the boot exception vector.
#include "layout.h"

    .set noreorder
    .set noat
    .section .rom.reset, "ax"

    .globl reset
    .type reset, @function
reset:
    j       boot
    nop
    .size reset, . - reset

# ROM header: build date (BCD), console type and the kernel's name.
    .org    0x100
    .word   0x20261218
    .word   0x00000003
    .asciz  "OpenBIOS"

# With BEV set exceptions come here; the kernel's handler serves them.
    .org    0x180
    .globl boot_exception
    .type boot_exception, @function
boot_exception:
    lui     $k0, %hi(EXCEPTION_HANDLER)
    addiu   $k0, $k0, %lo(EXCEPTION_HANDLER)
    jr      $k0
    nop
    .size boot_exception, . - boot_exception

    .org    0x200
    .type boot, @function
boot:
    # Memory control: expansion bases, access delays, RAM size; cache control.
    lui     $t0, 0x1F80
    lui     $t1, 0x1F00
    sw      $t1, 0x1000($t0)
    li      $t1, 0x1F802000
    sw      $t1, 0x1004($t0)
    li      $t1, 0x0013243F
    sw      $t1, 0x1008($t0)
    li      $t1, 0x00003022
    sw      $t1, 0x100C($t0)
    li      $t1, 0x0013243F
    sw      $t1, 0x1010($t0)
    li      $t1, 0x200931E1
    sw      $t1, 0x1014($t0)
    li      $t1, 0x00020843
    sw      $t1, 0x1018($t0)
    li      $t1, 0x00070777
    sw      $t1, 0x101C($t0)
    li      $t1, 0x00031125
    sw      $t1, 0x1020($t0)
    li      $t1, 0x00000B88
    sw      $t1, 0x1060($t0)
    lui     $t2, 0xFFFE
    li      $t1, 0x0001E988
    sw      $t1, 0x0130($t2)

    # Devices quiet: no interrupt enabled or pending, DMA priorities and no
    # DMA interrupts, root counters stopped, GPU reset, SPU off.
    sw      $zero, 0x1074($t0)
    sw      $zero, 0x1070($t0)
    li      $t1, 0x07654321
    sw      $t1, 0x10F0($t0)
    sw      $zero, 0x10F4($t0)
    sw      $zero, 0x1104($t0)
    sw      $zero, 0x1114($t0)
    sw      $zero, 0x1124($t0)
    sw      $zero, 0x1814($t0)
    sh      $zero, 0x1DAA($t0)

    # The kernel's code and data, its zeroed variables, and the shell.
    li      $t0, ROM_KERNEL_COPY
    li      $t1, KERNEL_TEXT
    la      $t2, __kernel_copy_end
1:  lw      $t3, 0($t0)
    addiu   $t0, $t0, 4
    sw      $t3, 0($t1)
    addiu   $t1, $t1, 4
    bne     $t1, $t2, 1b
    nop
    la      $t0, __kernel_bss_start
    la      $t1, __kernel_bss_end
    beq     $t0, $t1, 3f
    nop
2:  sw      $zero, 0($t0)
    addiu   $t0, $t0, 4
    bne     $t0, $t1, 2b
    nop
3:  li      $t0, ROM_SHELL_COPY
    li      $t1, SHELL_ENTRY
    la      $t2, __shell_copy_end
4:  lw      $t3, 0($t0)
    addiu   $t0, $t0, 4
    sw      $t3, 0($t1)
    addiu   $t1, $t1, 4
    bne     $t1, $t2, 4b
    nop

    li      $sp, BOOT_STACK
    la      $t0, kernel_entries
    lw      $t0, KERNEL_ENTRY_INIT($t0)
    nop
    jalr    $t0
    nop
    j       boot_tail
    nop
    .size boot, . - boot

# The shell call at a fixed place: the call returns to SHELL_RETURN.
    .org    SHELL_RETURN - ROM_BASE - 12
    .type boot_tail, @function
boot_tail:
    lui     $t0, %hi(SHELL_ENTRY)
    jalr    $t0
    nop
    la      $t0, kernel_entries
    lw      $t0, KERNEL_ENTRY_BOOT_DISC($t0)
    nop
    jr      $t0
    nop
    .size boot_tail, . - boot_tail
