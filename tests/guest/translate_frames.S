# A program with a tiny kernel of its own, run for several frames: an
# exception handler behind the RAM exception vector that serves interrupts
# (acknowledges I_STAT, counts VBlank and root-counter interrupts, takes a
# nested one while it serves a VBlank) and a system call of its own,
# returning by RFE; a process block and two thread control blocks for the
# runtime's thread switch. It waits for the first VBlank; then each round
# runs the cases below and mixes their results into words at 0x80100000;
# once FRAMES VBlanks were counted the program ends with the exit system
# call.
    .set noreorder
    .set noat

    FRAMES = 8
    RESULTS = 0x80100000
    # Result words (offsets from RESULTS).
    VBLANKS = 0x00
    TIMER_IRQS = 0x04
    ROUNDS = 0x08
    THREAD_RUNS = 0x0C
    MIX_ALU = 0x10
    MIX_LOAD = 0x14
    MIX_UNALIGNED = 0x18
    MIX_MULDIV = 0x1C
    MIX_GTE = 0x20
    MIX_CRITICAL = 0x24
    MIX_PATCHED = 0x28
    MIX_THREAD = 0x2C
    IRQ_TOTAL = 0x30
    PATCHED_RESULT = 0x34
    THREAD_B_RESULT = 0x38
    IRQS_IN_THREAD_B = 0x3C
    DEFERRED_IRQS = 0x40          # interrupts that waited for a critical section's end
    PATCHING_OFF = 0x44           # set by a runner whose translation has no text guard
    KERNEL_CALLS = 0x48
    MIX_KERNEL_CALL = 0x4C
    KERNEL_SAVE = 0x50
    CALLED_AT_VBLANK = 0x54
    MIX_LOADED = 0x58
    LOADED_RESULT = 0x5C
    HANDLER_DEPTH = 0x60
    NESTED_IRQS = 0x64            # interrupts taken inside the VBlank handler
    TIMER0_IRQS = 0x68
    # Where the program copies a routine at run time: kernel RAM, where
    # loads take effect one instruction late when interpreted.
    LOADED_ROUTINE = 0x80008000
    # System-call codes the program's kernel serves itself.
    KERNEL_CALL = 0x20           # v0 = 3 * a1 + 1
    EXIT_CALL = 0x7F             # the end of the program
    EPC_RING = 0x100             # 64 interrupted pcs
    BUFFER = 0x200               # scratch words of the load, unaligned and GTE cases
    STORE_AREA = 0x240           # 32 bytes written by SWL/SWR
    # The kernel's thread words: process block and TCB table.
    PROCESS_BLOCK = 0x80000200
    TCB_A = 0x80000300
    TCB_B = 0x800003C0
    THREAD_B_STACK = 0x801F0000

# acc = rotate_left(acc, 5) xor value, with t8 and t9 as scratch.
    .macro mix acc, value
    sll     $t8, \acc, 5
    srl     $t9, \acc, 27
    or      \acc, $t8, $t9
    xor     \acc, \acc, \value
    .endm

    .section .text.start, "ax"
    .globl _start
    .type _start, @function
_start:
    la      $sp, _stack_top
    lui     $s0, 0x8010
    # The exception vector: lui k0 / addiu k0 / jr k0 / nop to irq_handler.
    la      $t0, vector_template
    li      $t1, 0x80000080
    .irp i, 0, 4, 8, 12
    lw      $t2, \i($t0)
    nop
    sw      $t2, \i($t1)
    .endr
    # Process block with thread A current; TCB table of two.
    li      $t0, PROCESS_BLOCK
    li      $t1, TCB_A
    sw      $t1, 0($t0)
    sw      $t0, 0x108($zero)
    sw      $t1, 0x110($zero)
    li      $t2, 384
    sw      $t2, 0x114($zero)
    li      $t2, 0x4000
    sw      $t2, 0($t1)
    # Root counter 2: system clock / 8, interrupt at target 0xC000, repeating.
    lui     $t0, 0x1F80
    li      $t1, 0xC000
    sw      $t1, 0x1128($t0)
    li      $t1, 0x258
    sw      $t1, 0x1124($t0)
    # Root counter 0: system clock, interrupt at target 0x9000, repeating.
    li      $t1, 0x9000
    sw      $t1, 0x1108($t0)
    li      $t1, 0x58
    sw      $t1, 0x1104($t0)
    # Interrupts: VBlank and root counters 0 and 2, then enable them.
    sw      $zero, 0x1070($t0)
    li      $t1, 0x51
    sw      $t1, 0x1074($t0)
    li      $t1, 0x40000401
    mtc0    $t1, $12
    move    $s6, $zero
    # The first VBlank waited for by a loop that reads only what it does not
    # write, while the root counters interrupt it.
    lw      $t0, VBLANKS($s0)
