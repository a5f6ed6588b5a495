# CPU-bound guest workload for the interpreter benchmark: an endless loop of
# word, halfword and byte loads and stores over an array, an ALU mix with
# data-dependent branches, and nested calls through the stack.
    .set noreorder

    ARRAY  = 0x80170000
    WORDS  = 256

    .section .text.start, "ax"
    .globl _start
_start:
    la      $sp, _stack_top
    li      $s0, ARRAY
    move    $s1, $zero
outer:
    move    $a0, $s0
    jal     work_memory
    li      $a1, WORDS
    jal     work_alu
    move    $a0, $v0
    addu    $s1, $s1, $v0
    b       outer
    addiu   $s2, $s2, 1

work_memory:
    move    $v0, $zero
1:  lw      $t0, 0($a0)
    lhu     $t2, 2($a0)
    addu    $v0, $v0, $t0
    xori    $t1, $t0, 0x55
    addu    $v0, $v0, $t2
    sw      $t1, 0($a0)
    lbu     $t3, 1($a0)
    sb      $v0, 3($a0)
    addu    $v0, $v0, $t3
    addiu   $a1, $a1, -1
    bnez    $a1, 1b
    addiu   $a0, $a0, 4
    jr      $ra
    nop

work_alu:
    addiu   $sp, $sp, -8
    sw      $ra, 4($sp)
    li      $t3, 64
1:  sll     $t0, $a0, 3
    srl     $t1, $a0, 5
    xor     $a0, $t0, $t1
    addu    $a0, $a0, $t3
    slt     $t2, $a0, $zero
    beqz    $t2, 2f
    andi    $t4, $a0, 0xFF
    subu    $a0, $zero, $a0
2:  jal     work_leaf
    or      $a1, $t4, $t3
    addiu   $t3, $t3, -1
    bgtz    $t3, 1b
    nop
    move    $v0, $a0
    lw      $ra, 4($sp)
    jr      $ra
    addiu   $sp, $sp, 8

work_leaf:
    sltu    $t5, $a1, $a0
    addu    $a0, $a0, $t5
    jr      $ra
    nor     $t6, $a1, $a0
