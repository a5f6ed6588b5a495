# Stores off one base register in one block, whose pages translated code
# tests for notes once: a pair patching this program's own code (the text
# image guard has to see both), and pairs from a page without notes below and
# above the program into its code (the pages differ: each store is tested).
# Each loop first stores what the code holds already, so that its second
# round, with the patch, runs from cached lines; the patches change what
# `one`, `two` and `three` return.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
    .type _start, @function
_start:
    move    $s7, $ra
    la      $a0, one
    li      $t9, 2
    lui     $t0, 0x2402         # addiu v0, zero, 1: as it is
    ori     $t0, $t0, 1
    move    $t1, $zero          # nop: as it is
1:  sw      $t0, 0($a0)
    sw      $t1, 8($a0)
    addiu   $t9, $t9, -1
    lui     $t0, 0x2402         # addiu v0, zero, 2
    ori     $t0, $t0, 2
    lui     $t1, 0x2442         # addiu v0, v0, 0x10
    bnez    $t9, 1b
    ori     $t1, $t1, 0x10
    jal     one
    nop
    move    $s0, $v0
    la      $a1, two - 0x2010   # below the program
    li      $t9, 2
    lui     $t2, 0x2402         # addiu v0, zero, 1: as it is
    ori     $t2, $t2, 1
    li      $t3, 0x5A5A
2:  sw      $t3, 0($a1)
    sw      $t2, 0x2010($a1)
    addiu   $t9, $t9, -1
    lui     $t2, 0x2402         # addiu v0, zero, 3
    bnez    $t9, 2b
    ori     $t2, $t2, 3
    jal     two
    nop
    move    $s1, $v0
    la      $a2, three + 0x1000 # above the program
    li      $t9, 2
    lui     $t4, 0x2402         # addiu v0, zero, 1: as it is
    ori     $t4, $t4, 1
3:  sw      $t3, 0($a2)
    sw      $t4, -0x1000($a2)
    addiu   $t9, $t9, -1
    lui     $t4, 0x2402         # addiu v0, zero, 4
    bnez    $t9, 3b
    ori     $t4, $t4, 4
    jal     three
    nop
    move    $s2, $v0
    lw      $s3, 0($a1)
    lw      $s4, 0($a2)
    jr      $s7
    nop
    .size _start, . - _start

    .balign 4096
    .type one, @function
one:
    li      $v0, 1
    jr      $ra
    nop
    .size one, . - one

    .balign 4096
    .type two, @function
two:
    li      $v0, 1
    jr      $ra
    nop
    .size two, . - two

    .balign 4096
    .type three, @function
three:
    li      $v0, 1
    jr      $ra
    nop
    .size three, . - three
