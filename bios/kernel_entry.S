# Kernel code in assembly: the event handler call (its return is an anchor
# of the runtime), the A/B/C dispatchers, ChangeThread, setjmp/longjmp, the
# exception handler at its fixed address in the form games read and patch,
# ReturnFromException, FlushCache and the stubs.
#include "layout.h"

    .set noreorder
    .set noat
    .section .kernel.entry, "ax"

# call_event_handler(func): DeliverEvent's call of an event handler.
    .globl call_event_handler
    .type call_event_handler, @function
call_event_handler:
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    jalr    $a0
    nop
    .if . - call_event_handler != EVENT_HANDLER_RETURN - EVENT_HANDLER_CALL
    .error "the event handler's return moved"
    .endif
    lw      $ra, 20($sp)
    nop
    jr      $ra
    addiu   $sp, $sp, 24
    .size call_event_handler, . - call_event_handler

# The vectors at 0xA0, 0xB0 and 0xC0 jump here with the function number in t1.
    .globl a_dispatch
    .type a_dispatch, @function
a_dispatch:
    sll     $t1, $t1, 2
    lui     $t0, %hi(A_TABLE)
    addu    $t0, $t0, $t1
    lw      $t0, %lo(A_TABLE)($t0)
    nop
    jr      $t0
    nop
    .size a_dispatch, . - a_dispatch

    .globl b_dispatch
    .type b_dispatch, @function
b_dispatch:
    sll     $t1, $t1, 2
    lui     $t0, %hi(kernel_function_tables + 4 * C_TABLE_ENTRIES)
    addu    $t0, $t0, $t1
    lw      $t0, %lo(kernel_function_tables + 4 * C_TABLE_ENTRIES)($t0)
    nop
    jr      $t0
    nop
    .size b_dispatch, . - b_dispatch

    .globl c_dispatch
    .type c_dispatch, @function
c_dispatch:
    sll     $t1, $t1, 2
    lui     $t0, %hi(kernel_function_tables)
    addu    $t0, $t0, $t1
    lw      $t0, %lo(kernel_function_tables)($t0)
    nop
    jr      $t0
    nop
    .size c_dispatch, . - c_dispatch

# ChangeThread(handle), B(10h): a leaf around system call 3, so the thread
# resumes at its caller's return address with v0 = 1 either way.
    .globl change_thread
    .type change_thread, @function
change_thread:
    andi    $a0, $a0, 0xFFFF
    sll     $t0, $a0, 6
    sll     $t1, $a0, 7
    addu    $t0, $t0, $t1
    lw      $t1, 0x110($zero)
    nop
    addu    $a1, $t1, $t0
    li      $a0, 3
    li      $v0, 1
    syscall
    jr      $ra
    nop
    .size change_thread, . - change_thread

# setjmp(buf), A(13h): ra, sp, fp, s0-s7, gp.
    .globl kernel_setjmp
    .type kernel_setjmp, @function
kernel_setjmp:
    sw      $ra, 0($a0)
    sw      $sp, 4($a0)
    sw      $fp, 8($a0)
    sw      $s0, 12($a0)
    sw      $s1, 16($a0)
    sw      $s2, 20($a0)
    sw      $s3, 24($a0)
    sw      $s4, 28($a0)
    sw      $s5, 32($a0)
    sw      $s6, 36($a0)
    sw      $s7, 40($a0)
    sw      $gp, 44($a0)
    jr      $ra
    move    $v0, $zero
    .size kernel_setjmp, . - kernel_setjmp

# longjmp(buf, value), A(14h): value 0 stays 0.
    .globl kernel_longjmp
    .type kernel_longjmp, @function
kernel_longjmp:
    lw      $ra, 0($a0)
    lw      $sp, 4($a0)
    lw      $fp, 8($a0)
    lw      $s0, 12($a0)
    lw      $s1, 16($a0)
    lw      $s2, 20($a0)
    lw      $s3, 24($a0)
    lw      $s4, 28($a0)
    lw      $s5, 32($a0)
    lw      $s6, 36($a0)
    lw      $s7, 40($a0)
    lw      $gp, 44($a0)
    jr      $ra
    move    $v0, $a1
    .size kernel_longjmp, . - kernel_longjmp

