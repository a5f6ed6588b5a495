/* A guest that hangs the way a broken game does: it writes a file on the
   memory card, then takes a VBlank event whose handler never returns, so it
   never reaches another frame boundary. The tests stop it from outside. */
#include "bios_kernel_calls.h"

#define VBLANK_CLASS 0xF2000003
#define SPEC_INTERRUPTED 0x0002
#define MODE_CALL 0x1000
#define OPEN_WRITE 2
#define OPEN_CREATE 0x200
#define FILE_PATH "bu00:BAVARN-00002STUCK"

#define GP1 (*(volatile uint32_t*)0xBF801814u)

static uint8_t block[0x2000];
static volatile uint32_t spins;

static void spin_in_handler(void) {
  k_printf("stuck: spinning in the handler\n");
  for (;;) ++spins;
}

static void write_card_file(void) {
  k_init_card(1);
  k_start_card();
  k_close(k_open(FILE_PATH, OPEN_CREATE | 1 << 16));
  for (uint32_t i = 0; i < sizeof block; ++i) block[i] = (uint8_t)('A' + i % 26);
  int fd = k_open(FILE_PATH, OPEN_WRITE);
  int written = k_write(fd, block, sizeof block);
  k_close(fd);
  k_printf("stuck: card file written %d\n", written);
}

/* A display the runner can take a picture of. */
static void show_display(void) {
  GP1 = 0x00000000u;
  GP1 = 0x08000001u; /* 320x240, NTSC, 15-bit */
  GP1 = 0x05000000u;
  GP1 = 0x06C60260u;
  GP1 = 0x07040010u;
  GP1 = 0x03000000u;
}

void program_main(void) {
  k_printf("stuck: start\n");
  show_display();
  write_card_file();
  k_enter_critical();
  uint32_t vblank = k_open_event(VBLANK_CLASS, SPEC_INTERRUPTED, MODE_CALL, spin_in_handler);
  k_enable_event(vblank);
  k_enable_timer_irq(3);
  k_exit_critical();
  for (;;) ++spins;
}