2:  lw      $t1, VBLANKS($s0)
    nop
    beq     $t1, $t0, 2b
    nop
main_loop:
    addiu   $s6, $s6, 1
    sw      $s6, ROUNDS($s0)
    # Once per frame, a call into the program's own kernel; it returns to
    # the instruction after the SYSCALL inside the runtime's nested run.
    lw      $t0, VBLANKS($s0)
    lw      $t1, CALLED_AT_VBLANK($s0)
    nop
    beq     $t0, $t1, 1f
    sw      $t0, CALLED_AT_VBLANK($s0)
    li      $a0, KERNEL_CALL
    move    $a1, $s6
    syscall
    lw      $s1, MIX_KERNEL_CALL($s0)
    nop
    mix     $s1, $v0
    sw      $s1, MIX_KERNEL_CALL($s0)
1:
    jal     alu_case
    nop
    jal     load_case
    nop
    jal     unaligned_case
    nop
    jal     muldiv_case
    nop
    jal     gte_case
    nop
    jal     critical_case
    nop
    jal     patched_case
    nop
    jal     thread_case
    nop
    jal     loaded_case
    nop
    lw      $t0, VBLANKS($s0)
    nop
    sltiu   $t1, $t0, FRAMES
    bnez    $t1, main_loop
    nop
    li      $a0, EXIT_CALL
    syscall
    jr      $zero
    nop
    .size _start, . - _start

# ---- The kernel ----

# Entered through the vector with every register as interrupted. For an
# interrupt the runtime puts them back when the handler returns to EPC; a
# system call keeps all but v0, k0 and k1 itself.
    .globl irq_handler
    .type irq_handler, @function
irq_handler:
    mfc0    $k1, $13
    nop
    andi    $k1, $k1, 0x7C
    addiu   $k1, $k1, -(8 << 2)
    beqz    $k1, kernel_call
    lui     $k1, 0x1F80
    lw      $t0, 0x1070($k1)
    lw      $t1, 0x1074($k1)
    and     $t0, $t0, $t1
    nor     $t2, $t0, $zero
    sw      $t2, 0x1070($k1)        # acknowledge what is served
    lui     $t3, 0x8010
    andi    $t4, $t0, 1
    lw      $t5, VBLANKS($t3)
    lw      $t6, TIMER_IRQS($t3)
    addu    $t5, $t5, $t4
    srl     $t4, $t0, 6
    andi    $t4, $t4, 1
    addu    $t6, $t6, $t4
    sw      $t5, VBLANKS($t3)
    sw      $t6, TIMER_IRQS($t3)
    lw      $t7, IRQ_TOTAL($t3)
    mfc0    $k0, $14
    andi    $t4, $t7, 63
    sll     $t4, $t4, 2
    addu    $t4, $t4, $t3
    sw      $k0, EPC_RING($t4)
    addiu   $t7, $t7, 1
    sw      $t7, IRQ_TOTAL($t3)
    srl     $t4, $t0, 4
    andi    $t4, $t4, 1
    lw      $t6, TIMER0_IRQS($t3)
    nop
    addu    $t6, $t6, $t4
    sw      $t6, TIMER0_IRQS($t3)
    li      $t8, PROCESS_BLOCK
    lw      $t8, 0($t8)
    li      $t9, TCB_B
    bne     $t8, $t9, 1f
    lw      $t8, IRQS_IN_THREAD_B($t3)
    addiu   $t8, $t8, 1
    sw      $t8, IRQS_IN_THREAD_B($t3)
