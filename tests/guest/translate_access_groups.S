# Loads and stores off one base register that translated code tests once:
# a group across a page boundary and one in the scratchpad, which the
# general code makes whole; one in the first 64 KB, whose page has notes, so
# its stores take the bus's whole path; one through KSEG1 with negative
# offsets; and a long run of byte loads, some of whose charges find events
# due. Each loop runs more than once, so that its later rounds run from
# cached lines.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
    .type _start, @function
_start:
    li      $a0, 0x80100FFC     # the last word of a page
    li      $t9, 3
    li      $t0, 0x11223344
1:  sw      $t0, 0($a0)
    lw      $t1, 0($a0)
    lw      $t2, 4($a0)
    addu    $t2, $t2, $t1
    addiu   $t9, $t9, -1
    bnez    $t9, 1b
    sw      $t2, 8($a0)
    li      $a1, 0x1F800000     # the scratchpad
    addu    $a1, $a1, $zero     # a base the translator cannot know: the test is made at run time
    li      $t9, 3
2:  sw      $t2, 0($a1)
    lhu     $t3, 2($a1)
    sb      $t3, 5($a1)
    lw      $t4, 4($a1)
    addiu   $t9, $t9, -1
    bnez    $t9, 2b
    addu    $t2, $t2, $t4
    li      $a2, 0x80008000     # the first 64 KB: notes on every store
    li      $t9, 3
3:  sw      $t2, 0($a2)
    sh      $t3, 4($a2)
    lbu     $t5, 1($a2)
    sw      $t5, 8($a2)
    addiu   $t9, $t9, -1
    bnez    $t9, 3b
    addu    $t2, $t2, $t5
    li      $a3, 0xA0101010     # RAM through KSEG1, below the base
    li      $t9, 3
4:  sw      $t2, -16($a3)
    lw      $t6, -16($a3)
    sb      $t6, -9($a3)
    lh      $t7, -10($a3)
    addiu   $t9, $t9, -1
    bnez    $t9, 4b
    addu    $t2, $t2, $t7
    li      $a0, 0x80102000
    li      $t9, 12000
5:  lbu     $t0, 0($a0)
    lbu     $t1, 1($a0)
    addu    $t0, $t0, $t9
    sb      $t0, 2($a0)
    addu    $t2, $t2, $t1
    addiu   $t9, $t9, -1
    bnez    $t9, 5b
    addiu   $a0, $a0, 1
    jr      $ra
    move    $s0, $t2
    .size _start, . - _start
