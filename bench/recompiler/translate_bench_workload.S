# CPU-bound guest loop for the translated-code benchmark: each round is 649
# instructions (a call, 64 iterations of a load/ALU/store body, a return).
    .set noreorder

    ARRAY = 0x80170000

    .section .text.start, "ax"
    .globl _start
    .type _start, @function
_start:
    la      $sp, _stack_top
    li      $s0, ARRAY
outer:
    move    $a0, $s0
    jal     work
    li      $a1, 64
    addu    $s1, $s1, $v0
    b       outer
    nop
    .size _start, . - _start

    .globl work
    .type work, @function
work:
    move    $v0, $zero
1:  lw      $t0, 0($a0)
    addu    $v0, $v0, $t0
    xori    $t1, $t0, 0x55
    sw      $t1, 0($a0)
    sll     $t2, $v0, 3
    srl     $t3, $v0, 5
    xor     $v0, $t2, $t3
    addiu   $a1, $a1, -1
    bnez    $a1, 1b
    addiu   $a0, $a0, 4
    jr      $ra
    nop
    .size work, . - work
