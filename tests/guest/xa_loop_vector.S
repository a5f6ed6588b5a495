# The exception entry of the XA loop program: the words the program copies
# to the RAM exception vector (0x80000080), and the handler they jump to,
# which keeps every register C code may change and calls xa_irq_service on
# a stack of its own, then returns to the interrupted instruction.
    .set noreorder
    .set noat

    .text
    .globl xa_irq_vector
    .globl xa_irq_vector_end
xa_irq_vector:
    lui     $k0, %hi(xa_irq_entry)
    addiu   $k0, $k0, %lo(xa_irq_entry)
    jr      $k0
    nop
xa_irq_vector_end:

xa_irq_entry:
    lui     $k0, %hi(irq_save)
    addiu   $k0, $k0, %lo(irq_save)
    sw      $at, 0($k0)
    sw      $v0, 4($k0)
    sw      $v1, 8($k0)
    sw      $a0, 12($k0)
    sw      $a1, 16($k0)
    sw      $a2, 20($k0)
    sw      $a3, 24($k0)
    sw      $t0, 28($k0)
    sw      $t1, 32($k0)
    sw      $t2, 36($k0)
    sw      $t3, 40($k0)
    sw      $t4, 44($k0)
    sw      $t5, 48($k0)
    sw      $t6, 52($k0)
    sw      $t7, 56($k0)
    sw      $t8, 60($k0)
    sw      $t9, 64($k0)
    sw      $ra, 68($k0)
    sw      $sp, 72($k0)
    mfhi    $k1
    sw      $k1, 76($k0)
    mflo    $k1
    sw      $k1, 80($k0)
    lui     $sp, %hi(irq_stack_top)
    jal     xa_irq_service
    addiu   $sp, $sp, %lo(irq_stack_top)
    lui     $k0, %hi(irq_save)
    addiu   $k0, $k0, %lo(irq_save)
    lw      $k1, 76($k0)
    nop
    mthi    $k1
    lw      $k1, 80($k0)
    nop
    mtlo    $k1
    lw      $at, 0($k0)
    lw      $v0, 4($k0)
    lw      $v1, 8($k0)
    lw      $a0, 12($k0)
    lw      $a1, 16($k0)
    lw      $a2, 20($k0)
    lw      $a3, 24($k0)
    lw      $t0, 28($k0)
    lw      $t1, 32($k0)
    lw      $t2, 36($k0)
    lw      $t3, 40($k0)
    lw      $t4, 44($k0)
    lw      $t5, 48($k0)
    lw      $t6, 52($k0)
    lw      $t7, 56($k0)
    lw      $t8, 60($k0)
    lw      $t9, 64($k0)
    lw      $ra, 68($k0)
    lw      $sp, 72($k0)
    mfc0    $k0, $14
    nop
    jr      $k0
    rfe

    .bss
    .align 3
irq_save:
    .space 84
irq_stack:
    .space 4096
irq_stack_top:
