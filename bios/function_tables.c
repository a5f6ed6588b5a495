/* The A, B and C function tables; numbers without a service return 0. The
   C table is followed by the B table, as programs that index past the C
   table expect. */
#include "files.h"

/* Builds the tables through which programs reach kernel services by number. Three constant arrays
   map numbers to functions, and install_function_tables copies them to writable memory, putting
   return_zero where an array has no entry. The A table goes to the fixed address A_TABLE, while C
   and B share this one array, C first. Programs can look up the C and B copies through B(56h) and
   B(57h), so an entry changed there affects later calls made through the table, not the kernel's
   direct calls. */
uint32_t kernel_function_tables[C_TABLE_ENTRIES + B_TABLE_ENTRIES];

/* Both getters serve two users: install_function_tables takes its destinations from them, and
   programs call them through B(56h) and B(57h). Their results must therefore stay the addresses of
   the live tables. */
static uint32_t* get_c0_table(void) { return kernel_function_tables; }
static uint32_t* get_b0_table(void) { return kernel_function_tables + C_TABLE_ENTRIES; }

/* Functions with different signatures share one array through this cast. It also hides their types
   from the compiler, so a wrong function or a changed parameter list under a number gives no error
   here. */
#define F(function) ((const void*)(function))
/* Puts the arrays in the same section as the interrupt queue elements, which hold code addresses
   too. */
#define POINTERS __attribute__((section(".kernel.pointers")))

/* The bracketed index is the call number, so the order of the lines does not matter and [0x51] may
   stand before [0x44]. Numbers left out are null here and become return_zero on installation.
   Entry 0x40 is special: exception_dispatch reads it from the installed table at each unresolved
   fault, so a program's replacement takes effect there. */
static const void* const a_functions[A_TABLE_ENTRIES] POINTERS = {
    [0x00] = F(file_open),      [0x01] = F(file_lseek),     [0x02] = F(file_read),    [0x03] = F(file_write),
    [0x04] = F(file_close),     [0x05] = F(file_ioctl),     [0x06] = F(system_error), [0x07] = F(file_isatty),
    [0x08] = F(file_getc),      [0x09] = F(tty_putc),       [0x0A] = F(todigit),
    [0x0C] = F(strtoul),        [0x0D] = F(strtol),         [0x0E] = F(abs),          [0x0F] = F(abs),
    [0x10] = F(atoi),           [0x11] = F(atoi),           [0x13] = F(kernel_setjmp), [0x14] = F(kernel_longjmp),
    [0x15] = F(strcat),         [0x16] = F(strncat),        [0x17] = F(strcmp),       [0x18] = F(strncmp),
    [0x19] = F(strcpy),         [0x1A] = F(strncpy),        [0x1B] = F(strlen),       [0x1C] = F(strchr),
    [0x1D] = F(strrchr),        [0x1E] = F(strchr),         [0x1F] = F(strrchr),      [0x20] = F(strpbrk),
    [0x21] = F(strspn),         [0x22] = F(strcspn),        [0x23] = F(strtok),       [0x24] = F(strstr),
    [0x25] = F(toupper),        [0x26] = F(tolower),        [0x27] = F(bcopy),        [0x28] = F(bzero),
    [0x29] = F(bcmp),           [0x2A] = F(memcpy),         [0x2B] = F(memset),       [0x2C] = F(memmove),
    [0x2D] = F(memcmp),         [0x2E] = F(memchr),         [0x2F] = F(rand),         [0x30] = F(srand),
    [0x31] = F(qsort),          [0x33] = F(malloc),         [0x34] = F(free),         [0x36] = F(bsearch),
    [0x37] = F(calloc),         [0x38] = F(realloc),        [0x39] = F(init_heap),    [0x3A] = F(system_error),
    [0x3B] = F(getchar),        [0x3C] = F(putchar),        [0x3D] = F(gets),         [0x3E] = F(puts),
    [0x3F] = F(printf),         [0x40] = F(unresolved_exception),
    [0x41] = F(load_test),      [0x42] = F(load_exe),       [0x43] = F(exec_program), [0x51] = F(load_exec),
    [0x44] = F(flush_cache),    [0x48] = F(send_gp1),       [0x49] = F(gpu_cw),       [0x4A] = F(gpu_cwp),
    [0x4D] = F(gpu_status),     [0x4E] = F(gpu_sync),       [0x54] = F(cd_init),      [0x55] = F(bu_init),
    [0x70] = F(bu_init),        [0x71] = F(cd_init),        [0xA0] = F(boot_disc),
    /* _96_remove: the kernel queues no CD handlers, so none to take out. */
    [0x56] = F(return_zero),    [0x72] = F(return_zero),
    [0x78] = F(cd_async_seek),  [0x7C] = F(cd_async_get_status), [0x7E] = F(cd_async_read),
    [0x81] = F(cd_async_set_mode),
    [0xA1] = F(system_error_report), [0xA4] = F(cd_get_lbn),     [0xA5] = F(cd_read_sectors), [0xA6] = F(cd_get_status),
    [0x99] = F(add_nullcon_driver), [0x9C] = F(set_conf),   [0x9D] = F(get_conf),     [0x9F] = F(set_mem),
    [0xAB] = F(card_info),      [0xAC] = F(card_load),      [0xAD] = F(card_auto),    [0xAF] = F(card_clear),
    [0xB4] = F(get_system_info),
};

