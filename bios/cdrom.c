/* The CD-ROM drive driven by polling its interrupt flags: commands with
   their first and second responses, and blocking sector reads at double
   speed whose data DMA channel 3 moves (so code loaded from the disc is seen
   as new code). Interrupts stay off for a whole exchange. */
#include "kernel.h"

#define CD_INDEX (*(volatile uint8_t*)0x1F801800)
#define CD_REG1 (*(volatile uint8_t*)0x1F801801)
#define CD_REG2 (*(volatile uint8_t*)0x1F801802)
#define CD_REG3 (*(volatile uint8_t*)0x1F801803)

#define DMA3_MADR IO32(0x1F8010B0)
#define DMA3_BCR IO32(0x1F8010B4)
#define DMA3_CHCR IO32(0x1F8010B8)
#define DPCR IO32(0x1F8010F0)
#define DPCR_CDROM_ENABLE 0x8000
#define CHCR_START_TO_RAM 0x11000000
#define CHCR_BUSY 0x01000000

#define STATUS_RESPONSE_READY 0x20
#define STATUS_DATA_READY 0x40
#define STATUS_BUSY 0x80
#define DRIVE_MOTOR_ON 0x02
#define DRIVE_SHELL_OPEN 0x10

#define CMD_GET_STAT 0x01
#define CMD_SETLOC 0x02
#define CMD_READ_N 0x06
#define CMD_PAUSE 0x09
#define CMD_INIT 0x0A
#define CMD_SET_MODE 0x0E
#define CMD_SEEK_L 0x15
#define CMD_READ_S 0x1B
#define MODE_DOUBLE_SPEED 0x80
#define MODE_WHOLE_SECTOR 0x20
#define MODE_SECTOR_SIZE 0x10
#define ASYNC_READ_S 0x100
#define CD_CLASS 0xF0000003
#define SPEC_COMPLETE 0x0020
#define SPEC_ERROR 0x8000

#define INT_DATA_READY 1
#define INT_COMPLETE 2
#define INT_ACKNOWLEDGE 3
#define INT_ERROR 5

/* Polls of the flags before the drive counts as gone: its slowest answers
   (spin-up, long seeks) take a few million cycles. Polls are spaced by a
   short spin, as a register read costs far more than a loop turn. */
#define FLAG_POLLS 0x8000
#define BUSY_POLLS 0x10000
#define DMA_POLLS 0x10000
#define SPIN_TURNS 512

static uint8_t drive_status;
/* Reads leave the drive reading, so the next read needs no pause first;
   the calls that end a use of the drive pause it. */
static int drive_reading;

static void spin(void) {
  uint32_t turns = SPIN_TURNS;
  __asm__ volatile(".set push\n.set noreorder\n1: bnez %0, 1b\n addiu %0, %0, -1\n.set pop" : "+r"(turns));
}

static void acknowledge(void) {
  CD_INDEX = 1;
  CD_REG3 = 0x1F;
  CD_INDEX = 0;
}

static uint8_t wait_flags(void) {
  CD_INDEX = 1;
  for (uint32_t polls = 0; polls < FLAG_POLLS; ++polls) {
    uint8_t flags = CD_REG3 & 7;
    if (flags) {
      CD_INDEX = 0;
      return flags;
    }
    spin();
  }
  CD_INDEX = 0;
  return 0;
}

static void read_response(void) {
  int first = 1;
  while (CD_INDEX & STATUS_RESPONSE_READY) {
    uint8_t byte = CD_REG1;
    if (first) drive_status = byte;
    first = 0;
  }
}

/* The next interrupt other than a late data-ready one, answered and
   acknowledged. */
static uint8_t next_answer(void) {
  for (;;) {
    uint8_t flags = wait_flags();
    read_response();
    acknowledge();
    if (flags != INT_DATA_READY) return flags;
  }
}

static int command(uint8_t code, const uint8_t* params, int count, int completes) {
  for (uint32_t polls = 0; polls < BUSY_POLLS && (CD_INDEX & STATUS_BUSY); ++polls) {
  }
  CD_INDEX = 1;
  CD_REG3 = 0x5F; /* flags and the parameter queue cleared */
  CD_INDEX = 0;
  for (int i = 0; i < count; ++i) CD_REG2 = params[i];
  CD_REG1 = code;
  if (next_answer() != INT_ACKNOWLEDGE) return 0;
  return !completes || next_answer() == INT_COMPLETE;
}

static uint8_t to_bcd(uint32_t value) { return (uint8_t)(value / 10 * 16 + value % 10); }

/* Init, then whether a disc is in a closed drive. */
int cd_init(void) {
  uint32_t sr = interrupts_off();
  int ok = command(CMD_INIT, 0, 0, 1);
  drive_reading = 0;
  interrupts_restore(sr);
  return ok && (drive_status & DRIVE_MOTOR_ON) && !(drive_status & DRIVE_SHELL_OPEN);
}

