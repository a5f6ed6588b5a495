/* Event control blocks: open, enable, deliver, test and wait. */
#include "kernel.h"

/* Keeps a table of event blocks that are free, disabled, enabled or delivered. open_event claims a
   free block as disabled, enable_event arms it, and deliver_event matches class and spec, then
   marks the block or calls its handler. test_event and wait_event consume a mark by setting the
   block back to enabled. */
#define EVENT_HANDLE 0xF1000000

static EvCb* evcb_table(void) { return (EvCb*)TABLE_WORD(EVCB_TABLE); }
static uint32_t evcb_count(void) { return TABLE_WORD(EVCB_TABLE + 4) / sizeof(EvCb); }

/* Only the low 16 bits select a block, so 0xF1000003 gives index 3; an index past the table gives
   null. */
static EvCb* event_block(uint32_t event) {
  uint32_t i = event & 0xFFFF;
  return i < evcb_count() ? &evcb_table()[i] : 0;
}

void deliver_event(uint32_t event_class, uint32_t spec) {
  EvCb* blocks = evcb_table();
  for (uint32_t i = 0; i < evcb_count(); ++i) {
    EvCb* e = &blocks[i];
    if (e->status != EVENT_ENABLED || e->event_class != event_class || e->spec != spec) continue;
    /* A marked block is no longer enabled, so deliveries before the mark is consumed merge into
       one; a call-mode block stays enabled and runs its handler on each delivery. */
    if (e->mode == EVENT_MODE_MARK) {
      e->status = EVENT_DELIVERED;
    } else if (e->mode == EVENT_MODE_CALL && e->handler) {
      call_event_handler(e->handler);
    }
  }
}

void undeliver_event(uint32_t event_class, uint32_t spec) {
  EvCb* blocks = evcb_table();
  for (uint32_t i = 0; i < evcb_count(); ++i) {
    EvCb* e = &blocks[i];
    if (e->status == EVENT_DELIVERED && e->mode == EVENT_MODE_MARK && e->event_class == event_class &&
        e->spec == spec) {
      e->status = EVENT_ENABLED;
    }
  }
}

uint32_t open_event(uint32_t event_class, uint32_t spec, uint32_t mode, uint32_t handler) {
  EvCb* blocks = evcb_table();
  for (uint32_t i = 0; i < evcb_count(); ++i) {
    EvCb* e = &blocks[i];
    if (e->status != EVENT_FREE) continue;
    e->event_class = event_class;
    e->spec = spec;
    e->mode = mode;
    e->handler = handler;
    e->status = EVENT_DISABLED;
    return EVENT_HANDLE | i;
  }
  return 0xFFFFFFFF;
}

int close_event(uint32_t event) {
  EvCb* e = event_block(event);
  if (e) e->status = EVENT_FREE;
  return 1;
}

int wait_event(uint32_t event) {
  /* Volatile makes the loop reread status, which a delivery from an interrupt changes while this
     code spins. */
  volatile EvCb* e = event_block(event);
  if (!e || e->status == EVENT_DISABLED) return 0;
  while (e->status != EVENT_DELIVERED) {
  }
  e->status = EVENT_ENABLED;
  return 1;
}

int test_event(uint32_t event) {
  EvCb* e = event_block(event);
  if (!e || e->status != EVENT_DELIVERED) return 0;
  e->status = EVENT_ENABLED;
  return 1;
}

int enable_event(uint32_t event) {
  EvCb* e = event_block(event);
  if (e && e->status != EVENT_FREE) e->status = EVENT_ENABLED;
  return 1;
}

int disable_event(uint32_t event) {
  EvCb* e = event_block(event);
  if (e && e->status != EVENT_FREE) e->status = EVENT_DISABLED;
  return 1;
}
