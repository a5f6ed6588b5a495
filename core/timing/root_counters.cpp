// The three root counters: stepped in jumps to the next target or wrap.
#include <algorithm>

#include "core/devices/device_table.h"
#include "core/hooks/diagnostics.h"
#include "core/state/state_record.h"
#include "core/timing/timing.h"
#include "core/timing/timing_records.h"

namespace {

constexpr uint32_t kTimersBase = 0x1F801100;
constexpr uint32_t kTimersEnd = 0x1F801130;
constexpr uint32_t kResetAtTarget = 1u << 3;
constexpr uint32_t kIrqAtTarget = 1u << 4;
constexpr uint32_t kIrqAtWrap = 1u << 5;
constexpr uint32_t kRepeat = 1u << 6;
constexpr uint32_t kToggle = 1u << 7;
constexpr uint32_t kIrqRequestHigh = 1u << 10;  // active low: set = no request
constexpr uint32_t kReachedTarget = 1u << 11;
constexpr uint32_t kReachedWrap = 1u << 12;
constexpr uint8_t kTimerEventAux = 0x18;

struct RootCounter {
  uint16_t count;
  uint32_t mode;
  uint16_t target;
  uint32_t toggle_level;
  uint32_t prescale_rest;
  uint64_t irq_fired;
};
RootCounter counters[3];

uint32_t divisor(uint32_t n) {
  const RootCounter& c = counters[n];
  if (n == 0 && (c.mode & 0x100)) return 5;
  if (n == 1 && (c.mode & 0x100)) return std::max(psx_vblank_hblank_cycles(), 1u);
  if (n == 2 && (c.mode & 0x200)) return 8;
  return 1;
}

void interrupt_event(uint32_t n, uint32_t reached_bit) {
  RootCounter& c = counters[n];
  ++c.irq_fired;
  if (!(c.mode & kToggle)) {
    c.mode &= ~kIrqRequestHigh;
    psx_irq_raise(kIrqTimer0 + int(n), int(n));
    c.mode |= kIrqRequestHigh;
  } else {
    c.toggle_level ^= 1;
    if (c.toggle_level) {
      c.mode &= ~kIrqRequestHigh;
      psx_irq_raise(kIrqTimer0 + int(n), int(n));
    } else {
      c.mode |= kIrqRequestHigh | reached_bit;
    }
  }
  if (!(c.mode & kRepeat)) c.mode &= ~(kIrqAtTarget | kIrqAtWrap | kRepeat);
  diagnostics_hooks.diag_event_ring_push(kEventDeq, uint8_t(kTimerEventAux + n), c.count);
}

// Ticks until the count next equals the target: a whole turn when it does now.
uint32_t ticks_to_target(const RootCounter& c) {
  return c.count == c.target ? 0x10000 : uint32_t((c.target - c.count) & 0xFFFF);
}

// Advances by `ticks`, stopping at every target and wrap on the way. Kept out
// of line: the per-chunk step only comes here when a stop is reached.
[[gnu::noinline]] void advance(uint32_t n, uint64_t ticks) {
  RootCounter& c = counters[n];
  while (ticks > 0) {
    uint32_t dist = ticks_to_target(c);
    uint32_t wrap = 0x10000 - c.count;
    uint32_t s = uint32_t(std::min<uint64_t>(ticks, std::min(dist, wrap)));
    uint32_t old = c.count;
    c.count = uint16_t(old + s);
    if (s == dist) {
      c.mode |= kReachedTarget;
      if (c.mode & kIrqAtTarget) interrupt_event(n, kReachedTarget);
      if (c.mode & kResetAtTarget) c.count = 0;
    }
    if (old + s > 0xFFFF) {
      c.mode |= kReachedWrap;
      if (c.mode & kIrqAtWrap) interrupt_event(n, kReachedWrap);
    }
    ticks -= s;
  }
}

// Cycles until counter `n` next reaches a target or a wrap: a step shorter
// than that only adds to its count.
uint32_t cycles_to_stop(uint32_t n) {
  const RootCounter& c = counters[n];
  const uint64_t span = uint64_t(std::min(ticks_to_target(c), 0x10000 - uint32_t(c.count))) * divisor(n);
  // A loaded record may hold a remainder as large as the span.
  return span > c.prescale_rest ? uint32_t(span - c.prescale_rest) : 0;
}

// Cycles until counter `n` raises its interrupt, if it would.
uint32_t cycles_to_interrupt(uint32_t n) {
  const RootCounter& c = counters[n];
  if (!(c.mode & (kIrqAtTarget | kIrqAtWrap))) return kNoDeviceEvent;
  uint64_t wrap = 0x10000 - c.count;
  uint64_t ticks = wrap;
  if (c.mode & kIrqAtTarget) {
    ticks = ticks_to_target(c);
    if (c.mode & kIrqAtWrap) ticks = std::min(ticks, wrap);
  }
  uint64_t cycles = ticks * divisor(n);
  cycles = cycles > c.prescale_rest ? cycles - c.prescale_rest : 0;
  return uint32_t(std::min<uint64_t>(cycles, kNoDeviceEvent));
}

// The scheduler steps the counters in chunks of a few dozen cycles, far more
// often than any counter reaches a stop. Steps that reach no stop only
// gather in `pending`; the counters take them together with the step that
// does, which leaves every count, flag and interrupt where stepping each
// chunk at once would. Everything that looks at a counter settles first.
struct LazySteps {
  uint32_t pending;
  uint32_t quiet;  // cycles `pending` may still grow by without reaching a stop; 0 = unknown
  uint32_t to_interrupt[3];  // as of the settled counters
  uint32_t soonest_interrupt;  // the least of them
};
LazySteps lazy;

void note_counters_changed() {
  lazy.quiet = std::min({cycles_to_stop(0), cycles_to_stop(1), cycles_to_stop(2)});
  for (uint32_t n = 0; n < 3; ++n) lazy.to_interrupt[n] = cycles_to_interrupt(n);
  lazy.soonest_interrupt = std::min({lazy.to_interrupt[0], lazy.to_interrupt[1], lazy.to_interrupt[2]});
  devices_events_changed(kSlotRootCounters);
}

void step_now(uint32_t cycles) {
  lazy.pending = 0;
  if (cycles != 0) {
    for (uint32_t n = 0; n < 3; ++n) {
      RootCounter& c = counters[n];
      const uint32_t d = divisor(n);
      uint64_t ticks = uint64_t(c.prescale_rest) + cycles;
      // Most counters run at the system clock: no remainder to keep, no division.
      if (d == 1) {
        c.prescale_rest = 0;
      } else {
        c.prescale_rest = uint32_t(ticks % d);
        ticks /= d;
      }
      if (ticks < std::min(ticks_to_target(c), 0x10000 - uint32_t(c.count))) {
        c.count = uint16_t(c.count + ticks);
      } else {
        advance(n, ticks);
      }
    }
  }
  note_counters_changed();
}

void settle() { step_now(lazy.pending); }

// The save-state section: each value of the three counters in turn.
struct SectionRecord {
  uint16_t counts[3];
  uint32_t modes[3];
  uint16_t targets[3];
  uint32_t toggles[3];
  uint32_t rests[3];
};

constexpr auto kSectionFields = [](auto& r, auto& v) {
  return v(r.counts) && v(r.modes) && v(r.targets) && v(r.toggles) && v(r.rests);
};

// 0..2 for a counter register, with its offset; -1 otherwise.
int counter_of(uint32_t address, uint32_t* offset) {
  if (address < kTimersBase || address >= kTimersEnd) return -1;
  *offset = (address - kTimersBase) & 0xF;
  return int((address - kTimersBase) >> 4);
}

}  // namespace

