# Waits for the VBlank bit of the interrupt status and acknowledges it,
# keeping its argument in a0 the whole time.
    .set noreorder
    .text
    .globl wait_vblank_tagged
    .type wait_vblank_tagged, @function
wait_vblank_tagged:
    lui     $t0, 0x1F80
1:  lw      $t1, 0x1070($t0)
    nop
    andi    $t1, $t1, 1
    beqz    $t1, 1b
    nop
    li      $t1, 0xFFFFFFFE
    sw      $t1, 0x1070($t0)
    jr      $ra
    nop
    .size wait_vblank_tagged, . - wait_vblank_tagged
