/* OpenBIOS kernel: control blocks, registers and the functions its parts
   share. */
#ifndef OPENBIOS_KERNEL_H
#define OPENBIOS_KERNEL_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "layout.h"

/* 48 words, 0xC0 bytes, so the 0x2000-byte kernel heap bounds the count at 42 before headers and
   other tables are counted; make_tables tests tcbs against that quotient. */
typedef struct {
  uint32_t status; /* 0x1000 free, 0x4000 in use */
  uint32_t unused;
  uint32_t regs[32]; /* r0 and k0 slots unused */
  uint32_t epc;
  uint32_t hi, lo;
  /* On an exception the CPU shifts the interrupt-enable and mode bits left by two, and rfe shifts
     them back. A value written here for a new thread must therefore be in the shifted form. */
  uint32_t sr; /* saved with the mode stack pushed */
  uint32_t cause;
  uint32_t spare[9];
} Tcb;

/* Seven words, 28 bytes. The table's size word divided by this gives the number of events. */
typedef struct {
  uint32_t event_class;
  uint32_t status; /* 0 free, 0x1000 disabled, 0x2000 enabled, 0x4000 delivered */
  uint32_t spec;
  uint32_t mode; /* 0x1000 call the handler, 0x2000 mark delivered */
  uint32_t handler;
  uint32_t spare[2];
} EvCb;

/* A link in an interrupt chain whose head is in an ExCb. `second` is stored ahead of `first`, so
   an initialiser without field names must list them in that order. */
typedef struct IntElem {
  struct IntElem* next;
  int (*second)(int);
  int (*first)(void);
  uint32_t unused;
} IntElem;

/* make_tables allocates four of these in one zeroed block, so each chain starts empty. */
typedef struct {
  IntElem* head;
  uint32_t unused;
} ExCb;

/* The registers a MIPS function must preserve for its caller, plus ra and gp, in 12 words.
   Temporaries are not kept. kernel_setjmp and kernel_longjmp are assembly, so a change of field
   order has to be made there too. */
typedef struct {
  uint32_t ra, sp, fp, s[8], gp;
} JmpBuf;

/* An EXE's header from its pc on, as Load fills it and Exec reads it; Exec
   keeps the caller's registers in `saved`. */
typedef struct {
  /* Ten words, so `saved` starts at byte 40. */
  uint32_t pc, gp, load, size, data, data_size, fill, fill_size, stack_base, stack_offset;
  uint32_t saved[5];
} ExecHeader;

/* Not 0: a freshly allocated TCB table is zeroed and so holds neither state. That is why
   set_configuration runs init_threads after making the tables. */
#define TCB_FREE 0x1000
#define TCB_IN_USE 0x4000
/* 0 on purpose of the allocator's clearing: a new EvCB table is all free without further setup. */
#define EVENT_FREE 0
#define EVENT_DISABLED 0x1000
#define EVENT_ENABLED 0x2000
#define EVENT_DELIVERED 0x4000
/* Values for the `mode` field. They equal EVENT_DISABLED and EVENT_ENABLED in number but must not
   be mixed with `status`. */
#define EVENT_MODE_CALL 0x1000
#define EVENT_MODE_MARK 0x2000

/* volatile keeps every access, in order, as device registers need. The address must be a multiple
   of 4, or the CPU raises an address error. */
#define IO32(address) (*(volatile uint32_t*)(address))

/* Interrupts off for a device exchange; the status word to restore. */
static inline uint32_t interrupts_off(void) {
  /* Register 12 is the status word and its bit 0 the current interrupt enable: 0x401 is written
     back as 0x400 and 0x401 is returned. Pairs nest, since an inner call returns a word with bit 0
     already clear and its restore leaves interrupts off. */
  uint32_t sr;
  /* The nop fills the delay slot: the value of mfc0 is not yet in the register for the very next
     instruction. */
  __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
  __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr & ~1u));
  return sr;
}
/* Writes the whole word back, not just bit 0, so a change made to other status bits since
   interrupts_off is lost. */
