/* The system calls a board-detection or set-up program makes:
   GetSystemInfo, SetMem, GetConf and SetConf (control blocks anew, the
   default handlers and a started pad handler still served), the kernel
   heap moved by C(08h) and used through B(00h) and B(01h), and the GPU
   calls. */
#include <stdint.h>

#include "bios_checks.h"

/* Checks run from plain queries to calls that rebuild kernel state: system information and RAM
   size, GPU commands, a kernel heap placed in this program's own array, and finally new event and
   thread control blocks. The last two groups run in one critical section, which wait_vblanks
   leaves and enters again while it waits. RAM size and configuration are both set back to their
   smaller values after being changed. */
#define RAM_SIZE_WORD (*(volatile uint32_t*)0x80000060)
#define RAM_SIZE_REGISTER (*(volatile uint32_t*)0x1F801060)
#define ROM_DATE (*(volatile uint32_t*)0xBFC00100)
#define USER_CLASS 0xF3000002
#define PAD_BYTES 0x22

static uint32_t heap[256];
static uint32_t thread_stack[64];
static uint8_t pad1[PAD_BYTES];

/* Only an entry address for the threads opened below; nothing here switches to them, which is why
   they can all share one stack. */
static void idle(void) {
  for (;;) {
  }
}

static void system_info(void) {
  const char* version = (const char*)k_get_system_info(2);
  k_printf("KERNEL=%s date %d\n", version, k_get_system_info(0) == ROM_DATE);
  check("GetSystemInfo date and version", k_get_system_info(0) >= 0x19940101 && k_strcmp(version, "OpenBIOS") == 0);
  check("GetSystemInfo flags and RAM", k_get_system_info(1) == 3 && k_get_system_info(5) == 2048);
  check("GetSystemInfo halfwords", k_get_system_info(7) == 0x400 && k_get_system_info(9) == 0x200 &&
                                       k_get_system_info(0xE) == 1 && k_get_system_info(6) == 0);
  check("GetSystemInfo past the table", k_get_system_info(0xF) == 0 && k_get_system_info(0x100) == 0);
  check("Krom2RawAdd finds no glyph", k_krom2_raw_add(0x8140) == 0xFFFFFFFF);
  k_set_mem(8);
  check("SetMem(8)", RAM_SIZE_WORD == 8 && RAM_SIZE_REGISTER == 0xB88 && k_get_system_info(5) == 8192);
  /* Tried while 8 is in force, so an unchanged RAM size word shows the refusal. */
  k_set_mem(4);
  check("SetMem refuses 4", RAM_SIZE_WORD == 8);
  k_set_mem(2);
  check("SetMem(2)", RAM_SIZE_WORD == 2 && RAM_SIZE_REGISTER == 0x888);
}

static void gpu(void) {
  check("gpu_sync", k_gpu_sync() == 0);
  check("GPU_cw", k_gpu_cw(0xE1000400) == 0);
  /* This word must set status bit 23 and the next one clear it, so both states are seen and the
     bit ends clear. */
  k_send_gp1(0x03000001);
  uint32_t off = k_gpu_status() & 0x00800000;
  k_send_gp1(0x03000000);
  check("SendGP1Command and GetGPUStatus", off && !(k_gpu_status() & 0x00800000));
  static const uint32_t words[2] = {0xE3000000, 0xE403BD3F};
  check("GPU_cwp", k_gpu_cwp(words, 2) == 0);
}

static void kernel_heap(void) {
  k_sys_init_memory(heap, sizeof heap);
  uint8_t* a = k_alloc_kernel_memory(0x40);
  uint8_t* b = k_alloc_kernel_memory(0x40);
  check("C(08h) moves the kernel heap", a > (uint8_t*)heap && b >= a + 0x40 && b < (uint8_t*)heap + sizeof heap);
  k_free_kernel_memory(a);
  /* The smaller request must reuse the freed first block, and it keeps that block in use for the
     check after the next free. */
  check("B(01h) frees a block for the next", k_alloc_kernel_memory(0x20) == a);
  /* An address 400 bytes into the array, which no allocation returned. Had the call released the
     first block, the next request could get it. */
  k_free_kernel_memory(heap + 100);
  check("B(01h) ignores what it did not hand out", k_alloc_kernel_memory(0x40) != a);
  check("B(00h) refuses more than the heap", k_alloc_kernel_memory(sizeof heap) == 0);
}

static void configuration(void) {
  uint32_t evcbs, tcbs, stack;
  k_get_conf(&evcbs, &tcbs, &stack);
  k_printf("GetConf: %x %x %x\n", evcbs, tcbs, stack);
  check("GetConf gives SYSTEM.CNF's values", evcbs == 0x10 && tcbs == 4 && stack == 0x801FFF00);
  k_init_pad(pad1, PAD_BYTES, 0, 0);
  k_start_pad();
  k_set_conf(0x20, 6, 0x801F0000);
  k_get_conf(&evcbs, &tcbs, &stack);
  check("SetConf's values", evcbs == 0x20 && tcbs == 6 && stack == 0x801F0000);
  /* Both loops may go one past the expected count, so a surplus block would show. Of 6 thread
     blocks the running program holds one, which leaves 5. */
  int events = 0, threads = 0;
  while (events < 0x21 && k_open_event(USER_CLASS, events, MODE_MARK, 0) != 0xFFFFFFFF) ++events;
  while (threads < 7 && k_open_thread(idle, (uint32_t)&thread_stack[60], 0) != 0xFFFFFFFF) ++threads;
  k_printf("SetConf: %d events, %d threads more\n", events, threads);
  check("SetConf's blocks", events == 0x20 && threads == 5);
  /* Building the blocks anew also drops the events and threads opened above; wait_vblanks needs a
     free event block. */
  k_set_conf(0x10, 4, 0x801FFF00);
  k_start_pad();
  /* A marker no poll of the held pad would leave: the status byte must turn to 0. */
  pad1[0] = 0x77;
  wait_vblanks(2);
  check("VBlank and pads after SetConf", pad1[0] == 0 && pad1[1] == 0x41);
  k_stop_pad();
}

void program_main(void) {
  k_printf("system: start\n");
  system_info();
  gpu();
  k_enter_critical();
  kernel_heap();
  configuration();
  k_exit_critical();
  k_printf("system: done\n");
}