/* Numbers 0x32 to 0x3A offer the same file and error functions as A(00h) to A(08h), and 0x4B and
   0x4C repeat 0x13 and 0x14. A change to one of these functions thus shows under both numbers. */
static const void* const b_functions[B_TABLE_ENTRIES] POINTERS = {
    [0x00] = F(alloc_kernel_memory), [0x01] = F(free_kernel_memory), [0x02] = F(init_timer),        [0x03] = F(get_timer),
    [0x04] = F(enable_timer_irq),    [0x05] = F(disable_timer_irq), [0x06] = F(restart_timer),
    [0x07] = F(deliver_event),       [0x08] = F(open_event),        [0x09] = F(close_event),
    [0x0A] = F(wait_event),          [0x0B] = F(test_event),        [0x0C] = F(enable_event),
    [0x0D] = F(disable_event),       [0x0E] = F(open_thread),       [0x0F] = F(close_thread),
    [0x10] = F(change_thread),       [0x12] = F(init_pad),          [0x13] = F(start_pad_card),
    [0x14] = F(stop_pad_card),       [0x15] = F(pad_init_old_entry), [0x16] = F(pad_read),
    [0x17] = F(return_from_exception), [0x18] = F(reset_entry_int),
    [0x19] = F(hook_entry_int),      [0x20] = F(undeliver_event),   [0x32] = F(file_open),
    [0x33] = F(file_lseek),          [0x34] = F(file_read),         [0x35] = F(file_write),
    [0x36] = F(file_close),          [0x37] = F(file_ioctl),        [0x38] = F(system_error),
    [0x39] = F(file_isatty),         [0x3A] = F(file_getc),         [0x3B] = F(tty_putc),
    [0x3C] = F(getchar),             [0x3D] = F(putchar),           [0x3E] = F(gets),
    [0x3F] = F(puts),                [0x40] = F(file_cd),           [0x44] = F(file_rename),
    [0x46] = F(file_undelete),       [0x47] = F(add_device),        [0x48] = F(delete_device),
    [0x49] = F(list_devices),        [0x41] = F(file_format),
    [0x42] = F(first_file),          [0x43] = F(next_file),         [0x45] = F(file_erase),
    [0x4A] = F(init_card),           [0x4B] = F(start_pad_card),    [0x4C] = F(stop_pad_card),
    [0x4E] = F(card_write),          [0x4F] = F(card_read),         [0x50] = F(new_card),
    [0x51] = F(krom2_raw_add),
    [0x54] = F(get_errno),           [0x55] = F(get_error),         [0x56] = F(get_c0_table),
    [0x57] = F(get_b0_table),        [0x58] = F(card_chan),        [0x5B] = F(change_clear_pad),  [0x5C] = F(card_status),
    [0x5D] = F(card_status),
};

/* These entries let programs queue and remove interrupt handlers themselves.
   install_interrupt_handlers calls the same functions directly, so replacing an entry in the
   installed table does not alter the kernel's own setup. */
static const void* const c_functions[C_TABLE_ENTRIES] POINTERS = {
    [0x00] = F(enqueue_timer_and_vblank_irqs), [0x02] = F(enqueue_int),      [0x03] = F(dequeue_int),
    [0x06] = F(exception_handler),             [0x07] = F(install_exception_vectors),
    [0x08] = F(sys_init_memory),               [0x0A] = F(change_clear_rcnt), [0x0C] = F(init_def_int),
    [0x0D] = F(set_irq_auto_ack),
};

/* The count must fit both the source array and the destination, as nothing here checks either.
   Null never reaches the table, so a call to a number without a service lands in a real function
   instead of jumping to address 0. */
static void fill(uint32_t* table, const void* const* functions, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) table[i] = functions[i] ? (uint32_t)functions[i] : (uint32_t)return_zero;
}

/* Running this again overwrites every entry, including those a program has replaced. */
void install_function_tables(void) {
  fill((uint32_t*)A_TABLE, a_functions, A_TABLE_ENTRIES);
  fill(get_b0_table(), b_functions, B_TABLE_ENTRIES);
  fill(get_c0_table(), c_functions, C_TABLE_ENTRIES);
}