static inline void interrupts_restore(uint32_t sr) { __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr)); }
/* Writing 0 to a bit acknowledges that interrupt and writing 1 leaves it alone. Acknowledge with a
   plain store of the complement; a read-modify-write could drop another pending one. */
#define I_STAT IO32(0x1F801070)
#define I_MASK IO32(0x1F801074)

/* The table of tables at 0x100: each block's address and size. */
#define TABLE_WORD(offset) IO32(TABLE_OF_TABLES + (offset))
/* Byte offsets of address and size pairs. With the default four threads, TCB_TABLE puts the
   address at 0x80000110 and the size, 0x300 bytes, at 0x80000114. */
#define EXCB_TABLE 0x00
#define PCB_TABLE 0x08
#define TCB_TABLE 0x10
/* Both words stay 0 when zero events are asked for, as make_tables then skips this block. */
#define EVCB_TABLE 0x20

/* The C table, then the B table. */
extern uint32_t kernel_function_tables[C_TABLE_ENTRIES + B_TABLE_ENTRIES];
extern JmpBuf* exception_exit;
extern uint8_t exception_stack_top[];

/* kernel_entry.S */
void call_event_handler(uint32_t handler);
void a_dispatch(void);
void b_dispatch(void);
void c_dispatch(void);
int change_thread(uint32_t handle);
int kernel_setjmp(JmpBuf* buffer);
void kernel_longjmp(JmpBuf* buffer, int value) __attribute__((noreturn));
void return_from_exception(void) __attribute__((noreturn));
void flush_cache(void);
int return_zero(void);
void system_error(void) __attribute__((noreturn));
void exception_handler(void);
void boot_disc(void) __attribute__((noreturn));
int exec_program(ExecHeader* header, uint32_t argument0, uint32_t argument1);
int pad_init_old_entry(uint32_t type, uint32_t* buttons, uint32_t unused1, uint32_t unused2);

/* boot.c */
void kernel_init(void);
void install_exception_vectors(void);

/* exec.c */
uint32_t load_test(const char* name, ExecHeader* header);
int load_exe(const char* name, ExecHeader* header);
/* Why the last load failed. */
extern const char* exe_load_error;
void load_exec(const char* name, uint32_t stack_base, uint32_t stack_offset) __attribute__((noreturn));
void remember_boot_exe(const char* name, uint32_t stack);

/* gpu.c */
int gpu_sync(void);
void send_gp1(uint32_t command);
int gpu_cw(uint32_t command);
int gpu_cwp(const uint32_t* source, uint32_t count);
uint32_t gpu_status(void);

/* screen.c */
void screen_show(const char* const* lines, uint32_t count);

/* system.c */
uint32_t get_system_info(uint32_t index);
void set_mem(uint32_t megabytes);
void set_conf(uint32_t evcbs, uint32_t tcbs, uint32_t stack);
void get_conf(uint32_t* evcbs, uint32_t* tcbs, uint32_t* stack);
uint32_t krom2_raw_add(uint32_t sjis);
void system_error_report(uint32_t type, uint32_t code) __attribute__((noreturn));

/* disc_boot.c: the boot EXE's pc, gp and sp. */
const uint32_t* load_boot_disc(void);

/* function_tables.c */
void install_function_tables(void);

/* interrupts.c */
void exception_dispatch(void);
void unresolved_exception(void) __attribute__((noreturn));
void install_interrupt_handlers(void);
JmpBuf* reset_entry_int(void);
void hook_entry_int(JmpBuf* buffer);
int enqueue_int(int priority, IntElem* element);
int dequeue_int(int priority, IntElem* element);
int int_queued(int priority, const IntElem* element);
int enqueue_timer_and_vblank_irqs(int priority);
int init_def_int(int priority);
int change_clear_rcnt(int counter, int flag);
int set_irq_auto_ack(int irq, int flag);