uint32_t psx_timers_read(uint32_t address) {
  uint32_t offset;
  int n = counter_of(address, &offset);
  if (n < 0) return 0;
  settle();
  RootCounter& c = counters[n];
  if (offset == 0) return c.count;
  if (offset == 8) return c.target;
  if (offset == 4) {
    uint32_t mode = c.mode;
    c.mode &= ~(kReachedTarget | kReachedWrap);
    return mode;
  }
  return 0;
}

uint32_t psx_timers_write(uint32_t address, uint32_t value) {
  uint32_t offset;
  int n = counter_of(address, &offset);
  if (n < 0) return value;
  settle();
  RootCounter& c = counters[n];
  if (offset == 0) {
    c.count = uint16_t(value);
  } else if (offset == 8) {
    c.target = uint16_t(value);
  } else if (offset == 4) {
    c.mode = (value & 0x3FF) | kIrqRequestHigh;
    c.count = 0;
    c.toggle_level = 0;
    c.prescale_rest = 0;
    diagnostics_hooks.diag_event_ring_push(kEventEnq, uint8_t(kTimerEventAux + n), c.target);
  }
  note_counters_changed();
  return value;
}

void psx_timers_step(uint32_t cycles) {
  if (cycles < lazy.quiet) {
    lazy.pending += cycles;
    lazy.quiet -= cycles;
    return;
  }
  step_now(lazy.pending + cycles);
}