1:  lw      $t4, HANDLER_DEPTH($t3)
    nop
    beqz    $t4, 2f
    addiu   $t5, $t4, 1
    lw      $t6, NESTED_IRQS($t3)
    nop
    addiu   $t6, $t6, 1
    sw      $t6, NESTED_IRQS($t3)
2:  sw      $t5, HANDLER_DEPTH($t3)
    # The VBlank handler lets other interrupts in for longer than root
    # counter 0's period: one is taken inside it, on top of this one.
    andi    $t4, $t0, 1
    beqz    $t4, 4f
    mfc0    $t6, $12
    nop
    ori     $t6, $t6, 1
    mtc0    $t6, $12
    li      $t7, 13000
3:  addiu   $t7, $t7, -1
    bgtz    $t7, 3b
    nop
    mfc0    $t6, $12
    nop
    srl     $t6, $t6, 1
    sll     $t6, $t6, 1
    mtc0    $t6, $12
4:  lw      $t5, HANDLER_DEPTH($t3)
    nop
    addiu   $t5, $t5, -1
    sw      $t5, HANDLER_DEPTH($t3)
    jr      $k0
    rfe
kernel_call:
    lui     $k1, 0x8010
    sw      $t0, KERNEL_SAVE($k1)
    lw      $t0, KERNEL_CALLS($k1)
    nop
    addiu   $t0, $t0, 1
    sw      $t0, KERNEL_CALLS($k1)
    sll     $v0, $a1, 1
    addu    $v0, $v0, $a1
    addiu   $v0, $v0, 1
    lw      $t0, KERNEL_SAVE($k1)
    mfc0    $k0, $14
    nop
    addiu   $k0, $k0, 4
    jr      $k0
    rfe
    .size irq_handler, . - irq_handler

# ChangeThread(a1): the kernel's thread switch as a system call. The caller
# continues at its return address when it is switched back to.
    .globl change_thread
    .type change_thread, @function
change_thread:
    li      $a0, 3
    syscall
    jr      $ra
    nop
    .size change_thread, . - change_thread

# ---- The cases ----

# ALU edges, shifts by register, and branches whose delay slot changes the
# register they test; links of BLTZAL/BGEZAL whether taken or not; JALR
# with a link register other than ra.
    .globl alu_case
    .type alu_case, @function
alu_case:
    lw      $s1, MIX_ALU($s0)
    li      $a0, 0x7FFFFFFF
    addu    $a0, $a0, $s6           # crosses the sign in the first rounds
    li      $a1, 0x80000000
    addu    $t0, $a0, $a1
    mix     $s1, $t0
    subu    $t0, $a1, $a0
    mix     $s1, $t0
    slt     $t0, $a0, $a1
    sltu    $t1, $a0, $a1
    sll     $t1, $t1, 1
    or      $t0, $t0, $t1
    slti    $t1, $a0, -1
    sll     $t1, $t1, 2
    or      $t0, $t0, $t1
    sltiu   $t1, $a1, -1            # compares with 0xFFFFFFFF
    sll     $t1, $t1, 3
    or      $t0, $t0, $t1
    mix     $s1, $t0
    nor     $t0, $a0, $s6
    mix     $s1, $t0
    xori    $t0, $a0, 0x8001
    mix     $s1, $t0
    andi    $t1, $s6, 63            # shift amounts 0..63 by register
    sllv    $t0, $a0, $t1
    mix     $s1, $t0
    srlv    $t0, $a1, $t1
    mix     $s1, $t0
    srav    $t0, $a1, $t1
    mix     $s1, $t0
    sra     $t0, $a0, 31
    mix     $s1, $t0
    srl     $t0, $a1, 0
    mix     $s1, $t0
    lui     $t0, 0xFFFF
    ori     $t0, $t0, 0xFFFF
    addiu   $t0, $t0, 1             # wraps to 0
    mix     $s1, $t0
    # The delay slot changes the register the branch tests: the test uses
    # the value from before the slot.
    andi    $t2, $s6, 1
    beq     $t2, $zero, 1f
    addiu   $t2, $t2, 5
    addiu   $t2, $t2, 100
