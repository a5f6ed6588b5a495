# Entry of the OpenBIOS test programs: the stack and first argument they were
# started with kept for them to report, their own stack, the program, then
# the exit call (system call 0x7F), which the test's runner ends the run on.
# And the kernel calls they make, through the A, B and C vectors.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
    .type _start, @function
_start:
    la      $t0, entry_sp
    sw      $sp, 0($t0)
    sw      $a0, 4($t0)
    la      $sp, _stack_top
    jal     program_main
    nop
    li      $a0, 0x7F
    syscall
1:  b       1b
    nop
    .size _start, . - _start

    .bss
    .globl entry_sp
    .globl entry_a0
    .align 2
entry_sp:
    .space 4
entry_a0:
    .space 4

    .text
#define KERNEL_CALL(name, vector, number) \
    .globl name; .type name, @function; \
name: li $t2, vector; jr $t2; li $t1, number; .size name, . - name

    KERNEL_CALL(k_strcpy, 0xA0, 0x19)
    KERNEL_CALL(k_strcat, 0xA0, 0x15)
    KERNEL_CALL(k_strlen, 0xA0, 0x1B)
    KERNEL_CALL(k_strcmp, 0xA0, 0x17)
    KERNEL_CALL(k_strstr, 0xA0, 0x24)
    KERNEL_CALL(k_memset, 0xA0, 0x2B)
    KERNEL_CALL(k_memcmp, 0xA0, 0x2D)
    KERNEL_CALL(k_strtol, 0xA0, 0x0D)
    KERNEL_CALL(k_rand, 0xA0, 0x2F)
    KERNEL_CALL(k_srand, 0xA0, 0x30)
    KERNEL_CALL(k_init_heap, 0xA0, 0x39)
    KERNEL_CALL(k_malloc, 0xA0, 0x33)
    KERNEL_CALL(k_free, 0xA0, 0x34)
    KERNEL_CALL(k_printf, 0xA0, 0x3F)
    KERNEL_CALL(k_flush_cache, 0xA0, 0x44)
    KERNEL_CALL(k_init_timer, 0xB0, 0x02)
    KERNEL_CALL(k_enable_timer_irq, 0xB0, 0x04)
    KERNEL_CALL(k_disable_timer_irq, 0xB0, 0x05)
    KERNEL_CALL(k_deliver_event, 0xB0, 0x07)
    KERNEL_CALL(k_open_event, 0xB0, 0x08)
    KERNEL_CALL(k_close_event, 0xB0, 0x09)
    KERNEL_CALL(k_wait_event, 0xB0, 0x0A)
    KERNEL_CALL(k_test_event, 0xB0, 0x0B)
    KERNEL_CALL(k_enable_event, 0xB0, 0x0C)
    KERNEL_CALL(k_disable_event, 0xB0, 0x0D)
    KERNEL_CALL(k_open_thread, 0xB0, 0x0E)
    KERNEL_CALL(k_close_thread, 0xB0, 0x0F)
    KERNEL_CALL(k_change_thread, 0xB0, 0x10)
    KERNEL_CALL(k_undeliver_event, 0xB0, 0x20)
    KERNEL_CALL(k_get_c0_table, 0xB0, 0x56)
    KERNEL_CALL(k_get_b0_table, 0xB0, 0x57)
    KERNEL_CALL(k_open, 0xA0, 0x00)
    KERNEL_CALL(k_lseek, 0xA0, 0x01)
    KERNEL_CALL(k_read, 0xA0, 0x02)
    KERNEL_CALL(k_write, 0xA0, 0x03)
    KERNEL_CALL(k_close, 0xA0, 0x04)
    KERNEL_CALL(k_cd_get_lbn, 0xA0, 0xA4)
    KERNEL_CALL(k_card_info, 0xA0, 0xAB)
    KERNEL_CALL(k_init_pad, 0xB0, 0x12)
    KERNEL_CALL(k_start_pad, 0xB0, 0x13)
    KERNEL_CALL(k_stop_pad, 0xB0, 0x14)
    KERNEL_CALL(k_format, 0xB0, 0x41)
    KERNEL_CALL(k_firstfile, 0xB0, 0x42)
    KERNEL_CALL(k_nextfile, 0xB0, 0x43)
    KERNEL_CALL(k_erase, 0xB0, 0x45)
    KERNEL_CALL(k_init_card, 0xB0, 0x4A)
    KERNEL_CALL(k_start_card, 0xB0, 0x4B)
    KERNEL_CALL(k_stop_card, 0xB0, 0x4C)
    KERNEL_CALL(k_card_write, 0xB0, 0x4E)
    KERNEL_CALL(k_card_read, 0xB0, 0x4F)
    KERNEL_CALL(k_new_card, 0xB0, 0x50)
    KERNEL_CALL(k_get_errno, 0xB0, 0x54)
    KERNEL_CALL(k_card_status, 0xB0, 0x5C)
    KERNEL_CALL(k_return_from_exception, 0xB0, 0x17)
    KERNEL_CALL(k_reset_entry_int, 0xB0, 0x18)
    KERNEL_CALL(k_hook_entry_int, 0xB0, 0x19)
    KERNEL_CALL(k_change_clear_rcnt, 0xC0, 0x0A)
    KERNEL_CALL(k_pad_read, 0xB0, 0x16)
    KERNEL_CALL(k_get_timer, 0xB0, 0x03)
    KERNEL_CALL(k_restart_timer, 0xB0, 0x06)
    KERNEL_CALL(k_install_exception_handlers, 0xC0, 0x07)
    KERNEL_CALL(k_getchar, 0xA0, 0x3B)
    KERNEL_CALL(k_b_getchar, 0xB0, 0x3C)
    KERNEL_CALL(k_getc, 0xA0, 0x08)
    KERNEL_CALL(k_gets, 0xA0, 0x3D)
    KERNEL_CALL(k_isatty, 0xA0, 0x07)
    KERNEL_CALL(k_ioctl, 0xA0, 0x05)
    KERNEL_CALL(k_load_test, 0xA0, 0x41)
    KERNEL_CALL(k_load, 0xA0, 0x42)
    KERNEL_CALL(k_exec, 0xA0, 0x43)
    KERNEL_CALL(k_load_exec, 0xA0, 0x51)
    KERNEL_CALL(k_get_system_info, 0xA0, 0xB4)
    KERNEL_CALL(k_set_mem, 0xA0, 0x9F)
    KERNEL_CALL(k_set_conf, 0xA0, 0x9C)
    KERNEL_CALL(k_get_conf, 0xA0, 0x9D)
    KERNEL_CALL(k_sys_init_memory, 0xC0, 0x08)
    KERNEL_CALL(k_alloc_kernel_memory, 0xB0, 0x00)
    KERNEL_CALL(k_free_kernel_memory, 0xB0, 0x01)
    KERNEL_CALL(k_add_drv, 0xB0, 0x47)
    KERNEL_CALL(k_del_drv, 0xB0, 0x48)
    KERNEL_CALL(k_list_drv, 0xB0, 0x49)
    KERNEL_CALL(k_add_nullcon_driver, 0xA0, 0x99)
    KERNEL_CALL(k_rename, 0xB0, 0x44)
    KERNEL_CALL(k_undelete, 0xB0, 0x46)
    KERNEL_CALL(k_cd, 0xB0, 0x40)
    KERNEL_CALL(k_card_chan, 0xB0, 0x58)
    KERNEL_CALL(k_card_clear, 0xA0, 0xAF)
    KERNEL_CALL(k_card_auto, 0xA0, 0xAD)
    KERNEL_CALL(k_bu_init, 0xA0, 0x70)
    KERNEL_CALL(k_gpu_sync, 0xA0, 0x4E)
    KERNEL_CALL(k_gpu_cw, 0xA0, 0x49)
    KERNEL_CALL(k_gpu_cwp, 0xA0, 0x4A)
    KERNEL_CALL(k_send_gp1, 0xA0, 0x48)
    KERNEL_CALL(k_gpu_status, 0xA0, 0x4D)
    KERNEL_CALL(k_cd_async_seek, 0xA0, 0x78)
    KERNEL_CALL(k_cd_async_read, 0xA0, 0x7E)
    KERNEL_CALL(k_cd_async_get_status, 0xA0, 0x7C)
    KERNEL_CALL(k_cd_async_set_mode, 0xA0, 0x81)
    KERNEL_CALL(k_card_load, 0xA0, 0xAC)
    KERNEL_CALL(k_krom2_raw_add, 0xB0, 0x51)

    .globl k_pad_init_old_home
    .type k_pad_init_old_home, @function
