# GTE guest program: projects a triangle with RTPT, then NCLIP and AVSZ3, and
# stores the whole register file in gte_result (32 data words read with MFC2,
# 32 control words read with CFC2) and the screen FIFO in gte_screen (SWC2).
# Runners compare gte_result with the same commands called directly; the
# inputs are gte_control_input and gte_vertex_input. Ends spinning at gte_done.
    .set noreorder
    .set noat

    .section .text.start, "ax"
    .globl _start
    .type _start, @function
_start:
    la      $sp, _stack_top
    mfc0    $t0, $12            # SR: make coprocessor 2 usable
    lui     $t1, 0x4000
    or      $t0, $t0, $t1
    mtc0    $t0, $12
    nop

    # Control registers from the table, each by CTC2.
    la      $a0, gte_control_input
    .irp reg, 0, 1, 2, 3, 4, 5, 6, 7, 24, 25, 26, 27, 28, 29, 30
    lw      $t0, 4*\reg($a0)
    nop
    ctc2    $t0, $\reg
    .endr

    # The three vertices by LWC2.
    la      $a1, gte_vertex_input
    .irp reg, 0, 1, 2, 3, 4, 5
    lwc2    $\reg, 4*\reg($a1)
    .endr
    nop
    nop

    cop2    0x0280030           # RTPT, sf = 1
    nop
    nop
    cop2    0x1400006           # NCLIP
    nop
    nop
    cop2    0x158002D           # AVSZ3
    nop
    nop

    la      $a2, gte_result
    .irp reg, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31
    mfc2    $t0, $\reg
    nop
    sw      $t0, 4*\reg($a2)
    cfc2    $t1, $\reg
    nop
    sw      $t1, 128 + 4*\reg($a2)
    .endr

    la      $a3, gte_screen
    swc2    $12, 0($a3)
    swc2    $13, 4($a3)
    swc2    $14, 8($a3)
    swc2    $15, 12($a3)

    .globl gte_done
gte_done:
    b       gte_done
    nop
    .size _start, . - _start

    .section .rodata
    .balign 4
    .globl gte_control_input
# Control registers 0..31: a slightly turned view, the camera 3072 units away,
# H = 350, screen centre (160, 120), depth cue and ZSF3 = ZSF4 = 1/3 and 1/4.
gte_control_input:
    .word 0x00200FF0, 0xFFE0FFC0, 0x00100FF8, 0xFFF00040, 0x00000FF0   # RT
    .word 0x00000010, 0xFFFFFFF0, 0x00000C00                           # TR
    .word 0, 0, 0, 0, 0, 0, 0, 0                                       # L, BK
    .word 0, 0, 0, 0, 0, 0, 0, 0                                       # LC, FC
    .word 0x00A00000, 0x00780000, 0x0000015E                           # OFX, OFY, H
    .word 0xFFFFF000, 0x01400000, 0x00000555, 0x00000400, 0            # DQA, DQB, ZSF3, ZSF4
    .globl gte_vertex_input
# V0 = (-200, -150, 100), V1 = (250, -100, -50), V2 = (0, 300, 200).
gte_vertex_input:
    .word 0xFF6AFF38, 0x00000064, 0xFF9C00FA, 0xFFFFFFCE, 0x012C0000, 0x000000C8

    .section .bss
    .balign 4
    .globl gte_result
gte_result:
    .space 256
    .globl gte_screen
gte_screen:
    .space 16
