# CRC-32 (reflected, polynomial 0xEDB88320) over a generated 4 KiB buffer,
# through nested calls that keep ra and saved registers on the stack. The
# buffer is at BUFFER and the result word at RESULTS; the program ends
# spinning at crc_done.
    .set noreorder

    RESULTS = 0x80180000
    BUFFER  = 0x80170000
    TABLE   = 0x80160000
    LENGTH  = 4096

    .section .text.start, "ax"
    .globl _start
_start:
    la      $sp, _stack_top
    li      $a0, BUFFER
    jal     crc_fill
    li      $a1, LENGTH
    jal     crc_build_table
    nop
    li      $a0, BUFFER
    jal     crc_block
    li      $a1, LENGTH
    li      $t0, RESULTS
    sw      $v0, 0($t0)
    .globl crc_done
crc_done:
    b       crc_done
    nop

# Bytes i * 7 + 3.
crc_fill:
    move    $t0, $zero
1:  sll     $t1, $t0, 3
    subu    $t1, $t1, $t0
    addiu   $t1, $t1, 3
    addu    $t2, $a0, $t0
    sb      $t1, 0($t2)
    addiu   $t0, $t0, 1
    bne     $t0, $a1, 1b
    nop
    jr      $ra
    nop

crc_build_table:
    li      $t0, TABLE
    li      $t4, 0xEDB88320
    move    $t1, $zero              # n
2:  move    $t2, $t1                # c
    li      $t3, 8
1:  andi    $t5, $t2, 1
    beqz    $t5, 3f
    srl     $t2, $t2, 1
    xor     $t2, $t2, $t4
3:  addiu   $t3, $t3, -1
    bgtz    $t3, 1b
    nop
    sll     $t5, $t1, 2
    addu    $t5, $t5, $t0
    sw      $t2, 0($t5)
    addiu   $t1, $t1, 1
    sltiu   $t5, $t1, 256
    bnez    $t5, 2b
    nop
    jr      $ra
    nop

# v0 = CRC-32 of a1 bytes at a0; one call of crc_byte per byte.
crc_block:
    addiu   $sp, $sp, -16
    sw      $ra, 12($sp)
    sw      $s0, 8($sp)
    sw      $s1, 4($sp)
    move    $s0, $a0
    addu    $s1, $a0, $a1
    li      $v0, -1
1:  lbu     $a0, 0($s0)
    jal     crc_byte
    addiu   $s0, $s0, 1
    bne     $s0, $s1, 1b
    nop
    nor     $v0, $v0, $zero
    lw      $ra, 12($sp)
    lw      $s0, 8($sp)
    lw      $s1, 4($sp)
    jr      $ra
    addiu   $sp, $sp, 16

# v0 = the CRC register v0 advanced by the byte a0.
crc_byte:
    xor     $t0, $v0, $a0
    andi    $t0, $t0, 0xFF
    sll     $t0, $t0, 2
    li      $t1, TABLE
    addu    $t0, $t0, $t1
    lw      $t0, 0($t0)
    srl     $v0, $v0, 8
    jr      $ra
    xor     $v0, $v0, $t0
