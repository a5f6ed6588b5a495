/* Shows a 320x240 picture of blocks and triangles, reports it on the TTY and
   draws it again after every VBlank for as long as it runs, so each frame's
   picture is new work for a renderer that skips presenting unchanged ones. */
#include <stdint.h>

#include "bios_kernel_calls.h"
#include "draw_frame_commands.h"

#define GP0 (*(volatile uint32_t*)0xBF801810u)
#define GP1 (*(volatile uint32_t*)0xBF801814u)
#define VBLANK_CLASS 0xF2000003
#define SPEC_INTERRUPTED 0x0002
#define MODE_MARK 0x2000

static void draw(void) {
  for (unsigned i = 0; i < DRAW_FRAME_COUNT(draw_frame_gp0); ++i) GP0 = draw_frame_gp0[i];
}

void program_main(void) {
  for (unsigned i = 0; i < DRAW_FRAME_COUNT(draw_frame_gp1); ++i) GP1 = draw_frame_gp1[i];
  draw();
  k_printf("draw_frame: drawn\n");
  k_enter_critical();
  uint32_t vblank = k_open_event(VBLANK_CLASS, SPEC_INTERRUPTED, MODE_MARK, 0);
  k_enable_event(vblank);
  k_enable_timer_irq(3);
  k_exit_critical();
  for (;;) {
    k_wait_event(vblank);
    draw();
  }
}
