/* OpenBIOS's calls as the test programs make them (bios_program_start.S):
   the A, B and C functions and the system calls. */
#ifndef BIOS_KERNEL_CALLS_H
#define BIOS_KERNEL_CALLS_H

#include <stdint.h>

/* Declares the kernel calls as plain C functions so that test programs can share them, along with
   the entry points and start values that tie a program to its start code. Structures pass as
   untyped pointers, so each program defines its own layout and must make it large enough for what
   the kernel writes. Calls report failure in their return value, in different ways: 0, -1 or
   0xFFFFFFFF. */
char* k_strcpy(char* dst, const char* src);
char* k_strcat(char* dst, const char* src);
int k_strlen(const char* s);
int k_strcmp(const char* a, const char* b);
char* k_strstr(const char* s, const char* sub);
void* k_memset(void* dst, int byte, uint32_t n);
int k_memcmp(const void* a, const void* b, uint32_t n);
long k_strtol(const char* s, char** end, int base);
int k_rand(void);
void k_srand(uint32_t seed);
void k_init_heap(void* start, uint32_t size);
void* k_malloc(uint32_t size);
void k_free(void* block);
int k_printf(const char* format, ...);
void k_flush_cache(void);
int k_init_timer(uint32_t counter, uint32_t reload, uint32_t flags);
/* Counter 3 is the VBlank one, which the frame waits turn on before waiting. */
int k_enable_timer_irq(uint32_t counter);
int k_disable_timer_irq(uint32_t counter);
uint32_t k_get_timer(uint32_t counter);
int k_restart_timer(uint32_t counter);
void k_deliver_event(uint32_t event_class, uint32_t spec);
/* Gives 0xFFFFFFFF when no control block is free. The event must still be enabled before it can be
   marked, and it holds its block until closed. */
uint32_t k_open_event(uint32_t event_class, uint32_t spec, uint32_t mode, void (*handler)(void));
int k_close_event(uint32_t event);
/* Blocks until the event is marked, so interrupts must be on if an interrupt is to mark it. */
int k_wait_event(uint32_t event);
/* Does not block. A mark that is found is also taken, so a second test gives 0 until the event
   comes again. */
int k_test_event(uint32_t event);
int k_enable_event(uint32_t event);
int k_disable_event(uint32_t event);
uint32_t k_open_thread(void (*pc)(void), uint32_t sp, uint32_t gp);
int k_close_thread(uint32_t thread);
int k_change_thread(uint32_t thread);
void k_undeliver_event(uint32_t event_class, uint32_t spec);
uint32_t* k_get_c0_table(void);
uint32_t* k_get_b0_table(void);
int k_change_clear_rcnt(int counter, int flag);
void k_return_from_exception(void) __attribute__((noreturn));
void* k_reset_entry_int(void);
void k_hook_entry_int(void* buffer);
int k_enter_critical(void);
void k_exit_critical(void);
void k_syscall(uint32_t code);
/* To create a card file, the upper half of the mode holds its size in blocks. Failure gives -1 and
   sets errno. */
int k_open(const char* name, uint32_t mode);
int k_lseek(int fd, int32_t offset, int whence);
int k_read(int fd, void* dst, uint32_t length);
/* On a card file the length must be a multiple of 128 bytes. */
int k_write(int fd, const void* src, uint32_t length);
int k_close(int fd);
int k_card_info(int port);
/* The sizes bound what a poll may write. A port can be left out with a null buffer and size 0. */
int k_init_pad(void* buffer1, uint32_t size1, void* buffer2, uint32_t size2);
int k_start_pad(void);
int k_stop_pad(void);
int k_format(const char* device);
/* Fills the entry, 40 bytes as the programs lay it out, and returns null when nothing matches. */
void* k_firstfile(const char* pattern, void* entry);
void* k_nextfile(void* entry);
int k_erase(const char* name);
int k_init_card(int pad_enable);
int k_start_card(void);
int k_stop_card(void);
int k_card_write(int port, uint32_t sector, const void* src);
int k_card_read(int port, uint32_t sector, void* dst);
void k_new_card(void);
uint32_t k_get_errno(void);
int k_card_status(int slot);
int k_cd_get_lbn(const char* name);
/* Also stores the buttons in the word given to k_pad_init_old_home, which therefore has to be
   called first. */
uint32_t k_pad_read(void);
void k_install_exception_handlers(void);
int k_getchar(void);
int k_b_getchar(void);
int k_getc(int fd);
char* k_gets(char* line);
int k_isatty(int fd);
int k_ioctl(int fd, uint32_t command, uint32_t argument);
/* Fills only the header and leaves the program text unloaded; k_load does both. */
uint32_t k_load_test(const char* name, void* header);
int k_load(const char* name, void* header);
int k_exec(void* header, uint32_t argument0, void* argument1);
/* Unlike k_exec, does not come back to the caller: the boot EXE starts again from its beginning
   after the child. */
void k_load_exec(const char* name, uint32_t stack_base, uint32_t stack_offset);
uint32_t k_get_system_info(uint32_t index);
void k_set_mem(uint32_t megabytes);
/* Builds the control blocks anew, so open events and threads are lost. */
void k_set_conf(uint32_t evcbs, uint32_t tcbs, uint32_t stack);
void k_get_conf(uint32_t* evcbs, uint32_t* tcbs, uint32_t* stack);
void k_sys_init_memory(void* start, uint32_t size);
void* k_alloc_kernel_memory(uint32_t size);
void k_free_kernel_memory(void* block);
int k_add_drv(void* dcb);
int k_del_drv(const char* name);
void k_list_drv(void);
int k_add_nullcon_driver(void);
int k_rename(const char* old_name, const char* new_name);
int k_undelete(const char* name);
/* Sets the directory from which disc names without a leading backslash are looked up. */
int k_cd(const char* path);
int k_card_chan(void);
int k_card_clear(int port);
void k_card_auto(int flag);
void k_bu_init(void);
int k_gpu_sync(void);
int k_gpu_cw(uint32_t command);
int k_gpu_cwp(const uint32_t* words, uint32_t count);
void k_send_gp1(uint32_t command);
uint32_t k_gpu_status(void);
int k_cd_async_seek(const uint8_t* msf);
int k_cd_async_read(int count, void* dst, uint32_t mode);
int k_cd_async_get_status(uint8_t* dst);
int k_cd_async_set_mode(uint32_t mode);
int k_card_load(int port);
uint32_t k_krom2_raw_add(uint32_t sjis);
/* B(15h) from a frame of its own; out[0] and out[1] get that frame's home
   words at sp+8 and sp+0xC afterwards. */
int k_pad_init_old_home(uint32_t type, uint32_t* buttons, uint32_t unused1, uint32_t unused2, uint32_t* out);

/* Program entry, called by the start code, and the parts the programs
   share. */
void program_main(void);
/* The stack pointer and first argument the program was started with. */
extern uint32_t entry_sp, entry_a0;
/* Parts that another program can call from its own program_main, as the disc boot program does. */
void services_main(void);
void devices_main(void);

#endif
