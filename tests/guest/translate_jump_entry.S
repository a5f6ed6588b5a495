# Functions whose first instruction is a jump: to another function with work
# in the delay slot, forward inside the function itself, to a function that
# begins with a jump in turn, and one whose delay slot is the entry of another
# function; each is called, and one is also reached by a jump from the middle
# of another; and two calls whose delay slot sets the return address, so the
# callee returns there and not to the link.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
    .type _start, @function
_start:
    addiu   $sp, $sp, -8
    sw      $ra, 0($sp)
    jal     jump_to_leaf
    li      $a0, 3
    move    $s0, $v0
    jal     jump_forward
    li      $v1, 1
    move    $s1, $v1
    jal     jump_to_jump
    li      $a0, 20
    move    $s2, $v0
    jal     jump_from_middle
    li      $a0, 40
    move    $s3, $v0
    jal     jump_into_slot
    li      $a0, 50
    move    $s4, $v0
    jal     slot_entry
    li      $a0, 60
    move    $s5, $v0
    jal     slot_sets_return
    li      $a0, 70
    move    $s6, $v0
    jal     slot_sets_return_jalr
    li      $a0, 80
    move    $s7, $v0
    lw      $ra, 0($sp)
    jr      $ra
    addiu   $sp, $sp, 8
    .size _start, . - _start

    .globl jump_to_leaf
    .type jump_to_leaf, @function
jump_to_leaf:                       # v0 = a0 + 10 + 1
    j       add_one
    addiu   $a0, $a0, 10
    .size jump_to_leaf, . - jump_to_leaf

    .globl add_one
    .type add_one, @function
add_one:
    jr      $ra
    addiu   $v0, $a0, 1
    .size add_one, . - add_one

    .globl jump_forward
    .type jump_forward, @function
jump_forward:                       # v1 = v1 + 2 + 5
    j       1f
    addiu   $v1, $v1, 2
    addiu   $v1, $v1, 100
1:  jr      $ra
    addiu   $v1, $v1, 5
    .size jump_forward, . - jump_forward

    .globl jump_to_jump
    .type jump_to_jump, @function
jump_to_jump:                       # v0 = a0 + 7 + 10 + 1
    j       jump_to_leaf
    addiu   $a0, $a0, 7
    .size jump_to_jump, . - jump_to_jump

    .globl jump_from_middle
    .type jump_from_middle, @function
jump_from_middle:                   # v0 = a0 * 2 + 10 + 1
    addu    $a0, $a0, $a0
    j       jump_to_leaf
    nop
    .size jump_from_middle, . - jump_from_middle

    .globl jump_into_slot
    .type jump_into_slot, @function
jump_into_slot:                     # v0 = a0 + 1 + 1
    j       add_one
    .size jump_into_slot, . - jump_into_slot
    .globl slot_entry
    .type slot_entry, @function
slot_entry:                         # the slot above; called, v0 = a0 + 1
    addiu   $a0, $a0, 1
    jr      $ra
    move    $v0, $a0
    .size slot_entry, . - slot_entry

    .globl slot_sets_return
    .type slot_sets_return, @function
slot_sets_return:                   # v0 = a0 + 1 + 1000: the slot's ra is the last write
    move    $t7, $ra
    la      $t9, returned_past_link
    jal     called_leaf
    move    $ra, $t9
    addiu   $v0, $v0, 100           # at the link: not reached
    .size slot_sets_return, . - slot_sets_return

    .globl called_leaf
    .type called_leaf, @function
called_leaf:
    jr      $ra
    addiu   $v0, $a0, 1
    .size called_leaf, . - called_leaf

    .globl returned_past_link
    .type returned_past_link, @function
returned_past_link:
    jr      $t7
    addiu   $v0, $v0, 1000
    .size returned_past_link, . - returned_past_link

    .globl slot_sets_return_jalr
    .type slot_sets_return_jalr, @function
slot_sets_return_jalr:              # the same through a register
    move    $t7, $ra
    la      $t8, called_leaf
    la      $t9, returned_past_link
    jalr    $t8
    move    $ra, $t9
    addiu   $v0, $v0, 100           # at the link: not reached
    j       returned_past_link
    nop
    .size slot_sets_return_jalr, . - slot_sets_return_jalr
