// Guest clock multiplier: CPU-side charges count 1/m while a mod gate and RAM
// conditions allow it.
#include "core/mem/mem.h"
#include "core/state/state_record.h"
#include "core/timing/timing.h"
#include "core/timing/timing_records.h"

namespace {
EventScheduler& s = psx_scheduler;

constexpr auto kClockFields = [](auto& r, auto& v) { return v(r.scale_fraction) && v(r.gate_open) && v(r.gate_holds); };

ClockRecord live_record() {
  ClockRecord r;
  psx_sched_clock_state_save(&r);
  return r;
}
}  // namespace

void psx_sched_recompute_multiplier() {
  uint32_t eff = s.clock_multiplier;
  if (s.gate_by_mod && !s.gate_open) {
    eff = 1;
  } else if (s.gate_count != 0 && !s.gate_holds) {
    eff = 1;
  }
  if (eff == s.effective_multiplier) return;
  s.effective_multiplier = eff;
  s.clock_scale = eff < 2 ? kClockScaleOne : (kClockScaleOne + eff / 2) / eff;
  s.scale_fraction = 0;
  psx_sched_update_charge_special();
}

void psx_sched_set_clock_multiplier(uint32_t m) {
  if (m == 0) m = 1;
  if (m > 64) m = 64;
  s.clock_multiplier = m;
  psx_sched_recompute_multiplier();
}

void psx_sched_set_mod_gate(int on) {
  s.gate_by_mod = on != 0;
  psx_sched_recompute_multiplier();
}

int psx_sched_set_gate_open(int open) {
  s.gate_open = open != 0;
  psx_sched_recompute_multiplier();
  return 0;
}

void psx_sched_set_gate_reader(uint32_t (*reader)(uint32_t, uint32_t)) { s.gate_reader = reader; }

int psx_sched_add_gate_condition(uint32_t address, uint32_t width, uint32_t mask, uint32_t value) {
  uint32_t phys = address & 0x1FFFFFFF;
  if (s.gate_count >= kMaxGateConditions) return 0;
  if (width != 1 && width != 2 && width != 4) return 0;
  if ((phys & (width - 1)) || phys >= kRamStoreBytes) return 0;
  uint32_t cut = width == 4 ? mask : mask & ((1u << (width * 8)) - 1);
  s.gate_conditions[s.gate_count++] = {phys, width, cut, value & cut};
  s.gate_holds = 0;
  if (s.effective_multiplier != 1) {
    s.effective_multiplier = 1;
    s.clock_scale = kClockScaleOne;
    s.scale_fraction = 0;
    psx_sched_update_charge_special();
  }
  return 1;
}

void psx_sched_clear_gate_conditions() {
  s.gate_count = 0;
  s.gate_holds = 0;
  psx_sched_recompute_multiplier();
}

void psx_sched_gate_poll() {
  if (s.gate_count == 0 || !s.gate_reader) return;
  uint32_t holds = 1;
  for (uint32_t i = 0; i < s.gate_count; ++i) {
    const GateCondition& c = s.gate_conditions[i];
    if ((s.gate_reader(c.address, c.width) & c.mask) != c.value) {
      holds = 0;
      break;
    }
  }
  if (holds == s.gate_holds) return;
  s.gate_holds = holds;
  psx_sched_recompute_multiplier();
}

uint32_t psx_sched_clock_multiplier() { return s.clock_multiplier; }

void psx_sched_clock_state_save(ClockRecord* record) { *record = {s.scale_fraction, s.gate_open, s.gate_holds}; }

uint32_t psx_sched_clock_state_load(const ClockRecord* record) {
  s.gate_open = record->gate_open != 0;
  s.gate_holds = record->gate_holds != 0;
  psx_sched_recompute_multiplier();
  s.scale_fraction = s.clock_scale != kClockScaleOne ? (record->scale_fraction & 0xFFFF) : 0;
  return s.clock_scale;
}

uint32_t psx_sched_clock_record_size() { return uint32_t(state_record::size(live_record(), kClockFields)); }

void psx_sched_clock_record_save(uint8_t* out) {
  state_record::save(live_record(), kClockFields, out, psx_sched_clock_record_size());
}

int32_t psx_sched_clock_record_load(const uint8_t* in, uint32_t size) {
  ClockRecord r = live_record();
  if (!state_record::read(r, kClockFields, in, size)) return 0;
  psx_sched_clock_state_load(&r);
  return 1;
}
