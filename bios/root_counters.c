/* Root counters 0-2 (B(02h)-B(06h)); counter 3 is VBlank, I_MASK bit 0.
   Each call takes the counter's number or its event class, 0xF2000000 + n,
   as the console's kernel does. */
#include "kernel.h"

/* Each call first reduces its argument to an index with counter_number, then works on that
   counter's registers or its I_MASK bit. Anything unrecognised becomes NOT_A_COUNTER, which the
   range checks keep away from the hardware. */
#define COUNTER(counter, reg) IO32(0x1F801100 + (counter) * 0x10 + (reg))
#define VALUE 0
#define MODE 4
#define TARGET 8
#define COUNTER_CLASS 0xF2000000
#define NOT_A_COUNTER 4

static uint32_t counter_number(uint32_t counter) {
  /* 0xF2000002 becomes 2; 0xF2000010 is outside the class and ends as NOT_A_COUNTER. */
  if ((counter & ~0xFu) == COUNTER_CLASS) counter &= 0xF;
  return counter <= 3 ? counter : NOT_A_COUNTER;
}

/* Counters 0 to 2 use bits 4 to 6. */
static uint32_t irq_bit(uint32_t counter) { return counter == 3 ? 1 : 1u << (4 + counter); }

int init_timer(uint32_t counter, uint32_t reload, uint32_t flags) {
  counter = counter_number(counter);
  if (counter > 2) return 0;
  COUNTER(counter, MODE) = 0;
  COUNTER(counter, TARGET) = reload;
  uint32_t mode = (flags & 0x10) ? 0x49 : 0x48;
  /* Flags of 0x1000 alone give 0x48 | 0x100 | 0x10 = 0x158. */
  if (!(flags & 1)) mode |= 0x100;
  if (flags & 0x1000) mode |= 0x10;
  COUNTER(counter, MODE) = mode;
  return 1;
}

uint32_t get_timer(uint32_t counter) {
  counter = counter_number(counter);
  return counter <= 2 ? COUNTER(counter, VALUE) : 0;
}

int enable_timer_irq(uint32_t counter) {
  counter = counter_number(counter);
  if (counter > 3) return 0;
  I_MASK |= irq_bit(counter);
  /* VBlank's bit is set as well, yet its answer is 0. */
  return counter != 3;
}

int disable_timer_irq(uint32_t counter) {
  counter = counter_number(counter);
  if (counter <= 3) I_MASK &= ~irq_bit(counter);
  return 1;
}

int restart_timer(uint32_t counter) {
  counter = counter_number(counter);
  if (counter > 2) return 0;
  COUNTER(counter, VALUE) = 0;
  return 1;
}
