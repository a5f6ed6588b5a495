/* The boot program of the OpenBIOS disc test: started by the disc boot, it
   reports where it runs, uses the kernel's services and devices as the two
   other test programs do, and reads a file of its disc through "cdrom:". */
#include <stdint.h>

#include "bios_kernel_calls.h"

#define OPEN_READ 1
#define DATA_FILE "cdrom:\\DATA\\TEXT.TXT;1"

static char text[96];
static uint8_t sector[2048];

static void disc_file(void) {
  k_printf("lbn: %d\n", k_cd_get_lbn(DATA_FILE) > 16);
  int fd = k_open(DATA_FILE, OPEN_READ);
  k_memset(text, 0, sizeof text);
  int n = k_read(fd, text, 20);
  k_printf("cdrom read: %d '%s'\n", n, text);
  n = k_read(fd, sector, sizeof sector);
  k_printf("cdrom rest: %d '%s'\n", n, (char*)sector);
  k_printf("cdrom end: %d %x\n", k_read(fd, sector, sizeof sector), k_get_errno());
  k_close(fd);
  k_printf("cdrom missing: %d %x\n", k_open("cdrom:\\NONE.TXT;1", OPEN_READ), k_get_errno());
}

/* Frames of VBlank events. Right after the drive's reads root counter 2
   counts fewer ticks per VBlank for a while (83 of 90 over nine frames, in
   both modes), so the program lets that pass before the services measure
   the rate. */
static void wait_frames(int frames) {
  k_enter_critical();
  uint32_t vblank = k_open_event(0xF2000003, 0x0002, 0x2000, 0);
  k_enable_event(vblank);
  k_enable_timer_irq(3);
  k_exit_critical();
  for (int i = 0; i < frames; ++i) k_wait_event(vblank);
  k_close_event(vblank);
}

void program_main(void) {
  k_printf("disc program: stack %x, a0 %d, argument '%s'\n", entry_sp, entry_a0, (const char*)0x80000180);
  disc_file();
  wait_frames(60);
  services_main();
  devices_main();
}
