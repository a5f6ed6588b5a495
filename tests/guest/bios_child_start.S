# Entry of the child program the Exec test loads: a plain call (with the sp
# it was started with as third argument), so Exec's return path is what
# brings the parent back; and the one kernel call it makes.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
    .type _start, @function
_start:
    move    $a2, $sp
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    jal     child_main
    nop
    lw      $ra, 20($sp)
    nop
    jr      $ra
    addiu   $sp, $sp, 24
    .size _start, . - _start

    .text
    .globl k_printf
    .type k_printf, @function
k_printf:
    li      $t2, 0xA0
    jr      $t2
    li      $t1, 0x3F
    .size k_printf, . - k_printf