1:  mix     $s1, $t2
    li      $t3, 3
2:  addiu   $t3, $t3, -1            # a loop counted in its own delay slot
    bgtz    $t3, 2b
    addiu   $s1, $s1, 7
    blez    $t3, 3f
    li      $t4, 1
    li      $t4, 2
3:  mix     $s1, $t4
    move    $v1, $ra
    sll     $t5, $s6, 31            # negative in odd rounds
    bltzal  $t5, 4f
    addiu   $t6, $zero, 11
    addiu   $t6, $t6, 20
4:  mix     $s1, $t6
    mix     $s1, $ra                # linked whether taken or not
    bgezal  $t5, 5f
    addiu   $t6, $t6, 3
    addiu   $t6, $t6, 40
5:  mix     $s1, $t6
    mix     $s1, $ra
    bltz    $t5, 6f
    nop
    bgez    $t5, 6f
    addiu   $t6, $t6, 1
6:  mix     $s1, $t6
    la      $t7, alu_leaf
    jalr    $a3, $t7                # link in a3
    move    $a2, $s6
    mix     $s1, $v0
    mix     $s1, $a3
    move    $ra, $v1
    sw      $s1, MIX_ALU($s0)
    jr      $ra
    nop
    .size alu_case, . - alu_case

    .globl alu_leaf
    .type alu_leaf, @function
alu_leaf:
    sll     $v0, $a2, 4
    jr      $a3
    subu    $v0, $v0, $a2
    .size alu_leaf, . - alu_leaf

# Loads used by the very next instruction, loads back to back into one
# register, a load's register overwritten by the next instruction, LWL into
# a register just loaded, MFC0 used at once, and a branch on a fresh load.
    .globl load_case
    .type load_case, @function
load_case:
    lw      $s1, MIX_LOAD($s0)
    addiu   $a0, $s0, BUFFER
    sw      $s6, 0($a0)
    sll     $t0, $s6, 8
    sw      $t0, 4($a0)
    nor     $t0, $s6, $zero
    sw      $t0, 8($a0)
    sw      $s1, 12($a0)
    lw      $t0, 0($a0)
    addu    $t1, $t0, $zero
    mix     $s1, $t1
    lw      $t2, 4($a0)
    lw      $t2, 8($a0)
    addu    $t3, $t2, $t0
    mix     $s1, $t3
    lw      $t4, 0($a0)
    addiu   $t4, $zero, 77
    mix     $s1, $t4
    lw      $t5, 12($a0)
    lwl     $t5, 5($a0)
    mix     $s1, $t5
    lh      $t6, 8($a0)
    lbu     $t7, 9($a0)
    subu    $t6, $t6, $t7
    mix     $s1, $t6
    mfc0    $t0, $12
    addiu   $t0, $t0, 1
    mix     $s1, $t0
    lw      $t1, 0($a0)
    andi    $t1, $t1, 2
    bnez    $t1, 1f
    lw      $t2, 4($a0)             # a load in the delay slot
    addiu   $t2, $t2, 9
1:  mix     $s1, $t2
    sw      $s1, MIX_LOAD($s0)
    jr      $ra
    nop
    .size load_case, . - load_case

# LWL/LWR at every byte offset, each alone and as a pair, SWL/SWR at every
# offset, and sign- and zero-extended bytes and halfwords.
    .globl unaligned_case
    .type unaligned_case, @function
