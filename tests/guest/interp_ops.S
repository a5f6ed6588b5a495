# Instruction cases for the interpreter: each case leaves one word in the
# result table at RESULTS, in the order the interpreter test lists them. The
# program ends spinning at ops_done.
    .set noreorder
    .set noat

    RESULTS = 0x80180000
    DATA    = 0x80170000

    .macro REC reg
    sw      \reg, 0($s0)
    addiu   $s0, $s0, 4
    .endm

    .section .text.start, "ax"
    .globl _start
_start:
    li      $s0, RESULTS
    li      $s1, DATA
    li      $t0, 0x44332211
    sw      $t0, 0($s1)
    li      $t0, 0x88776655
    sw      $t0, 4($s1)
    li      $t0, 0x0000FF80
    sw      $t0, 16($s1)

# ---- ALU ----
    li      $t0, 0x7FFFFFFF
    addu    $t1, $t0, 1
    REC     $t1                     # 0 addu wraps
    li      $t2, 1
    add     $t1, $t0, $t2
    REC     $t1                     # 1 add wraps without a trap
    li      $t0, -1
    addiu   $t1, $t0, -1
    REC     $t1                     # 2 addiu
    li      $t0, 0x7FFFFFFF
    addi    $t1, $t0, 1
    REC     $t1                     # 3 addi wraps without a trap
    li      $t0, 5
    li      $t1, 7
    subu    $t2, $t0, $t1
    REC     $t2                     # 4 subu
    li      $t0, 0x80000000
    li      $t1, 1
    sub     $t2, $t0, $t1
    REC     $t2                     # 5 sub wraps
    li      $t0, 0xF0F0F0F0
    li      $t1, 0xFF00FF00
    and     $t2, $t0, $t1
    REC     $t2                     # 6 and
    or      $t2, $t0, $t1
    REC     $t2                     # 7 or
    xor     $t2, $t0, $t1
    REC     $t2                     # 8 xor
    nor     $t2, $t0, $t1
    REC     $t2                     # 9 nor
    andi    $t2, $t0, 0xFFFF
    REC     $t2                     # 10 andi zero-extends
    li      $t0, 0x12340000
    ori     $t2, $t0, 0x8001
    REC     $t2                     # 11 ori zero-extends
    li      $t0, 0xFFFF0000
    xori    $t2, $t0, 0xFFFF
    REC     $t2                     # 12 xori
    lui     $t2, 0x8001
    REC     $t2                     # 13 lui
    li      $t0, -1
    li      $t1, 1
    slt     $t2, $t0, $t1
    REC     $t2                     # 14 slt signed
    sltu    $t2, $t0, $t1
    REC     $t2                     # 15 sltu unsigned
    li      $t0, -5
    slti    $t2, $t0, -4
    REC     $t2                     # 16 slti
    li      $t0, 1
    sltiu   $t2, $t0, -1
    REC     $t2                     # 17 sltiu compares with the sign-extended immediate
    slti    $t2, $zero, -1
    REC     $t2                     # 18 slti false

# ---- Shifts ----
    li      $t0, 0x80000001
    sll     $t2, $t0, 4
    REC     $t2                     # 19 sll
    li      $t0, 0x80000000
    srl     $t2, $t0, 31
    REC     $t2                     # 20 srl
    sra     $t2, $t0, 31
    REC     $t2                     # 21 sra
    li      $t0, 0x40000000
    li      $t1, 33
    sllv    $t2, $t0, $t1
    REC     $t2                     # 22 sllv uses the low five bits
    li      $t0, 0xF0000000
    li      $t1, 36
    srlv    $t2, $t0, $t1
    REC     $t2                     # 23 srlv
    srav    $t2, $t0, $t1
    REC     $t2                     # 24 srav

# ---- Branches: the slot always runs, the skipped add only when not taken ----
    li      $t0, 5
    li      $t2, 0
    beq     $t0, $t0, 1f
    addiu   $t2, $t2, 1
    addiu   $t2, $t2, 100
1:  REC     $t2                     # 25 beq taken
    li      $t2, 0
    bne     $t0, $t0, 1f
    addiu   $t2, $t2, 1
    addiu   $t2, $t2, 10
1:  REC     $t2                     # 26 bne not taken
    li      $t2, 0
    blez    $zero, 1f
    addiu   $t2, $t2, 1
    addiu   $t2, $t2, 100
1:  REC     $t2                     # 27 blez on zero taken
    li      $t1, -1
    li      $t2, 0
    bgtz    $t1, 1f
    addiu   $t2, $t2, 1
    addiu   $t2, $t2, 10
1:  REC     $t2                     # 28 bgtz on -1 not taken
    li      $t2, 0
    bltz    $t1, 1f
    addiu   $t2, $t2, 1
    addiu   $t2, $t2, 100
1:  REC     $t2                     # 29 bltz on -1 taken
    li      $t2, 0
    bgez    $zero, 1f
    addiu   $t2, $t2, 1
    addiu   $t2, $t2, 100
1:  REC     $t2                     # 30 bgez on zero taken
    li      $t1, 1
    bltzal  $t1, 1f
    nop
2:  la      $t3, 2b
    subu    $t4, $ra, $t3
    REC     $t4                     # 31 bltzal not taken still links
1:  li      $t2, 0
    bgezal  $zero, 1f
    addiu   $t2, $t2, 1
