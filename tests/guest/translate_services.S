# Functions at fixed places for the core's services on translated code: a
# stretch of loads and stores to record and replay, a long straight block
# for precise interrupt slices, a draw-distance comparison site, and a copy
# of the VSync query routine as the game lays it out.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
    .type _start, @function
_start:
    jr      $ra
    nop
    .size _start, . - _start

# +0x100: loads from a0, stores to a1; the first store's value depends on a2.
    .org 0x100
    .globl record_stretch
    .type record_stretch, @function
record_stretch:
    lw      $t0, 0($a0)
    lw      $t1, 4($a0)
    addu    $t2, $t0, $a2
    sw      $t2, 0($a1)
    lbu     $t3, 8($a0)
    addu    $t3, $t3, $t1
    sh      $t3, 4($a1)
    jr      $ra
    sb      $t0, 6($a1)
    .size record_stretch, . - record_stretch

# +0x200: twenty instructions of one cycle each, then the return.
    .org 0x200
    .globl slice_block
    .type slice_block, @function
slice_block:
    .rept 20
    addiu   $t0, $t0, 1
    .endr
    jr      $ra
    nop
    .size slice_block, . - slice_block

# +0x300: the game compares its draw distance in a0 with a1.
    .org 0x300
    .globl clamp_site
    .type clamp_site, @function
clamp_site:
    slt     $v0, $a0, $a1
    jr      $ra
    nop
    .size clamp_site, . - clamp_site

# +0x380: waits until the counter at a0, which the VBlank handler bumps,
# has moved on by a1; t3 counts the iterations down, and with a3 non-zero
# each iteration also reads the word at a3 (GPUSTAT), with a2 non-zero
# stores t3 at a2.
    .org 0x380
    .globl idle_wait
    .type idle_wait, @function
idle_wait:
    lw      $t0, 0($a0)
    nop
    addu    $t2, $t0, $a1
    bnez    $a3, 2f
    nop
    bnez    $a2, 3f
    nop
1:  lw      $t1, 0($a0)
    nop
    bne     $t1, $t2, 1b
    addiu   $t3, $t3, -1
    jr      $ra
    nop
2:  lw      $t4, 0($a3)
    lw      $t1, 0($a0)
    nop
    bne     $t1, $t2, 2b
    nop
    jr      $ra
    nop
3:  sw      $t3, 0($a2)
    lw      $t1, 0($a0)
    nop
    bne     $t1, $t2, 3b
    addiu   $t3, $t3, -1
    jr      $ra
    nop
    .size idle_wait, . - idle_wait

# +0x400: the VSync query routine: with a0 = -1 it returns the VBlank counter
# at 0x8009001C; the words at 0x80090010 and 0x80090014 point at GPUSTAT and
# root counter 1, 0x80090018 holds the cached timer value.
    .org 0x400
    .globl vsync_query
    .type vsync_query, @function
vsync_query:
    lui     $v0, 0x8009
    lw      $v0, 0x10($v0)
    lui     $v1, 0x8009
    lw      $v1, 0x14($v1)
    addiu   $sp, $sp, -32
    sw      $ra, 24($sp)
    sw      $s1, 20($sp)
    sw      $s0, 16($sp)
    lw      $s0, 0($v0)
    lw      $v0, 0($v1)
    lui     $v1, 0x8009
    lw      $v1, 0x18($v1)
    subu    $v0, $v0, $v1
    bltz    $a0, 1f
    andi    $s1, $v0, 0xFFFF
    nop
1:  lui     $v0, 0x8009
    lw      $v0, 0x1C($v0)
    j       2f
    nop
    .org 0x400 + 0x130
2:  lw      $ra, 24($sp)
    lw      $s1, 20($sp)
    lw      $s0, 16($sp)
    addiu   $sp, $sp, 32
    jr      $ra
    nop
    .size vsync_query, . - vsync_query