unaligned_case:
    lw      $s1, MIX_UNALIGNED($s0)
    addiu   $a0, $s0, BUFFER
    addiu   $a1, $s0, STORE_AREA
    li      $t0, 0x9E3779B9
    multu   $t0, $s6
    mflo    $t1
    sw      $t1, 0($a0)
    xor     $t2, $t1, $t0
    sw      $t2, 4($a0)
    sw      $t0, 8($a0)
    nor     $t3, $t1, $zero
    sw      $t3, 12($a0)
    .irp k, 0, 1, 2, 3
    li      $t4, 0x11223344
    lwl     $t4, \k+3($a0)
    mix     $s1, $t4
    li      $t4, 0x55667788
    lwr     $t4, \k($a0)
    mix     $s1, $t4
    lwl     $t5, \k+3($a0)
    lwr     $t5, \k($a0)
    mix     $s1, $t5
    lwr     $t5, \k+4($a0)
    lwl     $t5, \k+7($a0)
    mix     $s1, $t5
    swl     $t5, \k+3($a1)
    swr     $t5, \k+8($a1)
    lb      $t6, \k+1($a0)
    lbu     $t7, \k+2($a0)
    mix     $s1, $t6
    mix     $s1, $t7
    .endr
    lh      $t6, 2($a0)
    lhu     $t7, 6($a0)
    mix     $s1, $t6
    mix     $s1, $t7
    sb      $t6, 17($a1)
    sh      $t7, 22($a1)
    .irp w, 0, 4, 8, 12, 16, 20
    lw      $t4, \w($a1)
    nop
    mix     $s1, $t4
    .endr
    sw      $s1, MIX_UNALIGNED($s0)
    jr      $ra
    nop
    .size unaligned_case, . - unaligned_case

# MULT, MULTU, DIV and DIVU over a table of edge operands: division by
# zero of either sign, 0x80000000 / -1, extremes; HI and LO read at once and
# after MTHI/MTLO.
    .globl muldiv_case
    .type muldiv_case, @function
muldiv_case:
    lw      $s1, MIX_MULDIV($s0)
    la      $a0, muldiv_operands
    li      $a1, 10
1:  lw      $t0, 0($a0)
    lw      $t1, 4($a0)
    addu    $t1, $t1, $s6           # products move with the round
    mult    $t0, $t1
    mfhi    $t2
    mflo    $t3
    mix     $s1, $t2
    mix     $s1, $t3
    multu   $t0, $t1
    mfhi    $t2
    mflo    $t3
    mix     $s1, $t2
    mix     $s1, $t3
    lw      $t1, 4($a0)             # quotients of the edge operands as given
    nop
    div     $zero, $t0, $t1         # the bare instruction, no zero test
    mfhi    $t2
    mflo    $t3
    mix     $s1, $t2
    mix     $s1, $t3
    divu    $zero, $t0, $t1
    addiu   $t4, $t0, 3             # work while the divider runs
    mflo    $t3
    mfhi    $t2
    mix     $s1, $t2
    mix     $s1, $t3
    mix     $s1, $t4
    addiu   $a0, $a0, 8
    addiu   $a1, $a1, -1
    bgtz    $a1, 1b
    nop
    mthi    $s6
    mtlo    $s1
    mfhi    $t2
    mflo    $t3
    mix     $s1, $t2
    mix     $s1, $t3
    sw      $s1, MIX_MULDIV($s0)
    jr      $ra
    nop
    .size muldiv_case, . - muldiv_case

# A GTE sequence: control registers, three vertices that move with the round,
# by LWC2, RTPT, NCLIP and AVSZ3, results read back by MFC2, CFC2 and SWC2.
    .globl gte_case
    .type gte_case, @function
gte_case:
    lw      $s1, MIX_GTE($s0)
    la      $a0, gte_control
    .irp reg, 0, 1, 2, 3, 4, 5, 6, 7, 24, 25, 26, 27, 28, 29, 30
    lw      $t0, 4*\reg($a0)
    nop
    ctc2    $t0, $\reg
    .endr
    andi    $t1, $s6, 0x3F
    sll     $t2, $t1, 16
    addu    $t2, $t2, $t1
    la      $a1, gte_vertices
    addiu   $a2, $s0, BUFFER
    .irp v, 0, 1, 2
    lw      $t0, 8*\v($a1)
    lw      $t3, 8*\v+4($a1)
    addu    $t0, $t0, $t2
    sw      $t0, 32+8*\v($a2)
    sw      $t3, 36+8*\v($a2)
    .endr
    lwc2    $0, 32($a2)
    lwc2    $1, 36($a2)
    lwc2    $2, 40($a2)
    lwc2    $3, 44($a2)
    lwc2    $4, 48($a2)
    lwc2    $5, 52($a2)
    nop
    cop2    0x0280030               # RTPT
    cop2    0x1400006               # NCLIP
    mfc2    $t0, $24
    mix     $s1, $t0
    cop2    0x158002D               # AVSZ3
    mfc2    $t0, $7
    mix     $s1, $t0
    cfc2    $t0, $31
    mix     $s1, $t0
    .irp reg, 12, 13, 14, 17, 18, 19, 25, 26, 27
    mfc2    $t0, $\reg
    mix     $s1, $t0
    .endr
    swc2    $14, 28($a2)
    lw      $t0, 28($a2)
    nop
    mix     $s1, $t0
    sw      $s1, MIX_GTE($s0)
    jr      $ra
    nop
    .size gte_case, . - gte_case

