/* The pad poll program: once a frame it selects port 1, sends the bytes the
   frame's mailbox holds through the SIO registers, as a game's pad driver
   does, and keeps the pad's replies. Mailbox at 0x80180100: a byte count,
   then the bytes. Results at 0x80180000: word 0 the frames run, word 1 the
   replies of the last frame, then the reply bytes from 0x80180010. */
#include <stdint.h>

#define IO8(address) (*(volatile uint8_t*)(address))
#define IO16(address) (*(volatile uint16_t*)(address))
#define IO32(address) (*(volatile uint32_t*)(address))
#define SIO_DATA IO8(0xBF801040u)
#define SIO_STAT IO16(0xBF801044u)
#define SIO_MODE IO16(0xBF801048u)
#define SIO_CTRL IO16(0xBF80104Au)
#define SIO_BAUD IO16(0xBF80104Eu)
#define I_STAT IO32(0xBF801070u)
#define I_MASK IO32(0xBF801074u)

#define STAT_RX_READY 0x0002u
#define CTRL_SELECT_PORT1 0x1003u /* TX enable, select, ACK interrupt enable */
#define CTRL_ACK 0x0010u
#define IRQ_SIO 0x0080u
/* A byte shifts in 1088 cycles and is acknowledged 170 later; a spin is a
   few cycles, so these bounds only end a wait that nothing will end. */
#define WAIT_SPINS 20000

static volatile uint32_t* const results = (volatile uint32_t*)0x80180000u;
static volatile uint8_t* const replies = (volatile uint8_t*)0x80180010u;
static volatile uint8_t* const mailbox = (volatile uint8_t*)0x80180100u;

static int wait_rx(void) {
  for (int i = 0; i < WAIT_SPINS; ++i)
    if (SIO_STAT & STAT_RX_READY) return 1;
  return 0;
}

static int wait_ack(void) {
  for (int i = 0; i < WAIT_SPINS; ++i)
    if (I_STAT & IRQ_SIO) {
      SIO_CTRL = (uint16_t)(SIO_CTRL | CTRL_ACK);
      I_STAT = ~IRQ_SIO;
      return 1;
    }
  return 0;
}

void pad_poll_main(void) {
  SIO_MODE = 0x000D;
  SIO_BAUD = 0x0088;
  I_MASK = IRQ_SIO;
  SIO_CTRL = CTRL_SELECT_PORT1;
  const uint32_t count = mailbox[0];
  uint32_t got = 0;
  while (got < count) {
    SIO_DATA = mailbox[1 + got];
    if (!wait_rx()) break;
    replies[got++] = SIO_DATA;
    if (!wait_ack()) break;
  }
  SIO_CTRL = 0;
  results[1] = got;
  results[0] = results[0] + 1;
}