int cd_get_status(void) {
  uint32_t sr = interrupts_off();
  int ok = command(CMD_GET_STAT, 0, 0, 0);
  interrupts_restore(sr);
  return ok ? drive_status : -1;
}

/* One sector of `bytes` by DMA, or through the data port when the
   destination is not word aligned. */
static int move_sector(uint8_t* dst, uint32_t bytes) {
  if ((uint32_t)dst & 3) {
    for (uint32_t i = 0; i < bytes; ++i) dst[i] = CD_REG2;
    return 1;
  }
  DPCR |= DPCR_CDROM_ENABLE;
  DMA3_MADR = (uint32_t)dst;
  DMA3_BCR = 1u << 16 | bytes / 4;
  DMA3_CHCR = CHCR_START_TO_RAM;
  for (uint32_t polls = 0; polls < DMA_POLLS; ++polls) {
    if (!(DMA3_CHCR & CHCR_BUSY)) return 1;
    spin();
  }
  return 0;
}

/* count sectors of `bytes` each from where the drive was set to read. */
static int read_sectors(uint32_t count, uint8_t* dst, uint32_t bytes) {
  for (uint32_t sector = 0; sector < count; ++sector) {
    uint8_t flags = wait_flags();
    read_response();
    if (flags != INT_DATA_READY) {
      acknowledge();
      return 0;
    }
    CD_REG3 = 0x80; /* the sector's data to the host */
    int moved = move_sector(dst, bytes);
    CD_REG3 = 0;
    acknowledge();
    if (!moved) return 0;
    dst += bytes;
  }
  return 1;
}

static int read_run(uint32_t lba, uint32_t count, uint8_t* dst) {
  uint32_t at = lba + 150;
  const uint8_t mode = MODE_DOUBLE_SPEED;
  const uint8_t msf[3] = {to_bcd(at / 4500), to_bcd(at / 75 % 60), to_bcd(at % 75)};
  if (!command(CMD_SET_MODE, &mode, 1, 0) || !command(CMD_SETLOC, msf, 3, 0) || !command(CMD_READ_N, 0, 0, 0)) {
    return 0;
  }
  return read_sectors(count, dst, CD_SECTOR_BYTES);
}

/* count sectors from lba, the drive left reading; count, or -1. */
int cd_read(int count, uint32_t lba, uint8_t* dst) {
  if (count <= 0) return count == 0 ? 0 : -1;
  uint32_t sr = interrupts_off();
  drive_reading = 1;
  int ok = read_run(lba, (uint32_t)count, dst);
  interrupts_restore(sr);
  return ok ? count : -1;
}

void cd_stop_reading(void) {
  if (!drive_reading) return;
  uint32_t sr = interrupts_off();
  command(CMD_PAUSE, 0, 0, 1);
  drive_reading = 0;
  interrupts_restore(sr);
}

/* CdReadSector. */
int cd_read_sectors(int count, uint32_t lba, uint8_t* dst) {
  int result = cd_read(count, lba, dst);
  cd_stop_reading();
  return result;
}

/* The asynchronous calls (A(78h), A(7Ch), A(7Eh), A(81h)) finish inside
   the call, then report through the CD-ROM events as the console's do at
   their end: F0000003h with "complete" or "error". */
static int report(int ok) {
  deliver_event(CD_CLASS, ok ? SPEC_COMPLETE : SPEC_ERROR);
  return ok;
}

int cd_async_seek(const uint8_t* msf) {
  uint32_t sr = interrupts_off();
  drive_reading = 0;
  int ok = command(CMD_SETLOC, msf, 3, 0) && command(CMD_SEEK_L, 0, 0, 1);
  interrupts_restore(sr);
  return report(ok);
}

int cd_async_get_status(uint8_t* dst) {
  uint32_t sr = interrupts_off();
  int ok = command(CMD_GET_STAT, 0, 0, 0);
  interrupts_restore(sr);
  if (ok) *dst = drive_status;
  return report(ok);
}

int cd_async_set_mode(uint32_t mode) {
  const uint8_t byte = (uint8_t)mode;
  uint32_t sr = interrupts_off();
  int ok = command(CMD_SET_MODE, &byte, 1, 0);
  interrupts_restore(sr);
  return ok;
}

/* From where the last seek left the drive; sectors of 0x800, 0x924 or
   0x918 bytes as the mode asks. */
int cd_async_read(int count, uint8_t* dst, uint32_t mode) {
  if (count <= 0) return report(count == 0);
  const uint8_t byte = (uint8_t)mode;
  uint32_t bytes = (mode & MODE_SECTOR_SIZE) ? 0x918 : (mode & MODE_WHOLE_SECTOR) ? 0x924 : CD_SECTOR_BYTES;
  uint32_t sr = interrupts_off();
  int ok = command(CMD_SET_MODE, &byte, 1, 0) && command(mode & ASYNC_READ_S ? CMD_READ_S : CMD_READ_N, 0, 0, 0) &&
           read_sectors((uint32_t)count, dst, bytes);
  drive_reading = 1;
  interrupts_restore(sr);
  cd_stop_reading();
  return report(ok);
}
