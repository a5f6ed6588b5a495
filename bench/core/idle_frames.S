# Frames of a game that draws for about a tenth of each frame and then waits
# for its VBlank handler to bump the frame counter: a0 the counter, a1 the
# frames to run, a2 a 16 KiB buffer the drawing fills.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
    .type _start, @function
_start:
    lw      $t0, 0($a0)
    nop
    addu    $t2, $t0, $a1
frame:
    li      $t5, 9000
draw:
    sll     $t7, $t5, 2
    andi    $t7, $t7, 0x3FFC
    addu    $t7, $t7, $a2
    sw      $t5, 0($t7)
    addiu   $t5, $t5, -1
    bnez    $t5, draw
    nop
    lw      $t0, 0($a0)
    nop
wait:
    lw      $t1, 0($a0)
    nop
    beq     $t1, $t0, wait
    nop
    bne     $t1, $t2, frame
    nop
    jr      $ra
    nop
    .size _start, . - _start
