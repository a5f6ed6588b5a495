/* The kernel's asynchronous CD-ROM calls as a program streams a file with
   them: CdGetLbn, CdAsyncSeekL, CdAsyncReadSector (data sectors and whole
   sectors), CdAsyncGetStatus and CdAsyncSetMode, each ending in its
   F0000003h event. */
#include <stdint.h>

#include "bios_checks.h"

#define DATA_FILE "cdrom:\\DATA\\TEXT.TXT;1"
#define CD_CLASS 0xF0000003
#define SPEC_COMPLETE 0x0020
#define SPEC_ERROR 0x8000
#define MODE_DOUBLE_SPEED 0x80
#define MODE_WHOLE_SECTOR 0xA0

/* 0x924 is 2340 bytes, a raw 2352-byte sector without its 12 sync bytes, so the larger of the two
   reads fits. */
static uint8_t sector[0x924] __attribute__((aligned(4)));

/* Packs two decimal digits into one byte, so 59 becomes 0x59; the value must stay below 100. */
static uint8_t bcd(uint32_t value) { return (uint8_t)(value / 10 * 16 + value % 10); }

/* Tries each offset below the limit, so a limit of 1 tests only the very start of the buffer. */
static int has_text(uint32_t within) {
  for (uint32_t at = 0; at < within; ++at) {
    if (k_memcmp(sector + at, "Bytes of a file", 15) == 0) return 1;
  }
  return 0;
}

void program_main(void) {
  k_printf("cdrom: start\n");
  k_enter_critical();
  uint32_t done = k_open_event(CD_CLASS, SPEC_COMPLETE, MODE_MARK, 0);
  uint32_t error = k_open_event(CD_CLASS, SPEC_ERROR, MODE_MARK, 0);
  k_enable_event(done);
  k_enable_event(error);
  k_exit_critical();
  int lbn = k_cd_get_lbn(DATA_FILE);
  /* Disc time starts 150 sectors (two seconds) before sector 0, at 75 sectors a second: lbn 24
     gives 174, which is 00:02:24. */
  uint32_t at = (uint32_t)lbn + 150;
  uint8_t msf[3] = {bcd(at / 4500), bcd(at / 75 % 60), bcd(at % 75)};
  check("CdAsyncSeekL", lbn > 16 && k_cd_async_seek(msf) == 1 && k_test_event(done) == 1);
  check("CdAsyncReadSector of data", k_cd_async_read(1, sector, MODE_DOUBLE_SPEED) == 1 && k_test_event(done) == 1 &&
                                         k_memcmp(sector, "Bytes of a file", 15) == 0);
  /* Clears the text left by the first read, so a match below can only come from the second. */
  k_memset(sector, 0, sizeof sector);
  k_cd_async_seek(msf);
  /* Uses up the seek's completion, which would otherwise pass for the read's. */
  k_test_event(done);
  /* The sector's header comes before its data. */
  check("CdAsyncReadSector of a whole sector", k_cd_async_read(1, sector, MODE_WHOLE_SECTOR) == 1 &&
                                                   k_test_event(done) == 1 && has_text(32) && !has_text(1));
  uint8_t status = 0;
  check("CdAsyncGetStatus", k_cd_async_get_status(&status) == 1 && (status & 0x02) && k_test_event(done) == 1);
  check("CdAsyncSetMode", k_cd_async_set_mode(MODE_DOUBLE_SPEED) == 1);
  /* Tested once at the end, this covers every call above. */
  check("no error events", k_test_event(error) == 0);
  k_close_event(done);
  k_close_event(error);
  k_printf("cdrom: done\n");
}
