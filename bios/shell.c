/* The shell: with a disc it returns 1 (the boot code boots it); without
   one it fills the screen and returns 0 (shell_entry then waits). */
#include <stdint.h>

#define GP0 (*(volatile uint32_t*)0x1F801810)
#define GP1 (*(volatile uint32_t*)0x1F801814)
#define SHELL_COLOUR 0x00402010

void shell_puts(const char* text);
int shell_disc_present(void);
int shell_main(void);

int shell_main(void) {
  if (shell_disc_present()) return 1;
  GP1 = 0x00000000; /* reset */
  GP1 = 0x08000001; /* 320x240, NTSC, 15-bit */
  GP1 = 0x06C60260; /* horizontal display range */
  GP1 = 0x07042018; /* vertical display range */
  GP1 = 0x05000000; /* display starts at 0,0 */
  GP0 = 0xE1000400; /* drawing to the displayed area allowed */
  GP0 = 0xE3000000; /* drawing area from 0,0 */
  GP0 = 0xE403BD3F; /* to 319,239 */
  GP0 = 0xE5000000; /* no drawing offset */
  GP0 = 0x02000000 | SHELL_COLOUR;
  GP0 = 0x00000000;
  GP0 = (240u << 16) | 320u;
  GP1 = 0x03000000; /* display on */
  shell_puts("OpenBIOS shell: insert a disc\n");
  return 0;
}
