# Blocks whose translated fast path hands over to the general code part way:
# each loop below makes RAM loads whose windows are still open, then one
# access off the RAM path (the scratchpad) of a different kind, so that
# access is the block's first hand-over. Among them a load into the register
# of the pending load, a load into r0, and a load and a store in delay slots.
# The first round of each loop also misses the instruction cache.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
    .type _start, @function
_start:
    lui     $a0, 0x8010
    lui     $a1, 0x1F80
    addu    $a1, $a1, $zero     # a base the translator cannot know: the hand-overs are made at run time
    li      $t9, 3
1:  lw      $t0, 0($a0)
    lw      $t0, 4($a0)
    addu    $t1, $t0, $t9
    sw      $t1, 0($a1)
    addu    $t2, $t1, $t0
    addiu   $t9, $t9, -1
    bnez    $t9, 1b
    sw      $t2, 8($a0)
    li      $t9, 3
2:  lw      $t3, 8($a0)
    addu    $t4, $t3, $t9
    lw      $t5, 0($a1)
    addu    $t4, $t4, $t5
    addiu   $t9, $t9, -1
    bnez    $t9, 2b
    sh      $t4, 6($a1)
    li      $t9, 3
3:  lw      $t6, 8($a0)
    lw      $zero, 12($a0)
    addu    $t7, $t6, $t9
    lbu     $t8, 6($a1)
    addu    $t7, $t7, $t8
    addiu   $t9, $t9, -1
    bnez    $t9, 3b
    sb      $t7, 2($a0)
    li      $t9, 3
4:  lb      $s0, 2($a0)
    addu    $s1, $s0, $t9
    lhu     $s2, 6($a1)
    addu    $s1, $s1, $s2
    addiu   $t9, $t9, -1
    bnez    $t9, 4b
    sw      $s1, 12($a0)
    lw      $s3, 12($a0)
    b       5f
    lw      $s4, 0($a1)
5:  addu    $s5, $s4, $s3
    b       6f
    nop
6:  lw      $s6, 4($a0)
    addu    $s5, $s5, $s6
    jr      $ra
    sw      $s5, 16($a1)
    .size _start, . - _start
