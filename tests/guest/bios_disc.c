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

void program_main(void) {
  k_printf("disc program: stack %x, a0 %d, argument '%s'\n", entry_sp, entry_a0, (const char*)0x80000180);
  disc_file();
  services_main();
  devices_main();
}
