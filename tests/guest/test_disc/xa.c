/* XA audio from the disc: the drive is told to play file 1, channel 0 of the
   stream's sectors (filter on, double speed, auto pause at its end) through
   its polled registers, with its output mixed straight into the SPU's CD
   input; later the SPU's capture of that input is read back. */
#include "../bios_kernel_calls.h"
#include "test_disc.h"

#define CD_STATUS (*(volatile uint8_t*)0xBF801800u)
#define CD_REG1 (*(volatile uint8_t*)0xBF801801u)
#define CD_REG2 (*(volatile uint8_t*)0xBF801802u)
#define CD_REG3 (*(volatile uint8_t*)0xBF801803u)
#define SPU_REG(offset) IO16(0xBF801C00u + (offset))
#define STREAM_FILE "cdrom:\\SOUND.XA;1"

#define CMD_SETLOC 0x02
#define CMD_SETFILTER 0x0D
#define CMD_SETMODE 0x0E
#define CMD_READS 0x1B
#define MODE_PLAY_XA 0xCA /* double speed, XA audio, filter, auto pause */
#define CAPTURE_WORDS 256  /* the CD input's left half, 1 KiB from address 0 */

static uint8_t to_bcd(uint32_t value) { return (uint8_t)(value / 10 * 16 + value % 10); }

/* Sends a command and takes its first answer; returns the interrupt kind. */
static int cd_command(uint8_t code, const uint8_t* params, int count) {
  while (CD_STATUS & 0x80) {
  }
  CD_STATUS = 1;
  CD_REG3 = 0x5F;
  CD_STATUS = 0;
  for (int i = 0; i < count; ++i) CD_REG2 = params[i];
  CD_REG1 = code;
  int kind = 0;
  CD_STATUS = 1;
  while ((kind = CD_REG3 & 7) == 0) {
  }
  while (CD_STATUS & 0x20) (void)CD_REG1;
  CD_STATUS = 1;
  CD_REG3 = 0x1F;
  return kind;
}

int xa_start(void) {
  const int lbn = k_cd_get_lbn(STREAM_FILE);
  if (lbn <= 0) return -1;
  /* The drive's output to the SPU, left to left and right to right. */
  CD_STATUS = 2;
  CD_REG2 = 0x80;
  CD_REG3 = 0x00;
  CD_STATUS = 3;
  CD_REG1 = 0x80;
  CD_REG2 = 0x00;
  CD_REG3 = 0x20;
  SPU_REG(0x1B0) = 0x7FFF;
  SPU_REG(0x1B2) = 0x7FFF;
  SPU_REG(0x1AA) = SPU_REG(0x1AA) | 0x0001;

  const uint8_t filter[2] = {1, 0};
  const uint8_t mode = MODE_PLAY_XA;
  const uint32_t at = (uint32_t)lbn + 150;
  const uint8_t location[3] = {to_bcd(at / 75 / 60), to_bcd(at / 75 % 60), to_bcd(at % 75)};
  int answers = cd_command(CMD_SETFILTER, filter, 2);
  answers = answers << 4 | cd_command(CMD_SETMODE, &mode, 1);
  answers = answers << 4 | cd_command(CMD_SETLOC, location, 3);
  answers = answers << 4 | cd_command(CMD_READS, 0, 0);
  return answers;
}

/* What the drive reports now (0 for nothing), answered as a game's handler
   would: the stream's data end once it paused itself. */
int xa_poll(void) {
  CD_STATUS = 1;
  const int kind = CD_REG3 & 7;
  if (kind == 0) return 0;
  while (CD_STATUS & 0x20) (void)CD_REG1;
  CD_STATUS = 1;
  CD_REG3 = 0x1F;
  return kind;
}

/* Whether the SPU's capture of its CD input holds sound: where in the
   buffer the stream's samples lie depends on when the drive started, which
   differs between a boot through the BIOS's intro and one that skips it. */
int xa_heard(void) {
  static uint32_t words[CAPTURE_WORDS];
  SPU_REG(0x1AA) = SPU_REG(0x1AA) & ~0x0030u;
  SPU_REG(0x1A6) = 0;
  SPU_REG(0x1AA) = SPU_REG(0x1AA) | 0x0030u;
  MEMORY_BARRIER();
  DMA_MADR(4) = RAM_ADDRESS(words);
  DMA_BCR(4) = (CAPTURE_WORDS / 16u) << 16 | 16u;
  DMA_CHCR(4) = 0x01000200u;
  dma_wait(4);
  SPU_REG(0x1AA) = SPU_REG(0x1AA) & ~0x0030u;
  for (int i = 0; i < CAPTURE_WORDS; ++i)
    if (words[i] != 0) return 1;
  return 0;
}
