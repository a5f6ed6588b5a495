# Load-delay timing of translated code: a RAM load with nothing pending, then
# seven independent instructions (the first pays, five overlap the load, the
# last pays again), then the return.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
    .type _start, @function
_start:
    lw      $t0, 0($a0)
    addu    $t1, $t2, $t3
    addu    $t1, $t2, $t3
    addu    $t1, $t2, $t3
    addu    $t1, $t2, $t3
    addu    $t1, $t2, $t3
    addu    $t1, $t2, $t3
    addu    $t1, $t2, $t3
    jr      $ra
    nop
    .size _start, . - _start

# The loaded register touched right after the load and again later: the
# second touch closes the window that the load's commit opened.
    .globl touch_again
    .type touch_again, @function
touch_again:
    lw      $t0, 0($a0)
    addu    $t1, $t0, $t3
    addu    $t1, $t2, $t3
    addu    $t1, $t0, $t3
    addu    $t1, $t2, $t3
    jr      $ra
    nop
    .size touch_again, . - touch_again

# A loop of a1 turns, each ending its block with the backward branch.
    .globl count_down
    .type count_down, @function
count_down:
    addiu   $a1, $a1, -1
    bnez    $a1, count_down
    nop
    jr      $ra
    nop
    .size count_down, . - count_down

# The same loop polling I_MASK through a base register known to hold the
# I/O page: its blocks take the general code, without a fast path first.
    .globl poll_io
    .type poll_io, @function
poll_io:
    lui     $t1, 0x1F80
1:
    lw      $t0, 0x1074($t1)
    addiu   $a1, $a1, -1
    bnez    $a1, 1b
    nop
    jr      $ra
    nop
    .size poll_io, . - poll_io

# A loop of a1 turns over the bytes from a0: each turn loads a byte, stores
# it back one more and moves on, its block branching back to itself.
    .globl bump_bytes
    .type bump_bytes, @function
bump_bytes:
    lbu     $t0, 0($a0)
    addiu   $a1, $a1, -1
    addiu   $t0, $t0, 1
    sb      $t0, 0($a0)
    bnez    $a1, bump_bytes
    addiu   $a0, $a0, 1
    jr      $ra
    nop
    .size bump_bytes, . - bump_bytes

# The same loop downwards, from the byte at a0.
    .globl bump_bytes_down
    .type bump_bytes_down, @function
bump_bytes_down:
    lbu     $t0, 0($a0)
    addiu   $a1, $a1, -1
    addiu   $t0, $t0, 1
    sb      $t0, 0($a0)
    bnez    $a1, bump_bytes_down
    addiu   $a0, $a0, -1
    jr      $ra
    nop
    .size bump_bytes_down, . - bump_bytes_down

# A loop of a1 turns that stores the count left into the bytes from a0: its
# one store in no group.
    .globl fill_bytes
    .type fill_bytes, @function
fill_bytes:
    sb      $a1, 0($a0)
    addiu   $a1, $a1, -1
    bnez    $a1, fill_bytes
    addiu   $a0, $a0, 1
    jr      $ra
    nop
    .size fill_bytes, . - fill_bytes

# A loop of a1 turns that carries each byte from a0 on into the next, one
# more: a load and a store off a0 in one group, whose base the translator
# finds moved twice a turn, its span crossing a page at one turn.
    .globl carry_bytes
    .type carry_bytes, @function
carry_bytes:
    lbu     $t0, 0($a0)
    addiu   $a1, $a1, -1
    addiu   $t0, $t0, 1
    sb      $t0, 1($a0)
    or      $a0, $a0, $zero
    bnez    $a1, carry_bytes
    addiu   $a0, $a0, 1
    jr      $ra
    nop
    .size carry_bytes, . - carry_bytes

# A loop of a1 turns that stores the count left into the word its low bits
# pick from the 2 KB after a0, as a drawing loop picks its pixel: its one
# store, in no group and in the branch's delay slot, at an address that the
# turn works out within those bytes.
    .globl fill_masked
    .type fill_masked, @function
fill_masked:
    andi    $t0, $a1, 0x1FF
    sll     $t0, $t0, 2
    addu    $t0, $t0, $a0
    addiu   $a1, $a1, -1
    bnez    $a1, fill_masked
    sw      $a1, 4($t0)
    jr      $ra
    nop
    .size fill_masked, . - fill_masked

# A loop of a1 turns that adds up the words it walks through from a0, each
# word the step to the next one: its one load in no group, at an address the
# words themselves steer, off main RAM (to the scratchpad) and back.
    .globl sum_chased
    .type sum_chased, @function
sum_chased:
    lw      $t0, 0($a0)
    addiu   $a1, $a1, -1
    addu    $v0, $v0, $t0
    bnez    $a1, sum_chased
    addu    $a0, $a0, $t0
    jr      $ra
    nop
    .size sum_chased, . - sum_chased

# A loop of a1 turns that stores the count left into the bytes from a0 and
# then the count after the turn over the same byte: two stores in no group.
    .globl fill_twice
    .type fill_twice, @function
fill_twice:
    sb      $a1, 0($a0)
    addiu   $a0, $a0, 1
    addiu   $a1, $a1, -1
    bnez    $a1, fill_twice
    sb      $a1, -1($a0)
    jr      $ra
    nop
    .size fill_twice, . - fill_twice
