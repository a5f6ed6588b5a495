# Entry of the translation workload: set up the stack, make a system call,
# run workload_main ROUNDS times (several frames of guest time), store its
# result, then jump to address 0 so a runner sees the end.
    .set noreorder

    ROUNDS = 60
    .section .text.start, "ax"
    .globl _start
    .type _start, @function
_start:
    la      $sp, _stack_top
    li      $a0, 1              # enter a critical section: a system call
    syscall
    nop
    li      $s0, ROUNDS
1:  jal     workload_main
    nop
    addiu   $s0, $s0, -1
    bgtz    $s0, 1b
    nop
    lui     $t0, 0x8010
    sw      $v0, 0x40($t0)
    jr      $zero
    nop
    .size _start, . - _start

# Unaligned word copy and the coprocessor-0 moves, which C does not reach.
    .globl unaligned_copy
    .type unaligned_copy, @function
unaligned_copy:
    lwl     $t0, 3($a0)
    lwr     $t0, 0($a0)
    nop
    swl     $t0, 3($a1)
    swr     $t0, 0($a1)
    mfc0    $v0, $12
    jr      $ra
    move    $v1, $t0
    .size unaligned_copy, . - unaligned_copy

# Sum of n, n-1, ..., 1 added to a1; sum_more is a second entry in the middle
# of sum_to, so the translation serves it with a shared body.
    .globl sum_to
    .type sum_to, @function
sum_to:
    move    $a1, $zero
    .globl sum_more
sum_more:
    addu    $a1, $a1, $a0
    addiu   $a0, $a0, -1
    bgtz    $a0, sum_more
    nop
    jr      $ra
    move    $v0, $a1
    .size sum_to, . - sum_to
