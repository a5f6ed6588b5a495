# Precision geometry guest program: projects three vertices with RTPT to
# positions between pixels and moves their SXY words into two polygon
# packets at 0x80100000: a flat triangle filled by SWC2, and a flat textured
# triangle filled by MFC2/SW, an LW/SW copy and an LW/ADDIU/SW that moves the
# third vertex 8 pixels right. Ends by jumping to address 0.
    .set noreorder
    .set noat

    .section .text.start, "ax"
    .globl _start
    .type _start, @function
_start:
    la      $a0, mesh_in
    .irp reg, 0, 1, 2, 3, 4, 5, 6, 7, 24, 25, 26
    lw      $t0, 4*\reg($a0)
    nop
    ctc2    $t0, $\reg
    .endr
    .irp reg, 0, 1, 2, 3, 4, 5
    lwc2    $\reg, 128 + 4*\reg($a0)
    .endr
    nop
    cop2    0x0280030           # RTPT, sf = 1
    lui     $a2, 0x8010
    lui     $t0, 0x2000         # flat triangle, blue
    ori     $t0, $t0, 0x00FF
    sw      $t0, 0($a2)
    swc2    $12, 4($a2)
    swc2    $13, 8($a2)
    swc2    $14, 12($a2)
    lui     $t0, 0x2480         # flat textured triangle
    ori     $t0, $t0, 0x8080
    sw      $t0, 16($a2)
    mfc2    $t1, $12
    nop
    sw      $t1, 20($a2)
    sw      $zero, 24($a2)
    lw      $t2, 8($a2)
    nop
    sw      $t2, 28($a2)
    li      $t0, 0x10
    sw      $t0, 32($a2)
    lw      $t3, 12($a2)
    nop
    addiu   $t3, $t3, 8
    sw      $t3, 36($a2)
    li      $t0, 0x1000
    sw      $t0, 40($a2)
    jr      $zero
    nop
    .size _start, . - _start

    .section .rodata
    .balign 4
    .globl mesh_in
# Control registers 0..31 (no rotation, camera 1000 units away, H = 500,
# centre (160.25, 120.5)), then V0, V1, V2.
mesh_in:
    .word 0x00001000, 0, 0x00001000, 0, 0x00001000, 0, 0, 1000
    .word 0, 0, 0, 0, 0, 0, 0, 0
    .word 0, 0, 0, 0, 0, 0, 0, 0
    .word 0x00A04000, 0x00788000, 500, 0, 0, 0, 0, 0
    .word 0xFFCDFF9B, 0, 0xFFCF0067, 0, 0x004B0000, 200
