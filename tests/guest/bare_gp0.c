/* A bare-metal program: after the disc boot started it, it never calls the
   BIOS; it sets up the display and draws with direct GP0 writes, then waits
   forever. */
#include "bare_gp0_commands.h"

#define GP0 (*(volatile uint32_t*)0xBF801810u)
#define GP1 (*(volatile uint32_t*)0xBF801814u)

__attribute__((section(".text.start"), noreturn)) void _start(void) {
  GP1 = 0x00000000u; /* reset */
  GP1 = 0x08000001u; /* 320x240, NTSC, 15-bit */
  GP1 = 0x05000000u;
  GP1 = 0x06C60260u;
  GP1 = 0x07040010u;
  for (uint32_t i = 0; i < BARE_GP0_COMMAND_COUNT; ++i) GP0 = bare_gp0_commands[i];
  GP1 = 0x03000000u; /* display on */
  for (;;) {
  }
}