# The exception handler. Its first 0x38 bytes are the prologue games expect
# (k0 = the current TCB's register area; r1-r3 and ra saved; v0 = Cause);
# +0x70..+0x8F are free slots games patch.
    .org    EXCEPTION_HANDLER - KERNEL_TEXT
    .globl exception_handler
    .type exception_handler, @function
exception_handler:
    nop
    nop
    addiu   $k0, $zero, 0x100
    lw      $k0, 8($k0)
    nop
    lw      $k0, 0($k0)
    nop
    addiu   $k0, $k0, 8
    sw      $1, 4($k0)
    sw      $2, 8($k0)
    sw      $3, 12($k0)
    sw      $31, 0x7C($k0)
    mfc0    $2, $13
    nop
    sw      $4, 16($k0)
    sw      $5, 20($k0)
    sw      $6, 24($k0)
    sw      $7, 28($k0)
    sw      $8, 32($k0)
    sw      $9, 36($k0)
    sw      $10, 40($k0)
    sw      $11, 44($k0)
    sw      $12, 48($k0)
    sw      $13, 52($k0)
    sw      $14, 56($k0)
    sw      $15, 60($k0)
    sw      $16, 64($k0)
    sw      $17, 68($k0)
    .if . - exception_handler != 0x70
    .error "the handler's patch slots moved"
    .endif
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    sw      $18, 72($k0)
    sw      $19, 76($k0)
    sw      $20, 80($k0)
    sw      $21, 84($k0)
    sw      $22, 88($k0)
    sw      $23, 92($k0)
    sw      $24, 96($k0)
    sw      $25, 100($k0)
    sw      $27, 108($k0)
    sw      $28, 112($k0)
    sw      $29, 116($k0)
    sw      $30, 120($k0)
    mfhi    $3
    sw      $3, 0x84($k0)
    mflo    $3
    sw      $3, 0x88($k0)
    mfc0    $3, $12
    sw      $2, 0x90($k0)
    sw      $3, 0x8C($k0)
    mfc0    $3, $14
    nop
    sw      $3, 0x80($k0)
    la      $sp, exception_stack_top
    jal     exception_dispatch
    nop
    # After the chains: the exit buffer (ReturnFromException unless hooked).
    lui     $a0, %hi(exception_exit)
    lw      $a0, %lo(exception_exit)($a0)
    j       kernel_longjmp
    li      $a1, 1
    .size exception_handler, . - exception_handler

# ReturnFromException, B(17h): the current thread's registers back, rfe.
    .globl return_from_exception
    .type return_from_exception, @function
return_from_exception:
    lw      $k0, 0x108($zero)
    nop
    lw      $k0, 0($k0)
    nop
    lw      $2, 0x8C($k0)
    lw      $3, 0x90($k0)
    mthi    $2
    mtlo    $3
    lw      $2, 0x94($k0)
    nop
    mtc0    $2, $12
    lw      $1, 12($k0)
    lw      $2, 16($k0)
    lw      $3, 20($k0)
    lw      $4, 24($k0)
    lw      $5, 28($k0)
    lw      $6, 32($k0)
    lw      $7, 36($k0)
    lw      $8, 40($k0)
    lw      $9, 44($k0)
    lw      $10, 48($k0)
    lw      $11, 52($k0)
    lw      $12, 56($k0)
    lw      $13, 60($k0)
    lw      $14, 64($k0)
    lw      $15, 68($k0)
    lw      $16, 72($k0)
    lw      $17, 76($k0)
    lw      $18, 80($k0)
    lw      $19, 84($k0)
    lw      $20, 88($k0)
    lw      $21, 92($k0)
    lw      $22, 96($k0)
    lw      $23, 100($k0)
    lw      $24, 104($k0)
    lw      $25, 108($k0)
    lw      $27, 116($k0)
    lw      $28, 120($k0)
    lw      $29, 124($k0)
    lw      $30, 128($k0)
    lw      $31, 132($k0)
    lw      $k0, 0x88($k0)
    nop
    jr      $k0
    rfe
    .size return_from_exception, . - return_from_exception

# FlushCache, A(44h): every instruction-cache line invalidated by zero
# stores with the cache isolated and cache control in tag-test mode;
# interrupts stay off meanwhile.
    .globl flush_cache
    .type flush_cache, @function
