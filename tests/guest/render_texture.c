/* Renders to a texture and samples it in the same frame, sixteen times a
   frame, after every VBlank for as long as it runs (render_texture_commands.h
   has the picture). The OpenGL renderer's figures for such a game come from
   this program. */
#include <stdint.h>

#include "bios_kernel_calls.h"
#include "render_texture_commands.h"

#define GP0 (*(volatile uint32_t*)0xBF801810u)
#define GP1 (*(volatile uint32_t*)0xBF801814u)
#define VBLANK_CLASS 0xF2000003
#define SPEC_INTERRUPTED 0x0002
#define MODE_MARK 0x2000

static void draw(void) {
  for (unsigned i = 0; i < RENDER_TEXTURE_COUNT(render_texture_gp0); ++i) GP0 = render_texture_gp0[i];
}

void program_main(void) {
  for (unsigned i = 0; i < RENDER_TEXTURE_COUNT(render_texture_gp1); ++i) GP1 = render_texture_gp1[i];
  draw();
  k_printf("render_texture: drawn\n");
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