/* root_counters.c */
int init_timer(uint32_t counter, uint32_t reload, uint32_t flags);
uint32_t get_timer(uint32_t counter);
int enable_timer_irq(uint32_t counter);
int disable_timer_irq(uint32_t counter);
int restart_timer(uint32_t counter);

/* events.c */
void deliver_event(uint32_t event_class, uint32_t spec);
void undeliver_event(uint32_t event_class, uint32_t spec);
uint32_t open_event(uint32_t event_class, uint32_t spec, uint32_t mode, uint32_t handler);
int close_event(uint32_t event);
int wait_event(uint32_t event);
int test_event(uint32_t event);
int enable_event(uint32_t event);
int disable_event(uint32_t event);

/* threads.c */
void init_threads(void);
uint32_t open_thread(uint32_t pc, uint32_t sp, uint32_t gp);
int close_thread(uint32_t handle);

/* sio.c */
void sio_init(void);
void sio_select(int slot);
void sio_release(void);
int sio_exchange(uint8_t tx, uint8_t* rx, int want_ack);

/* pads.c */
int init_pad(uint8_t* buffer1, uint32_t size1, uint8_t* buffer2, uint32_t size2);
int start_pad_card(void);
int stop_pad_card(void);
int change_clear_pad(int flag);
void set_pad_enabled(int flag);
int pad_init_old(uint32_t type, uint32_t* buttons);
uint32_t pad_read(void);

/* card.c */
#define FRAME_BYTES 0x80
#define CARD_OK 0
#define CARD_NO_CARD 1
#define CARD_ERROR 2
#define FLAG_NEW_CARD 0x08
/* 64 frames of 0x80 bytes make a block of 0x2000 bytes. */
#define FRAMES_PER_BLOCK 64
int card_probe(int port, uint8_t* flag);
int card_sector(int port, int writing, uint32_t sector, uint8_t* data);
int card_read(int port, uint32_t sector, uint8_t* dst);
int card_write(int port, uint32_t sector, uint8_t* src);
int card_info(int port);
void new_card(void);
int card_status(int slot);
int init_card(int pad_enable);
int card_chan(void);
int card_clear(int port);
void bu_init(void);
void card_auto(int flag);
int card_load(int port);

/* files.c */
void init_files(void);
int file_open(const char* name, uint32_t mode);
int file_read(int fd, uint8_t* dst, uint32_t length);
int file_write(int fd, const uint8_t* src, uint32_t length);
int file_close(int fd);
int file_lseek(int fd, int32_t offset, int whence);
int file_erase(const char* name);
int file_format(const char* name);
int file_undelete(const char* name);
int file_rename(const char* old_name, const char* new_name);
int file_cd(const char* name);
uint32_t get_errno(void);
uint32_t get_error(int fd);
int file_getc(int fd);
int file_isatty(int fd);
int file_ioctl(int fd, uint32_t command, uint32_t argument);

/* cdrom.c, iso9660.c */
#define CD_SECTOR_BYTES 0x800
int cd_init(void);
int cd_get_status(void);
/* Success is a result equal to `count`; iso9660.c takes anything else as failure. The drive may
   still be reading afterwards, until cd_stop_reading. */
int cd_read(int count, uint32_t lba, uint8_t* dst);
void cd_stop_reading(void);
int cd_read_sectors(int count, uint32_t lba, uint8_t* dst);
/* Returns 1 for a file, 0 for a directory, a missing path or a failed read. lba and size serve as
   the working position during the walk, so they may have changed even on 0. Overwrites
   sector_buffer. */
int cd_find_file(const char* path, uint32_t* lba, uint32_t* size);
/* Accepts the path with or without a leading "cdrom:", gives -1 for null, and stops the drive
   whether or not the file was found. */