k_pad_init_old_home:
    lw      $t3, 16($sp)
    addiu   $sp, $sp, -32
    sw      $ra, 28($sp)
    sw      $s0, 24($sp)
    move    $s0, $t3
    sw      $zero, 8($sp)
    sw      $zero, 12($sp)
    li      $t2, 0xB0
    jalr    $t2
    li      $t1, 0x15
    lw      $t0, 8($sp)
    lw      $t1, 12($sp)
    sw      $t0, 0($s0)
    sw      $t1, 4($s0)
    lw      $s0, 24($sp)
    lw      $ra, 28($sp)
    nop
    jr      $ra
    addiu   $sp, $sp, 32
    .size k_pad_init_old_home, . - k_pad_init_old_home

# EnterCriticalSection and ExitCriticalSection: system calls 1 and 2.
    .globl k_enter_critical
    .type k_enter_critical, @function
k_enter_critical:
    li      $a0, 1
    syscall
    jr      $ra
    nop
    .size k_enter_critical, . - k_enter_critical

# Any other system call: the kernel serves 0 as nothing and reports the rest
# as an event.
    .globl k_syscall
    .type k_syscall, @function
k_syscall:
    syscall
    jr      $ra
    nop
    .size k_syscall, . - k_syscall

    .globl k_exit_critical
    .type k_exit_critical, @function
k_exit_critical:
    li      $a0, 2
    syscall
    jr      $ra
    nop
    .size k_exit_critical, . - k_exit_critical
