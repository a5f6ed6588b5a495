/* Calls OpenBIOS's kernel services the way games do and reports through the
   kernel's printf: the C library, events from VBlank and from a root
   counter's callback, two threads switching, and the interrupt and table
   functions. Run from RAM after the BIOS's reset. */
#include <stdint.h>

#include "bios_kernel_calls.h"

#define VBLANK_CLASS 0xF2000003
#define RCNT2_CLASS 0xF2000002
#define USER_CLASS 0xF3000001
#define EXCEPTION_CLASS 0xF0000010
#define SPEC_SYSCALL 0x4000
#define SPEC_INTERRUPTED 0x0002
#define MODE_CALL 0x1000
#define MODE_MARK 0x2000
#define BOOT_THREAD 0xFF000000
#define FRAMES 10
/* Root counter 2 at the system clock: ten interrupts per NTSC frame. */
#define RCNT2_TARGET 56448

static volatile uint32_t rcnt2_ticks;
static volatile uint32_t user_calls;
static uint32_t heap[256];
static uint32_t thread_stack[256];
static uint32_t b_steps;

static void rcnt2_tick(void) { ++rcnt2_ticks; }

/* The exception exit buffer's layout: ra, sp, fp, s0-s7, gp. */
struct ExitBuffer {
  uint32_t ra, sp, fp, s[8], gp;
};
static struct ExitBuffer exit_buffer;
static uint32_t exit_stack[64];
static volatile uint32_t custom_exits;

/* Reached after the handler chains instead of ReturnFromException: it
   acknowledges the VBlank nobody else did and returns from the exception. */
static void custom_exit(void) {
  ++custom_exits;
  *(volatile uint32_t*)0x1F801070 = ~1u;
  k_return_from_exception();
}
static void user_event(void) { ++user_calls; }

static void thread_b(void) {
  for (;;) {
    k_printf("thread b: step %d\n", ++b_steps);
    k_change_thread(BOOT_THREAD);
  }
}

static void library(void) {
  char text[32];
  k_strcpy(text, "Open");
  k_strcat(text, "BIOS");
  k_printf("strings: %s %d %d %s\n", text, k_strlen(text), k_strcmp(text, "OpenBIOS"), k_strstr(text, "BI"));
  char* end;
  long value = k_strtol("  -0x1F!", &end, 10);
  k_printf("strtol: %ld rest '%s'\n", value, end);
  k_memset(text, 'x', 4);
  k_printf("memset: %d\n", k_memcmp(text, "xxxxBIOS", 8));
  k_srand(7);
  int r1 = k_rand();
  int r2 = k_rand();
  k_printf("rand: %d %d\n", r1, r2);
  k_printf("printf: [%5d] [%-5x] [%05u] [%.2s] [%c] [%#o] [%+d]\n", -42, 255, 7, "okay", 'z', 8, 3);
  k_init_heap(heap, sizeof heap);
  char* a = k_malloc(100);
  char* b = k_malloc(200);
  k_free(a);
  char* c = k_malloc(40);
  k_printf("heap: %d %d %d\n", (int)(b - a), c == a, k_malloc(4096) == 0);
  k_flush_cache();
  /* The isolated stores reached the cache, not the RAM they address. */
  k_printf("flush cache: %x\n", *(volatile uint32_t*)0x80000080);
}