# EnterCriticalSection and ExitCriticalSection around work long enough for
# an interrupt to fall due inside: it waits and is taken after the exit.
    .globl critical_case
    .type critical_case, @function
critical_case:
    move    $v1, $ra
    lw      $s1, MIX_CRITICAL($s0)
    li      $a0, 1
    syscall
    mix     $s1, $v0
    lw      $t0, IRQ_TOTAL($s0)
    li      $t1, 400
1:  addiu   $t1, $t1, -1
    bgtz    $t1, 1b
    addiu   $s1, $s1, 3
    lw      $t2, IRQ_TOTAL($s0)
    nop
    subu    $t2, $t2, $t0           # none taken inside
    mix     $s1, $t2
    lui     $t4, 0x1F80
    lw      $t5, 0x1070($t4)
    lw      $t6, 0x1074($t4)
    nop
    and     $t5, $t5, $t6
    sltu    $t5, $zero, $t5         # one is waiting
    lw      $t6, DEFERRED_IRQS($s0)
    nop
    addu    $t6, $t6, $t5
    sw      $t6, DEFERRED_IRQS($s0)
    li      $a0, 2
    syscall
    mfc0    $t3, $12
    mix     $s1, $t3
    li      $a0, 1
    syscall
    mix     $s1, $v0                # entered twice: the old bit is 0
    li      $a0, 2
    syscall
    sw      $s1, MIX_CRITICAL($s0)
    jr      $v1
    nop
    .size critical_case, . - critical_case

# Code that writes the immediate of patched_leaf's first instruction and
# then calls it: the changed function can only run interpreted. Skipped
# while the word at PATCHING_OFF is set.
    .globl patched_case
    .type patched_case, @function
patched_case:
    lw      $t0, PATCHING_OFF($s0)
    nop
    bnez    $t0, 1f
    move    $v1, $ra
    lw      $s1, MIX_PATCHED($s0)
    la      $t0, patched_leaf
    andi    $t1, $s6, 0x7FFF
    lui     $t2, 0x2402             # addiu v0, zero, round
    or      $t2, $t2, $t1
    sw      $t2, 0($t0)
    jal     patched_leaf
    nop
    mix     $s1, $v0
    sw      $v0, PATCHED_RESULT($s0)
    sw      $s1, MIX_PATCHED($s0)
1:  jr      $v1
    nop
    .size patched_case, . - patched_case

    .globl patched_leaf
    .type patched_leaf, @function
patched_leaf:
    addiu   $v0, $zero, 0
    jr      $ra
    addiu   $v0, $v0, 1
    .size patched_leaf, . - patched_leaf

# Switches to thread B, which runs from its TCB on a stack of its own and
# ends; the run loop then comes back to this thread after the switch call.
    .globl thread_case
    .type thread_case, @function