2:  addiu   $t2, $t2, 100
1:  la      $t3, 2b
    subu    $t4, $ra, $t3
    addu    $t4, $t4, $t2
    REC     $t4                     # 32 bgezal taken links (link offset 0 + slot 1)
    jal     ops_double
    li      $a0, 21
    REC     $v0                     # 33 jal and jr
    la      $t6, ops_double_t5
    jalr    $t5, $t6
    li      $a0, 50
2:  la      $t3, 2b
    subu    $t4, $t5, $t3
    addu    $t4, $t4, $v0
    REC     $t4                     # 34 jalr links into rd
    li      $t2, 0
    j       1f
    addiu   $t2, $t2, 3
    addiu   $t2, $t2, 100
1:  REC     $t2                     # 35 j with its slot

# ---- Loads take effect at once outside the kernel ----
    lw      $t0, 0($s1)
    addu    $t1, $t0, $zero
    REC     $t1                     # 36 loaded value used by the next instruction

# ---- Partial-word loads and stores ----
    li      $t0, 0xAABBCCDD
    lwl     $t0, 0($s1)
    REC     $t0                     # 37 lwl offset 0
    li      $t0, 0xAABBCCDD
    lwl     $t0, 2($s1)
    REC     $t0                     # 38 lwl offset 2
    li      $t0, 0xAABBCCDD
    lwr     $t0, 1($s1)
    REC     $t0                     # 39 lwr offset 1
    li      $t0, 0xAABBCCDD
    lwr     $t0, 3($s1)
    REC     $t0                     # 40 lwr offset 3
    li      $t0, 0xAAAAAAAA
    lwr     $t0, 1($s1)
    lwl     $t0, 4($s1)
    REC     $t0                     # 41 unaligned word load pair
    li      $t0, 0xAABBCCDD
    li      $t1, 0x44332211
    sw      $t1, 8($s1)
    swl     $t0, 9($s1)
    lw      $t2, 8($s1)
    REC     $t2                     # 42 swl offset 1
    sw      $t1, 8($s1)
    swr     $t0, 10($s1)
    lw      $t2, 8($s1)
    REC     $t2                     # 43 swr offset 2
    sw      $zero, 8($s1)
    sw      $zero, 12($s1)
    swr     $t0, 9($s1)
    swl     $t0, 12($s1)
    lw      $t2, 8($s1)
    REC     $t2                     # 44 unaligned word store pair, first word
    lw      $t2, 12($s1)
    REC     $t2                     # 45 unaligned word store pair, second word
    lb      $t2, 16($s1)
    REC     $t2                     # 46 lb sign-extends
    lbu     $t2, 16($s1)
    REC     $t2                     # 47 lbu
    lh      $t2, 16($s1)
    REC     $t2                     # 48 lh sign-extends
    lhu     $t2, 16($s1)
    REC     $t2                     # 49 lhu
    lb      $t2, 17($s1)
    REC     $t2                     # 50 lb of 0xFF
    sw      $zero, 20($s1)
    li      $t0, 0x123456AB
    sb      $t0, 21($s1)
    sh      $t0, 22($s1)
    lw      $t2, 20($s1)
    REC     $t2                     # 51 sb and sh

# ---- Multiply and divide ----
    li      $t0, -3
    li      $t1, 7
    mult    $t0, $t1
    mflo    $t2
    REC     $t2                     # 52 mult lo
    mfhi    $t2
    REC     $t2                     # 53 mult hi
    li      $t0, -1
    multu   $t0, $t0
    mflo    $t2
    REC     $t2                     # 54 multu lo
    mfhi    $t2
    REC     $t2                     # 55 multu hi
    li      $t0, 0x80000000
    mult    $t0, $t0
    mfhi    $t2
    REC     $t2                     # 56 mult of two minimums, hi
    li      $t0, 7
    li      $t1, -2
    div     $zero, $t0, $t1
    mflo    $t2
    REC     $t2                     # 57 div truncates toward zero
    mfhi    $t2
    REC     $t2                     # 58 remainder takes the dividend's sign
    li      $t0, -7
    li      $t1, 2
    div     $zero, $t0, $t1
    mflo    $t2
    REC     $t2                     # 59
    mfhi    $t2
    REC     $t2                     # 60
    li      $t0, -5
    div     $zero, $t0, $zero
    mflo    $t2
    REC     $t2                     # 61 div by zero, negative dividend: lo 1
    mfhi    $t2
    REC     $t2                     # 62 hi = dividend
    li      $t0, 5
    div     $zero, $t0, $zero
    mflo    $t2
    REC     $t2                     # 63 div by zero, positive dividend: lo -1
    mfhi    $t2
    REC     $t2                     # 64
    li      $t0, 0x80000000
    li      $t1, -1
    div     $zero, $t0, $t1
    mflo    $t2
    REC     $t2                     # 65 0x80000000 / -1
    mfhi    $t2
    REC     $t2                     # 66
    divu    $zero, $t0, $zero
    mflo    $t2
    REC     $t2                     # 67 divu by zero
    mfhi    $t2
    REC     $t2                     # 68
    li      $t0, -1
    li      $t1, 16
    divu    $zero, $t0, $t1
    mflo    $t2
    REC     $t2                     # 69 divu
    mfhi    $t2
    REC     $t2                     # 70
    li      $t0, 0x5A5A1234
    mthi    $t0
    mtlo    $zero
    mfhi    $t2
    REC     $t2                     # 71 mthi
    mflo    $t2
    REC     $t2                     # 72 mtlo

    .globl ops_done
ops_done:
    b       ops_done
    nop

ops_double:
    jr      $ra
    addu    $v0, $a0, $a0

ops_double_t5:
    jr      $t5
    addu    $v0, $a0, $a0