static void events(void) {
  k_enter_critical();
  /* A VBlank that came while its line was masked (during the disc's reads,
     say) is still latched: dropped, so that the first event below is a
     frame boundary that comes after the counter starts. */
  *(volatile uint32_t*)0x1F801070 = ~1u;
  uint32_t vblank = k_open_event(VBLANK_CLASS, SPEC_INTERRUPTED, MODE_MARK, 0);
  uint32_t rcnt2 = k_open_event(RCNT2_CLASS, SPEC_INTERRUPTED, MODE_CALL, rcnt2_tick);
  k_enable_event(vblank);
  k_enable_event(rcnt2);
  k_init_timer(2, RCNT2_TARGET, 0x1000);
  k_enable_timer_irq(2);
  k_enable_timer_irq(3);
  k_exit_critical();
  /* Counted from the first VBlank: the counter started inside a frame. */
  k_wait_event(vblank);
  uint32_t ticks_before = rcnt2_ticks;
  for (int i = 1; i < FRAMES; ++i) k_wait_event(vblank);
  uint32_t ticks = rcnt2_ticks - ticks_before;
  k_enter_critical();
  k_disable_timer_irq(2);
  k_printf("vblank: %d frames, root counter 2: %d ticks\n", FRAMES - 1, ticks);
  k_printf("rate: %s\n", ticks + 1 >= (FRAMES - 1) * 10 && ticks <= (FRAMES - 1) * 10 + 1 ? "ok" : "wrong");
  k_disable_event(vblank);
  k_printf("disabled wait: %d\n", k_wait_event(vblank));
  k_close_event(rcnt2);
  k_close_event(vblank);

  uint32_t marked = k_open_event(USER_CLASS, 1, MODE_MARK, 0);
  uint32_t called = k_open_event(USER_CLASS, 2, MODE_CALL, user_event);
  k_enable_event(marked);
  k_enable_event(called);
  k_deliver_event(USER_CLASS, 1);
  k_deliver_event(USER_CLASS, 2);
  int first = k_test_event(marked);
  int second = k_test_event(marked);
  k_deliver_event(USER_CLASS, 1);
  k_undeliver_event(USER_CLASS, 1);
  k_printf("events: %d %d %d %d\n", first, second, k_test_event(marked), user_calls);
  k_close_event(marked);
  k_close_event(called);

  uint32_t syscalls = k_open_event(EXCEPTION_CLASS, SPEC_SYSCALL, MODE_MARK, 0);
  k_enable_event(syscalls);
  k_syscall(0);
  int after_none = k_test_event(syscalls);
  k_syscall(0x20);
  int after_other = k_test_event(syscalls);
  k_printf("syscalls: %d %d\n", after_none, after_other);
  k_close_event(syscalls);
  k_exit_critical();
}

static void threads(void) {
  uint32_t b = k_open_thread(thread_b, (uint32_t)&thread_stack[252], 0);
  k_printf("thread b: handle %x\n", b);
  for (int i = 1; i <= 3; ++i) {
    int result = k_change_thread(b);
    k_printf("main: step %d (%d)\n", i, result);
  }
  k_printf("close: %d\n", k_close_thread(b));
}

static void tables(void) {
  uint32_t* b_table = k_get_b0_table();
  uint32_t* c_table = k_get_c0_table();
  k_printf("tables: %d %d\n", c_table + 0x80 == b_table, b_table[0x57] != 0);
  int was_clearing = k_change_clear_rcnt(3, 0);
  int was_kept = k_change_clear_rcnt(3, 1);
  k_printf("clear rcnt: %d %d\n", was_clearing, was_kept);
}

/* VBlank left unacknowledged by its handler reaches a hooked exception
   exit; ResetEntryInt brings the kernel's own exit back. */
static void exits(void) {
  exit_buffer.ra = (uint32_t)custom_exit;
  exit_buffer.sp = (uint32_t)&exit_stack[60];
  k_enter_critical();
  uint32_t vblank = k_open_event(VBLANK_CLASS, SPEC_INTERRUPTED, MODE_MARK, 0);
  k_enable_event(vblank);
  k_change_clear_rcnt(3, 0);
  k_hook_entry_int(&exit_buffer);
  k_exit_critical();
  for (int i = 0; i < 3; ++i) k_wait_event(vblank);
  k_enter_critical();
  uint32_t hooked = custom_exits;
  k_reset_entry_int();
  k_change_clear_rcnt(3, 1);
  k_exit_critical();
  k_wait_event(vblank);
  k_printf("custom exit: %d %d\n", hooked >= 3, custom_exits == hooked);
  k_close_event(vblank);
}

void services_main(void) {
  k_printf("services: start\n");
  library();
  events();
  threads();
  exits();
  tables();
  k_printf("services: done\n");
}

/* The program's own entry; the disc boot's program brings its own. */
__attribute__((weak)) void program_main(void) { services_main(); }