flush_cache:
    mfc0    $t0, $12
    lui     $t1, 0xFFFE
    lw      $t2, 0x130($t1)
    mtc0    $zero, $12
    li      $t3, 0x804
    sw      $t3, 0x130($t1)
    lui     $t3, 0x0001
    mtc0    $t3, $12
    move    $t4, $zero
    li      $t5, 0x1000
1:  sw      $zero, 0($t4)
    addiu   $t4, $t4, 16
    bne     $t4, $t5, 1b
    nop
    mtc0    $zero, $12
    sw      $t2, 0x130($t1)
    mtc0    $t0, $12
    jr      $ra
    nop
    .size flush_cache, . - flush_cache

# The disc boot: the EXE loaded by a call that returns, then started by a
# jump, so no frame of the boot stays under the program. It runs as the boot
# thread with arguments 1 and 0; a program that returns stops the kernel
# with SystemError('B', 0x38C), as the console's does.
    .globl boot_disc
    .type boot_disc, @function
boot_disc:
    jal     load_boot_disc
    nop
    lw      $t0, 0($v0)
    lw      $gp, 4($v0)
    lw      $sp, 8($v0)
    la      $ra, boot_returned
    move    $fp, $sp
    li      $a0, 1
    jr      $t0
    move    $a1, $zero
    .size boot_disc, . - boot_disc

    .type boot_returned, @function
boot_returned:
    li      $a0, 0x42
    j       system_error_report
    li      $a1, 0x38C
    .size boot_returned, . - boot_returned

# B(15h): writes its two unused arguments to the caller's home words, as
# programs written for the console's kernel expect, then the pad set-up.
    .globl pad_init_old_entry
    .type pad_init_old_entry, @function
pad_init_old_entry:
    sw      $a2, 8($sp)
    j       pad_init_old
    sw      $a3, 12($sp)
    .size pad_init_old_entry, . - pad_init_old_entry

# Exec(header, arg0, arg1), A(43h): the caller's ra, sp, fp, gp and s0 kept
# in the header, the memfill zeroed, the header's stack (when its base is
# not 0) and gp taken, the program called with the two arguments; when it
# returns, the caller's registers back and 1.
    .globl exec_program
    .type exec_program, @function
exec_program:
    sw      $ra, 0x28($a0)
    sw      $sp, 0x2C($a0)
    sw      $fp, 0x30($a0)
    sw      $gp, 0x34($a0)
    sw      $s0, 0x38($a0)
    move    $s0, $a0
    lw      $t0, 0x18($s0)
    lw      $t1, 0x1C($s0)
    nop
    srl     $t1, $t1, 2
1:  beqz    $t1, 2f
    nop
    sw      $zero, 0($t0)
    addiu   $t0, $t0, 4
    b       1b
    addiu   $t1, $t1, -1
2:  lw      $t0, 0x20($s0)
    lw      $t1, 0x24($s0)
    beqz    $t0, 3f
    nop
    addu    $sp, $t0, $t1
    move    $fp, $sp
3:  lw      $gp, 0x04($s0)
    lw      $t0, 0x00($s0)
    move    $a0, $a1
    jalr    $t0
    move    $a1, $a2
    lw      $ra, 0x28($s0)
    lw      $sp, 0x2C($s0)
    lw      $fp, 0x30($s0)
    lw      $gp, 0x34($s0)
    lw      $s0, 0x38($s0)
    jr      $ra
    li      $v0, 1
    .size exec_program, . - exec_program

# A function number with nothing behind it yet: returns 0.
    .globl return_zero
    .type return_zero, @function
return_zero:
    jr      $ra
    move    $v0, $zero
    .size return_zero, . - return_zero

# SystemError and the exits: the kernel stops here.
    .globl system_error
    .type system_error, @function
system_error:
    b       system_error
    nop
    .size system_error, . - system_error

    .section .kernel.pointers, "a"
# Entry points the boot code, the vectors and the exception exit reach by
# address.
    .globl kernel_entries
    .align 2
kernel_entries:
    .word   kernel_init
    .word   boot_disc
    .word   a_dispatch
    .word   b_dispatch
    .word   c_dispatch
    .word   exception_handler
    .word   return_from_exception
    .word   boot_returned
    .word   screen_show

# The exception handler's stack.
    .section .bss
    .align  3
    .space  0x1000
    .globl exception_stack_top
exception_stack_top:
