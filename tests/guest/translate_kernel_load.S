# Kernel code with a load used by the next instruction: interpreted, the
# instruction after the load still sees the register's old value; translated,
# the load takes effect at once. t0 holds the old value, a0 the address.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
    .type _start, @function
_start:
    lw      $t0, 0($a0)
    addu    $v0, $t0, $zero
    addu    $v1, $t0, $zero
    jr      $ra
    nop
    .size _start, . - _start
