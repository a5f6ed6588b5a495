/* Byte exchange on the controller and memory-card port: one selected port,
   each byte sent, its answer read and the device's acknowledge awaited.
   Callers keep interrupts off for a whole exchange, so pad polling and card
   transfers never interleave. */
#include "kernel.h"

#define JOY_DATA (*(volatile uint8_t*)0x1F801040)
#define JOY_STAT (*(volatile uint16_t*)0x1F801044)
#define JOY_MODE (*(volatile uint16_t*)0x1F801048)
#define JOY_CTRL (*(volatile uint16_t*)0x1F80104A)
#define JOY_BAUD (*(volatile uint16_t*)0x1F80104E)

#define STAT_TX_READY 0x0001
#define STAT_RX_READY 0x0002
#define STAT_ACK 0x0080
#define CTRL_TX_ENABLE 0x0001
#define CTRL_SELECT 0x0002
#define CTRL_ACKNOWLEDGE 0x0010
#define CTRL_RESET 0x0040
#define CTRL_SECOND_PORT 0x2000

/* Polls before a byte or an acknowledge counts as missing: a byte takes
   about a thousand cycles, the acknowledge follows within a few hundred. */
#define BYTE_POLLS 4000
#define ACK_POLLS 400

static uint16_t selected;

static int wait_for(uint16_t bits, int polls) {
  while (polls-- > 0) {
    if (JOY_STAT & bits) return 1;
  }
  return 0;
}

void sio_init(void) {
  JOY_CTRL = CTRL_RESET;
  JOY_MODE = 0x000D; /* 8 bits, baud factor 1 */
  JOY_BAUD = 0x0088;
  JOY_CTRL = 0;
}

void sio_select(int slot) {
  selected = CTRL_TX_ENABLE | CTRL_SELECT | (slot ? CTRL_SECOND_PORT : 0);
  JOY_CTRL = selected;
}

void sio_release(void) { JOY_CTRL = 0; }

int sio_exchange(uint8_t tx, uint8_t* rx, int want_ack) {
  *rx = 0xFF;
  if (!wait_for(STAT_TX_READY, BYTE_POLLS)) return 0;
  JOY_DATA = tx;
  if (!wait_for(STAT_RX_READY, BYTE_POLLS)) return 0;
  *rx = JOY_DATA;
  if (!want_ack) return 1;
  if (!wait_for(STAT_ACK, ACK_POLLS)) return 0;
  JOY_CTRL = selected | CTRL_ACKNOWLEDGE;
  return 1;
}
