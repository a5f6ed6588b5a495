/* The PASS and FAIL lines the OpenBIOS call tests read from the TTY, and
   the frame wait the programs share. */
#ifndef BIOS_CHECKS_H
#define BIOS_CHECKS_H

#include "bios_kernel_calls.h"

#define VBLANK_CLASS 0xF2000003
#define SPEC_INTERRUPTED 0x0002
#define MODE_CALL 0x1000
#define MODE_MARK 0x2000

static inline int check(const char* what, int ok) {
  k_printf("%s %s\n", ok ? "PASS" : "FAIL", what);
  return ok;
}

/* Waits for VBlank events with interrupts on; returns in a critical
   section, as it was entered. */
static inline void wait_vblanks(int frames) {
  uint32_t vblank = k_open_event(VBLANK_CLASS, SPEC_INTERRUPTED, MODE_MARK, 0);
  k_enable_event(vblank);
  k_enable_timer_irq(3);
  k_exit_critical();
  for (int i = 0; i < frames; ++i) k_wait_event(vblank);
  k_enter_critical();
  k_close_event(vblank);
}

#endif
