/*
 * Sends the display words, draws the list once, then enables a VBlank event it can wait on and
 * draws the same list again after each wait, without ever returning.
 */
#include "frame_loop.h"

#include "bios_kernel_calls.h"

#define GP0 (*(volatile uint32_t*)0xBF801810u)
#define GP1 (*(volatile uint32_t*)0xBF801814u)
#define VBLANK_CLASS 0xF2000003
#define SPEC_INTERRUPTED 0x0002
#define MODE_MARK 0x2000

static void draw(const uint32_t* gp0, unsigned count) {
  for (unsigned i = 0; i < count; ++i) GP0 = gp0[i];
}

void frame_loop_run(const uint32_t* gp1, unsigned gp1_count, const uint32_t* gp0, unsigned gp0_count,
                    const char* drawn_line) {
  for (unsigned i = 0; i < gp1_count; ++i) GP1 = gp1[i];
  draw(gp0, gp0_count);
  k_printf("%s", drawn_line);
  /* Interrupts stay off until event and source are both enabled, so no VBlank meets a half-made
     set-up. */
  k_enter_critical();
  uint32_t vblank = k_open_event(VBLANK_CLASS, SPEC_INTERRUPTED, MODE_MARK, 0);
  k_enable_event(vblank);
  k_enable_timer_irq(3);
  k_exit_critical();
  for (;;) {
    k_wait_event(vblank);
    draw(gp0, gp0_count);
  }
}
