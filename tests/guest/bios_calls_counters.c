/* The root-counter calls B(02h)-B(06h) with the counter given as its event
   class, as a music player built with an SDK passes it, and as its number;
   the events come with class 0xF200000n. */
#include <stdint.h>

#include "bios_checks.h"

#define RCNT1 0xF2000001
#define RCNT3 0xF2000003
#define RCNT1_MODE (*(volatile uint32_t*)0x1F801114)
#define I_MASK (*(volatile uint32_t*)0x1F801074)
#define TARGET 0x138
#define FRAMES 10

static volatile uint32_t rcnt1_events;
static void rcnt1_tick(void) { ++rcnt1_events; }

static void by_class(void) {
  uint32_t marked = k_open_event(RCNT1, SPEC_INTERRUPTED, MODE_MARK, 0);
  uint32_t called = k_open_event(RCNT1, SPEC_INTERRUPTED, MODE_CALL, rcnt1_tick);
  k_enable_event(marked);
  k_enable_event(called);
  check("B(02h) takes the class form", k_init_timer(RCNT1, TARGET, 0x1000) == 1);
  /* Hblank clock, IRQ and reset at the target, repeating. */
  check("B(02h) sets the mode", (RCNT1_MODE & 0x37F) == 0x158);
  check("B(04h) takes the class form", k_enable_timer_irq(RCNT1) == 1 && (I_MASK & 0x20));
  k_exit_critical();
  k_wait_event(marked);
  uint32_t after_event = k_get_timer(RCNT1);
  k_enter_critical();
  check("counter 1's event of class 0xF2000001 at its target", after_event < TARGET);
  rcnt1_events = 0;
  wait_vblanks(FRAMES);
  uint32_t events = rcnt1_events;
  k_printf("counter 1 events in %d frames: %d\n", FRAMES, events);
  /* A frame is 263 lines (NTSC) or 314 (PAL); the target is 312 lines. */
  check("one event a target", events >= (FRAMES * 263) / TARGET - 1 && events <= (FRAMES * 314) / TARGET + 1);
  check("B(06h) takes the class form", k_restart_timer(RCNT1) == 1 && k_get_timer(RCNT1) < 8);
  check("B(05h) takes the class form", k_disable_timer_irq(RCNT1) == 1 && !(I_MASK & 0x20));
  k_close_event(marked);
  k_close_event(called);
}

static void limits(void) {
  check("B(02h) refuses counter 3", k_init_timer(3, 100, 0) == 0 && k_init_timer(RCNT3, 100, 0) == 0);
  check("B(02h) refuses counter 4", k_init_timer(4, 100, 0) == 0 && k_init_timer(0xF2000004, 100, 0) == 0);
  check("B(03h) of no counter is 0", k_get_timer(7) == 0);
  check("B(04h) of counter 3 is VBlank", k_enable_timer_irq(RCNT3) == 0 && (I_MASK & 1));
  check("B(06h) refuses counter 3", k_restart_timer(3) == 0);
  check("B(02h) by number", k_init_timer(2, 0x1000, 0x1000) == 1 && k_restart_timer(2) == 1);
}

void program_main(void) {
  k_printf("counters: start\n");
  k_enter_critical();
  by_class();
  limits();
  k_exit_critical();
  k_printf("counters: done\n");
}
