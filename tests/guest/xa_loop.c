/* Loops an XA file the way games restart a stream: the drive reads the file
   with ReadS, and the program's own data-ready callback, running inside its
   interrupt handler before the interrupt is acknowledged, restarts the read
   once the file's last sector arrived: Setloc, a wait while the drive shows
   busy, ReadS. The drive must take the Setloc while the interrupt still
   waits, or the wait never ends. Reports each loop and the end on the TTY. */
#include "bios_kernel_calls.h"

#define CD_STATUS (*(volatile uint8_t*)0xBF801800u)
#define CD_REG1 (*(volatile uint8_t*)0xBF801801u)
#define CD_REG2 (*(volatile uint8_t*)0xBF801802u)
#define CD_REG3 (*(volatile uint8_t*)0xBF801803u)
#define I_STAT (*(volatile uint32_t*)0xBF801070u)
#define I_MASK (*(volatile uint32_t*)0xBF801074u)
#define RAM_VECTOR ((volatile uint32_t*)0x80000080u)

#define CMD_SETLOC 0x02
#define CMD_SETMODE 0x0E
#define CMD_READS 0x1B
#define MODE_WHOLE_SECTORS 0xA0 /* double speed, 2340-byte sectors */
#define SUBMODE_EOF 0x80
#define LOOPS 10
#define STREAM_FILE "cdrom:\\LOOP.XA;1"

extern const uint32_t xa_irq_vector[], xa_irq_vector_end[];

static uint8_t location[3];
static volatile uint32_t loops, sectors, frames, answers;

static uint8_t to_bcd(uint32_t value) { return (uint8_t)(value / 10 * 16 + value % 10); }

static void set_status_register(uint32_t value) { __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(value)); }

/* A command answered by polling, before the handler takes over. */
static int cd_command(uint8_t code, const uint8_t* params, int count) {
  while (CD_STATUS & 0x80) {
  }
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

static void start_read(void) {
  CD_STATUS = 0;
  for (int i = 0; i < 3; ++i) CD_REG2 = location[i];
  CD_REG1 = CMD_SETLOC;
  while (CD_STATUS & 0x80) {
  }
  CD_REG1 = CMD_READS;
}

/* The data-ready callback: the sector's subheader tells the file's end. */
static void data_ready(void) {
  uint8_t head[12];
  CD_STATUS = 0;
  CD_REG3 = 0x80;
  for (int i = 0; i < 12; ++i) head[i] = CD_REG2;
  CD_REG3 = 0x00;
  ++sectors;
  if (!(head[6] & SUBMODE_EOF)) return;
  ++loops;
  k_printf("xa loop: loop %d after %d sectors\n", loops, sectors);
  if (loops < LOOPS) start_read();
}

void xa_irq_service(void) {
  if (I_STAT & 4) {
    CD_STATUS = 1;
    const int kind = CD_REG3 & 7;
    while (CD_STATUS & 0x20) (void)CD_REG1;
    ++answers;
    if (kind == 1) data_ready();
    CD_STATUS = 1;
    CD_REG3 = 0x1F;
    I_STAT = ~4u;
  }
  if (I_STAT & 1) {
    ++frames;
    I_STAT = ~1u;
  }
}

void program_main(void) {
  k_printf("xa loop: start\n");
  const int lbn = k_cd_get_lbn(STREAM_FILE);
  if (lbn <= 0) {
    k_printf("xa loop: no %s\n", STREAM_FILE);
    return;
  }
  const uint32_t at = (uint32_t)lbn + 150;
  location[0] = to_bcd(at / 75 / 60);
  location[1] = to_bcd(at / 75 % 60);
  location[2] = to_bcd(at % 75);
  const uint8_t mode = MODE_WHOLE_SECTORS;
  cd_command(CMD_SETMODE, &mode, 1);

  set_status_register(0);
  for (int i = 0; &xa_irq_vector[i] < xa_irq_vector_end; ++i) RAM_VECTOR[i] = xa_irq_vector[i];
  k_flush_cache();
  I_MASK = 0x5; /* VBlank and CD-ROM */
  I_STAT = 0;
  CD_STATUS = 1;
  CD_REG2 = 0x1F; /* every drive interrupt */
  set_status_register(0x401);
  start_read();
  while (loops < LOOPS) {
  }
  set_status_register(0);
  k_printf("xa loop: done, %d loops, %d sectors, %d frames\n", loops, sectors, frames);
  for (;;) {
  }
}