uint32_t psx_timers_next_event(uint32_t mask) {
  constexpr uint32_t kAllTimers = 7u << kIrqTimer0;
  uint32_t best = lazy.soonest_interrupt;
  if ((mask & kAllTimers) != kAllTimers) {
    best = kNoDeviceEvent;
    for (uint32_t n = 0; n < 3; ++n)
      if (mask & (1u << (kIrqTimer0 + n))) best = std::min(best, lazy.to_interrupt[n]);
  }
  return best == kNoDeviceEvent ? kNoDeviceEvent : uint32_t(best - lazy.pending);
}

void psx_timers_settle() { settle(); }

void psx_timers_reset() {
  for (RootCounter& c : counters) {
    c.count = 0;
    c.mode = 0;
    c.target = 0;
    c.toggle_level = 0;
    c.prescale_rest = 0;
  }
  lazy.pending = 0;
  note_counters_changed();
}

void psx_timers_save_state(uint16_t counts[3], uint32_t modes[3], uint16_t targets[3], uint32_t toggles[3],
                           uint32_t rests[3]) {
  settle();
  for (int n = 0; n < 3; ++n) {
    counts[n] = counters[n].count;
    modes[n] = counters[n].mode;
    targets[n] = counters[n].target;
    toggles[n] = counters[n].toggle_level;
    rests[n] = counters[n].prescale_rest;
  }
}

void psx_timers_load_state(const uint16_t counts[3], const uint32_t modes[3], const uint16_t targets[3],
                           const uint32_t toggles[3], const uint32_t rests[3]) {
  for (int n = 0; n < 3; ++n) {
    counters[n].count = counts[n];
    counters[n].mode = modes[n];
    counters[n].target = targets[n];
    counters[n].toggle_level = toggles[n];
    counters[n].prescale_rest = rests[n];
  }
  lazy.pending = 0;
  note_counters_changed();
}

namespace {
SectionRecord live_section() {
  SectionRecord r;
  psx_timers_save_state(r.counts, r.modes, r.targets, r.toggles, r.rests);
  return r;
}
}  // namespace

uint32_t psx_timers_state_size() { return uint32_t(state_record::size(live_section(), kSectionFields)); }

void psx_timers_state_save(uint8_t* out) {
  state_record::save(live_section(), kSectionFields, out, psx_timers_state_size());
}

int32_t psx_timers_state_load(const uint8_t* in, uint32_t size) {
  SectionRecord r = live_section();
  if (!state_record::read(r, kSectionFields, in, size)) return 0;
  psx_timers_load_state(r.counts, r.modes, r.targets, r.toggles, r.rests);
  return 1;
}

void psx_timers_snapshot(uint32_t n, uint16_t* count, uint16_t* target, uint32_t* mode, uint64_t* irq_fired) {
  if (n > 2) return;
  settle();
  if (count) *count = counters[n].count;
  if (target) *target = counters[n].target;
  if (mode) *mode = counters[n].mode;
  if (irq_fired) *irq_fired = counters[n].irq_fired;
}

void psx_timers_step_per_tick(uint32_t cycles) {
  settle();
  auto tick = [](uint32_t n) {
    RootCounter& c = counters[n];
    uint32_t old = c.count;
    c.count = uint16_t(old + 1);
    if (c.count == c.target) {
      c.mode |= kReachedTarget;
      if (c.mode & kIrqAtTarget) interrupt_event(n, kReachedTarget);
      if (c.mode & kResetAtTarget) c.count = 0;
    }
    if (old == 0xFFFF) {
      c.mode |= kReachedWrap;
      if (c.mode & kIrqAtWrap) interrupt_event(n, kReachedWrap);
    }
  };
  if (counters[1].mode & 0x100) {
    for (uint32_t i = 0; i < psx_vblank_lines_per_frame(); ++i) tick(1);
  }
  for (uint32_t n = 0; n < 3; ++n) {
    const uint32_t mode = counters[n].mode;
    if ((n == 0 && (mode & 0x100)) || (n == 1 && (mode & 0x100))) continue;
    uint32_t ticks = n == 2 && (mode & 0x200) ? cycles / 8 : cycles;
    for (uint32_t i = 0; i < ticks; ++i) tick(n);
  }
  note_counters_changed();
}