int cd_get_lbn(const char* path);
int cd_async_seek(const uint8_t* msf);
int cd_async_get_status(uint8_t* dst);
int cd_async_set_mode(uint32_t mode);
int cd_async_read(int count, uint8_t* dst, uint32_t mode);
/* iso9660.c's sector, lent to the boot for SYSTEM.CNF and to the EXE loader
   for a header: each reads into it once its file is found. */
extern uint8_t sector_buffer[];

/* kernel_memory.c; the control blocks' counts and the boot stack unless
   SYSTEM.CNF asks for others. */
#define DEFAULT_TCBS 4
/* init_kernel_memory falls back on these counts, so they must fit the heap: 768 bytes of TCBs, 448
   of EvCBs, 32 of ExCbs, 4 for the process block and four 4-byte headers come to 1268 of 8192. */
#define DEFAULT_EVCBS 16
#define DEFAULT_STACK 0x801FFF00
/* Takes tcbs first, while set_configuration and set_conf take evcbs first; the types are equal, so
   the compiler won't catch a swap. It restarts the heap, and pointers from earlier
   alloc_kernel_memory calls no longer hold. */
void init_kernel_memory(uint32_t tcbs, uint32_t evcbs);
void set_configuration(uint32_t evcbs, uint32_t tcbs);
/* Returns zeroed memory, or 0 when nothing fits. A request for 10 bytes uses 12 plus a 4-byte
   header; a reused block keeps its full old size. */
void* alloc_kernel_memory(uint32_t size);
/* Finds the block by walking the headers, so a pointer that does not match one is ignored.
   Neighbouring free blocks are not joined. */
void free_kernel_memory(void* block);
void sys_init_memory(uint8_t* start, uint32_t size);

/* heap.c */
void init_heap(void* start, uint32_t size);
void* malloc(uint32_t size);
void free(void* block);
void* calloc(uint32_t count, uint32_t size);
void* realloc(void* block, uint32_t size);

/* tty.c */
int putchar(int ch);
void puts(const char* text);
int tty_write(int fd, const char* source, int length);
int tty_putc(int ch, int fd);
int tty_read(char* destination, int length);
int getchar(void);
char* gets(char* destination);

/* printf.c */
int printf(const char* format, ...);
int vprintf(const char* format, va_list args);

/* libc_mem.c, libc_string.c, libc_misc.c */
void* memcpy(void* dst, const void* src, uint32_t n);
void* memset(void* dst, int byte, uint32_t n);
void* memmove(void* dst, const void* src, uint32_t n);
int memcmp(const void* a, const void* b, uint32_t n);
void* memchr(const void* s, int byte, uint32_t n);
/* Source first, the reverse of memcpy and memmove. */
const void* bcopy(const void* src, void* dst, uint32_t n);
void* bzero(void* dst, uint32_t n);
int bcmp(const void* a, const void* b, uint32_t n);
char* strcat(char* dst, const char* src);
char* strncat(char* dst, const char* src, uint32_t n);
int strcmp(const char* a, const char* b);
int strncmp(const char* a, const char* b, uint32_t n);
char* strcpy(char* dst, const char* src);
char* strncpy(char* dst, const char* src, uint32_t n);
uint32_t strlen(const char* s);
char* strchr(const char* s, int c);
char* strrchr(const char* s, int c);
char* strpbrk(const char* s, const char* set);
uint32_t strspn(const char* s, const char* set);
uint32_t strcspn(const char* s, const char* set);
char* strtok(char* s, const char* delimiters);
char* strstr(const char* s, const char* sub);
int toupper(int c);
int tolower(int c);
int todigit(int c);
long strtol(const char* s, char** end, int base);
unsigned long strtoul(const char* s, char** end, int base);
int atoi(const char* s);
int abs(int v);
int rand(void);
void srand(uint32_t seed);
void qsort(void* base, uint32_t count, uint32_t width, int (*compare)(const void*, const void*));
void* bsearch(const void* key, const void* base, uint32_t count, uint32_t width,
              int (*compare)(const void*, const void*));

#endif
