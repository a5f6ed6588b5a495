/* Root counters 0-2 (B(02h)-B(06h)); counter 3 is VBlank, I_MASK bit 0. */
#include "kernel.h"

#define COUNTER(counter, reg) IO32(0x1F801100 + (counter) * 0x10 + (reg))
#define VALUE 0
#define MODE 4
#define TARGET 8

static uint32_t irq_bit(int counter) { return counter == 3 ? 1 : 1u << (4 + counter); }

int init_timer(int counter, uint32_t reload, uint32_t flags) {
  if (counter < 0 || counter > 2) return 0;
  COUNTER(counter, MODE) = 0;
  COUNTER(counter, TARGET) = reload;
  uint32_t mode = (flags & 0x10) ? 0x49 : 0x48;
  if (!(flags & 1)) mode |= 0x100;
  if (flags & 0x1000) mode |= 0x10;
  COUNTER(counter, MODE) = mode;
  return 1;
}

uint32_t get_timer(int counter) { return counter >= 0 && counter <= 2 ? COUNTER(counter, VALUE) : 0; }

int enable_timer_irq(int counter) {
  if (counter < 0 || counter > 3) return 0;
  I_MASK |= irq_bit(counter);
  return counter != 3;
}

int disable_timer_irq(int counter) {
  if (counter >= 0 && counter <= 3) I_MASK &= ~irq_bit(counter);
  return 1;
}

int restart_timer(int counter) {
  if (counter < 0 || counter > 2) return 0;
  COUNTER(counter, VALUE) = 0;
  return 1;
}
