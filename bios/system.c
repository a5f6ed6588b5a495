/* The system calls: GetSystemInfo A(B4h), SetMem A(9Fh), SetConf A(9Ch),
   GetConf A(9Dh), SystemError A(A1h) and Krom2RawAdd B(51h). */
#include "kernel.h"

#define ROM_DATE (ROM_BASE + 0x100)
#define ROM_VERSION (ROM_BASE + 0x108)
#define SYSTEM_FLAGS 3
#define RAM_SIZE_REGISTER IO32(0x1F801060)
/* RAM size register: 2 MB with the rest locked, or the 8 MB window in
   which the 2 MB repeat (the reset's setting). */
#define RAM_2MB 0x00000888
#define RAM_8MB 0x00000B88

static const uint16_t info_halfwords[9] = {0, 0x400, 0, 0x200, 0, 0, 1, 1, 1};
static uint32_t configured_stack = DEFAULT_STACK;

uint32_t get_system_info(uint32_t index) {
  if (index == 0) return IO32(ROM_DATE);
  if (index == 1) return SYSTEM_FLAGS;
  if (index == 2) return ROM_VERSION;
  if (index == 5) return IO32(RAM_SIZE_WORD) << 10;
  if (index >= 6 && index <= 0xE) return info_halfwords[index - 6];
  return 0;
}

void set_mem(uint32_t megabytes) {
  if (megabytes != 2 && megabytes != 8) return;
  RAM_SIZE_REGISTER = megabytes == 2 ? RAM_2MB : RAM_8MB;
  IO32(RAM_SIZE_WORD) = megabytes;
}

/* Every control block and kernel-heap block anew; the caller goes on as
   the one thread left. */
void set_conf(uint32_t evcbs, uint32_t tcbs, uint32_t stack) {
  set_configuration(evcbs, tcbs);
  configured_stack = stack;
}

void get_conf(uint32_t* evcbs, uint32_t* tcbs, uint32_t* stack) {
  *evcbs = TABLE_WORD(EVCB_TABLE + 4) / sizeof(EvCb);
  *tcbs = TABLE_WORD(TCB_TABLE + 4) / sizeof(Tcb);
  *stack = configured_stack;
}

/* The ROM holds no Shift-JIS glyphs: every code is one it lacks. */
uint32_t krom2_raw_add(uint32_t sjis) {
  (void)sjis;
  return 0xFFFFFFFF;
}

/* SystemError(type, code): 'B' boot, 'D' disc; the line, then a halt. */
void system_error_report(uint32_t type, uint32_t code) {
  printf("OpenBIOS: system error %c %x\n", (int)(type & 0xFF), code);
  system_error();
}
