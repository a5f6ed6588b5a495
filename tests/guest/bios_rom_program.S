# A small program in the BIOS form: it starts at the reset vector and runs
# from the ROM, calls a recursive function, sums a table of its own ROM and
# multiplies in a loop, leaves its results in RAM at 0x80100000 and then
# jumps to address 0 so a runner sees the end.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
    .type _start, @function
_start:
    lui     $sp, 0x801F
    ori     $sp, $sp, 0xFF00
    lui     $s0, 0x8010
    jal     fib
    li      $a0, 15
    sw      $v0, 0($s0)
    la      $a0, rom_words
    jal     checksum
    li      $a1, 8
    sw      $v0, 4($s0)
    jal     squares
    li      $a0, 100
    sw      $v0, 8($s0)
    li      $t0, 0x600D
    jr      $zero
    sw      $t0, 12($s0)
    .size _start, . - _start

# The boot exception vector: nothing here raises one, so it ends the run.
    .org    0x180
    .globl boot_exception
    .type boot_exception, @function
boot_exception:
    jr      $zero
    nop
    .size boot_exception, . - boot_exception

# fib(a0), recursively.
    .type fib, @function
fib:
    addiu   $sp, $sp, -12
    sw      $ra, 0($sp)
    sw      $s0, 4($sp)
    sw      $s1, 8($sp)
    slti    $t0, $a0, 2
    bnez    $t0, 1f
    move    $v0, $a0
    move    $s0, $a0
    jal     fib
    addiu   $a0, $s0, -1
    move    $s1, $v0
    jal     fib
    addiu   $a0, $s0, -2
    addu    $v0, $v0, $s1
1:  lw      $ra, 0($sp)
    lw      $s0, 4($sp)
    lw      $s1, 8($sp)
    jr      $ra
    addiu   $sp, $sp, 12
    .size fib, . - fib

# The a1 words at a0, each rotated into the sum by 5 bits.
    .type checksum, @function
checksum:
    move    $v0, $zero
1:  lw      $t0, 0($a0)
    addiu   $a0, $a0, 4
    sll     $t1, $v0, 5
    srl     $t2, $v0, 27
    or      $v0, $t1, $t2
    xor     $v0, $v0, $t0
    addiu   $a1, $a1, -1
    bgtz    $a1, 1b
    nop
    jr      $ra
    nop
    .size checksum, . - checksum

# The sum of i * i for i from a0 down to 1.
    .type squares, @function
squares:
    move    $v0, $zero
1:  mult    $a0, $a0
    mflo    $t0
    addu    $v0, $v0, $t0
    addiu   $a0, $a0, -1
    bgtz    $a0, 1b
    nop
    jr      $ra
    nop
    .size squares, . - squares

    .section .rodata
    .type rom_words, @object
rom_words:
    .word   0x01234567, 0x89ABCDEF, 0x0F1E2D3C, 0x4B5A6978
    .word   0x11111111, 0x22222222, 0x7FFFFFFF, 0x00000001
    .size rom_words, . - rom_words
