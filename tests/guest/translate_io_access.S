# Blocks whose I/O accesses go through the general code's timed access on
# their fast path, the rest of each block native: a VRAM read-back loop on
# GPUREAD after GP0 stores, a status poll, a DMA start store and a poll long
# enough that events fall due at its loads. Each function sets its base, so
# that the translator knows it.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
    .type _start, @function
_start:
    move    $s7, $ra
    lui     $s6, 0x8010
    jal     gp0_upload
    nop
    jal     gpuread_sum
    li      $t9, 8
    jal     status_poll
    li      $t9, 40
    jal     dma_clear
    nop
    jal     long_poll
    nop
    jr      $s7
    nop
    .size _start, . - _start

# Eight pixels to VRAM at (0, 0), then the read-back command: GP0 stores.
    .type gp0_upload, @function
gp0_upload:
    lui     $s2, 0x1F80
    lui     $t0, 0xA000
    sw      $t0, 0x1810($s2)
    sw      $zero, 0x1810($s2)
    lui     $t1, 0x0001
    ori     $t1, $t1, 0x0008
    sw      $t1, 0x1810($s2)
    li      $t2, 4
    lui     $t3, 0x1234
1:  ori     $t4, $t3, 0x5678
    sw      $t4, 0x1810($s2)
    addiu   $t3, $t3, 0x0101
    addiu   $t2, $t2, -1
    bnez    $t2, 1b
    nop
    lui     $t0, 0xC000
    sw      $t0, 0x1810($s2)
    sw      $zero, 0x1810($s2)
    jr      $ra
    sw      $t1, 0x1810($s2)
    .size gp0_upload, . - gp0_upload

# The read-back words summed: the GPUREAD load, its value used at once.
    .type gpuread_sum, @function
gpuread_sum:
    lui     $s2, 0x1F80
    move    $s0, $zero
1:  lw      $v0, 0x1810($s2)
    addiu   $t9, $t9, -1
    addu    $s0, $s0, $v0
    bnez    $t9, 1b
    sw      $v0, 0($s6)
    jr      $ra
    nop
    .size gpuread_sum, . - gpuread_sum

# The GPU status and timer 1's counter polled, as a wait loop polls.
    .type status_poll, @function
status_poll:
    lui     $s2, 0x1F80
    move    $s1, $zero
1:  lw      $v0, 0x1814($s2)
    lhu     $v1, 0x1110($s2)
    srl     $v0, $v0, 26
    andi    $v0, $v0, 1
    addu    $s1, $s1, $v0
    addu    $s1, $s1, $v1
    addiu   $t9, $t9, -1
    bnez    $t9, 1b
    nop
    jr      $ra
    nop
    .size status_poll, . - status_poll

# The ordering-table clear: DPCR's enable, the address, the count, then the
# start store in CHCR, which writes RAM.
    .type dma_clear, @function
dma_clear:
    lui     $s2, 0x1F80
    lw      $t0, 0x10F0($s2)
    lui     $t1, 0x0800
    or      $t0, $t0, $t1
    sw      $t0, 0x10F0($s2)
    lui     $t2, 0x0010
    ori     $t2, $t2, 0x0100
    sw      $t2, 0x10E0($s2)
    li      $t3, 16
    sw      $t3, 0x10E4($s2)
    lui     $t4, 0x1100
    ori     $t4, $t4, 0x0002
    sw      $t4, 0x10E8($s2)
    lw      $s3, 0x10E8($s2)
    jr      $ra
    lw      $s4, 0x100($s6)
    .size dma_clear, . - dma_clear

# I_STAT polled for many turns: the counter's events fall due at its loads.
    .type long_poll, @function
long_poll:
    lui     $s2, 0x1F80
    lui     $t9, 0x0004
    move    $s5, $zero
1:  lw      $v0, 0x1070($s2)
    addiu   $t9, $t9, -1
    andi    $v0, $v0, 1
    bnez    $t9, 1b
    addu    $s5, $s5, $v0
    jr      $ra
    nop
    .size long_poll, . - long_poll