thread_case:
    addiu   $sp, $sp, -8
    sw      $ra, 0($sp)
    lw      $s1, MIX_THREAD($s0)
    li      $t0, TCB_B
    li      $t1, 0x4000
    sw      $t1, 0($t0)
    li      $t1, THREAD_B_STACK
    sw      $t1, 8+4*29($t0)
    sw      $s6, 8+4*4($t0)         # a0 of thread B
    la      $t1, thread_b
    sw      $t1, 136($t0)
    li      $t1, 0x40000404         # SR with the mode stack pushed
    sw      $t1, 148($t0)
    li      $s2, 0x5EED
    move    $a1, $t0
    jal     change_thread
    nop
    # Back in thread A with its registers as they were at the switch.
    mix     $s1, $s2
    lw      $t0, THREAD_RUNS($s0)
    nop
    mix     $s1, $t0
    sw      $s1, MIX_THREAD($s0)
    lw      $ra, 0($sp)
    addiu   $sp, $sp, 8
    jr      $ra
    nop
    .size thread_case, . - thread_case

# Copies loaded_routine to kernel RAM and calls it there: code written at
# run time, which only the interpreter runs.
    .globl loaded_case
    .type loaded_case, @function
loaded_case:
    la      $t0, loaded_routine
    li      $t1, LOADED_ROUTINE
    .irp i, 0, 4, 8, 12, 16, 20
    lw      $t2, \i($t0)
    nop
    sw      $t2, \i($t1)
    .endr
    move    $v1, $ra
    lw      $s1, MIX_LOADED($s0)
    addiu   $a0, $s0, BUFFER
    move    $t0, $s6                # the value a late load leaves visible
    jalr    $t1
    nop
    sw      $v0, LOADED_RESULT($s0)
    mix     $s1, $v0
    mix     $s1, $a1
    sw      $s1, MIX_LOADED($s0)
    jr      $v1
    nop
    .size loaded_case, . - loaded_case

    .globl thread_b
    .type thread_b, @function
thread_b:
    lui     $t0, 0x8010
    lw      $t1, THREAD_RUNS($t0)
    addiu   $sp, $sp, -16
    sw      $a0, 0($sp)
    addiu   $t1, $t1, 1
    sw      $t1, THREAD_RUNS($t0)
    li      $s2, 0xBAD              # thread A never sees this
    lw      $t2, 0($sp)
    li      $t3, 2000               # long enough for interrupts to land here
1:  addiu   $t3, $t3, -1
    bgtz    $t3, 1b
    addu    $t2, $t2, $t3
    sw      $t2, THREAD_B_RESULT($t0)
    jr      $zero                   # the thread's run ends
    nop
    .size thread_b, . - thread_b

    .section .rodata
    .balign 4
muldiv_operands:
    .word 0, 0
    .word 5, 0
    .word -5, 0
    .word 0x80000000, -1
    .word 0x80000000, 1
    .word -7, 2
    .word 7, -2
    .word 0x7FFFFFFF, 0x7FFFFFFF
    .word -1, -1
    .word 0x12345678, 0x00010001
# Control registers 0..31: a turned view, camera 3072 away, H = 350, centre
# (160, 120), ZSF3 = 0x555.
gte_control:
    .word 0x00200FF0, 0xFFE0FFC0, 0x00100FF8, 0xFFF00040, 0x00000FF0
    .word 0x00000010, 0xFFFFFFF0, 0x00000C00
    .word 0, 0, 0, 0, 0, 0, 0, 0
    .word 0, 0, 0, 0, 0, 0, 0, 0
    .word 0x00A00000, 0x00780000, 0x0000015E
    .word 0xFFFFF000, 0x01400000, 0x00000555, 0x00000400, 0
gte_vertices:
    .word 0xFF6AFF38, 0x00000064
    .word 0x00C8FF6A, 0x00000032
    .word 0x0000012C, 0xFFFFFF9C

    .data
    .balign 4
# Copied to LOADED_ROUTINE: the instruction after each load sees the
# register's old value there, except an LWL that merges into it.
loaded_routine:
    lw      $t0, 0($a0)
    addu    $v0, $t0, $zero
    lw      $t1, 4($a0)
    lwl     $t1, 11($a0)
    jr      $ra
    addu    $a1, $t1, $zero
# Copied to the exception vector at 0x80000080.
vector_template:
    lui     $k0, %hi(irq_handler)
    addiu   $k0, $k0, %lo(irq_handler)
    jr      $k0
    nop
