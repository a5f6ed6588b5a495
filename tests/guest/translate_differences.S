# The few instructions whose outcome depends on where the code runs: the
# BIOS form of a translation traps overflow and misaligned word and
# halfword accesses, the game form and the interpreter do not trap overflow,
# and the interpreter raises a guest address error for a misaligned access.
# RFE and MTC0 to Cause, which keep the console's semantics everywhere.
# Each leaf sits at a fixed offset from the load address; a0 and a1 are the
# operands, v0 the result.
    .set noreorder
    .set noat

    .section .text.start, "ax"
    .globl _start
    .type _start, @function
_start:
add_signed:                         # +0x00
    add     $v0, $a0, $a1
    jr      $ra
    nop
    .size _start, . - _start

    .org 0x10
    .globl addi_signed
    .type addi_signed, @function
addi_signed:                        # +0x10
    addi    $v0, $a0, 1
    jr      $ra
    nop
    .size addi_signed, . - addi_signed

    .org 0x20
    .globl load_word
    .type load_word, @function
load_word:                          # +0x20
    lw      $v0, 2($a0)
    jr      $ra
    nop
    .size load_word, . - load_word

    .org 0x30
    .globl store_word
    .type store_word, @function
store_word:                         # +0x30
    sw      $a1, 1($a0)
    jr      $ra
    nop
    .size store_word, . - store_word

    .org 0x40
    .globl load_half
    .type load_half, @function
load_half:                          # +0x40
    lh      $v0, 1($a0)
    jr      $ra
    nop
    .size load_half, . - load_half

    .org 0x50
    .globl pop_mode_stack
    .type pop_mode_stack, @function
pop_mode_stack:                     # +0x50: SR = a0, RFE, v0 = SR
    mtc0    $a0, $12
    rfe
    mfc0    $v0, $12
    jr      $ra
    nop
    .size pop_mode_stack, . - pop_mode_stack

    .org 0x70
    .globl write_cause
    .type write_cause, @function
write_cause:                        # +0x70: Cause = a0, v0 = Cause
    mtc0    $a0, $13
    mfc0    $v0, $13
    jr      $ra
    nop
    .size write_cause, . - write_cause
