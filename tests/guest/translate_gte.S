# GTE moves and a command in translated code: control registers by CTC2, a
# vertex by LWC2, RTPS, then the register file read back with MFC2 and CFC2
# to 0x80100000 (64 words), SXY2 stored by SWC2 after them, and an MTC2 of
# LZCS read back as LZCR. Ends by jumping to address 0.
    .set noreorder
    .set noat

    .section .text.start, "ax"
    .globl _start
    .type _start, @function
_start:
    la      $a0, gte_in
    .irp reg, 0, 1, 2, 3, 4, 5, 6, 7, 24, 25, 26, 27, 28, 29, 30
    lw      $t0, 4*\reg($a0)
    nop
    ctc2    $t0, $\reg
    .endr
    lwc2    $0, 128($a0)
    lwc2    $1, 132($a0)
    cop2    0x0180001           # RTPS, sf = 1
    lui     $a2, 0x8010
    .irp reg, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31
    mfc2    $t0, $\reg
    cfc2    $t1, $\reg
    sw      $t0, 4*\reg($a2)
    sw      $t1, 128 + 4*\reg($a2)
    .endr
    swc2    $14, 256($a2)
    lui     $t2, 0xFFF0
    mtc2    $t2, $30
    nop
    mfc2    $t3, $31
    nop
    sw      $t3, 260($a2)
    jr      $zero
    nop
    .size _start, . - _start

    .section .rodata
    .balign 4
    .globl gte_in
# Control registers 0..31 (a turned view, camera 3072 units away, H = 350,
# centre (160, 120)), then V0 = (-200, -150, 100).
gte_in:
    .word 0x00200FF0, 0xFFE0FFC0, 0x00100FF8, 0xFFF00040, 0x00000FF0
    .word 0x00000010, 0xFFFFFFF0, 0x00000C00
    .word 0, 0, 0, 0, 0, 0, 0, 0
    .word 0, 0, 0, 0, 0, 0, 0, 0
    .word 0x00A00000, 0x00780000, 0x0000015E
    .word 0xFFFFF000, 0x01400000, 0x00000555, 0x00000400, 0
    .word 0xFF6AFF38, 0x00000064

