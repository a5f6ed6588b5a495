# Address errors raised inside and outside branch delay slots. The program
# records the addresses of the faulting branches and instruction first, then
# its handler records EPC, Cause and BadVaddr of each exception. A branch
# that wrongly completes its transfer after the fault sets the word at FLAG.
    .set noreorder
    .set noat

    RESULTS = 0x80180000
    FLAG    = 0x80180100
    VECTOR  = 0x80000080

    .macro REC reg
    sw      \reg, 0($s0)
    addiu   $s0, $s0, 4
    .endm

    .section .text.start, "ax"
    .globl _start
_start:
    mtc0    $zero, $12              # exceptions go to the RAM vector
    li      $s0, RESULTS
    li      $s2, FLAG
    sw      $zero, 0($s2)
    la      $t0, exc_stub           # the vector jumps to exc_handler
    lw      $t1, 0($t0)
    lw      $t2, 4($t0)
    li      $t3, VECTOR
    sw      $t1, 0($t3)
    sw      $t2, 4($t3)
    la      $t0, exc_branch_load
    REC     $t0
    la      $t0, exc_branch_store
    REC     $t0
    la      $t0, exc_plain_load
    REC     $t0

    li      $t0, 0x80170001
    la      $s1, 1f
exc_branch_load:
    beq     $zero, $zero, exc_wrong
    lw      $t1, 0($t0)             # misaligned load in a taken branch's slot
1:  la      $s1, 1f
    la      $t7, exc_wrong
exc_branch_store:
    jr      $t7
    sw      $t1, 2($t0)             # misaligned store in a jump's slot
1:  la      $s1, exc_done
exc_plain_load:
    lw      $t1, 0($t0)             # misaligned load outside a slot

    .globl exc_done
exc_done:
    b       exc_done
    nop

exc_wrong:
    li      $t9, 0xBAD
    sw      $t9, 0($s2)
    b       exc_done
    nop

exc_handler:
    mfc0    $k0, $14
    REC     $k0
    mfc0    $k0, $13
    REC     $k0
    mfc0    $k0, $8
    REC     $k0
    jr      $s1
    rfe

exc_stub:
    j       exc_handler
    nop
