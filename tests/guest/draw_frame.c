/* Shows a 320x240 picture of blocks and triangles, reports it on the TTY and
   keeps the picture up for as long as it runs. */
#include <stdint.h>

#include "bios_kernel_calls.h"
#include "draw_frame_commands.h"

#define GP0 (*(volatile uint32_t*)0xBF801810u)
#define GP1 (*(volatile uint32_t*)0xBF801814u)

void program_main(void) {
  for (unsigned i = 0; i < DRAW_FRAME_COUNT(draw_frame_gp1); ++i) GP1 = draw_frame_gp1[i];
  for (unsigned i = 0; i < DRAW_FRAME_COUNT(draw_frame_gp0); ++i) GP0 = draw_frame_gp0[i];
  k_printf("draw_frame: drawn\n");
  for (;;) {
  }
}
