// Hot paths of the guest machine: a RAM word read through the context's slot
// and the cycle charge with its flush, with device events due every 0x4000.
#include <benchmark/benchmark.h>

#include <string>

#include "core/core.h"

namespace {

GuestContext& machine() {
  static GuestContext ctx = [] {
    GuestContext c;
    psx_guest_context_init(&c);
    psx_mem_set_sr_pointer(&c.cop0[kCop0Sr]);
    psx_irq_set_cause_pointer(&c.cop0[kCop0Cause]);
    psx_sched_zero();
    psx_irq_reset();
    psx_timers_reset();
    return c;
  }();
  return ctx;
}

void BM_RamReadThroughContextSlot(benchmark::State& state) {
  GuestContext& ctx = machine();
  for (uint32_t a = 0; a < 0x10000; a += 4) ctx.write32(0x80010000 + a, a);
  uint32_t offset = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ctx.read32(0x80010000 + offset));
    offset = (offset + 4) & 0xFFFC;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_RamReadThroughContextSlot);

// Translated code: one cycle per instruction into the batch, a flush at every
// block end (eight instructions), events whenever the 0x4000 deadline passes.
void BM_ChargeAndFlushInTranslatedCode(benchmark::State& state) {
  machine();
  EventScheduler& s = psx_scheduler;
  s.unit_depth = 1;
  uint64_t start = s.cycle;
  for (auto _ : state) {
    for (int i = 0; i < 8; ++i) psx_sched_charge_fast(1);
    psx_sched_flush();
  }
  s.unit_depth = 0;
  state.SetItemsProcessed(int64_t(state.iterations()) * 8);
  state.counters["event_runs"] = double(s.cycle - start) / double(kMaxDeadlineDistance);
}
BENCHMARK(BM_ChargeAndFlushInTranslatedCode);

// Runtime code outside translated functions: the batch folds at 64 cycles.
void BM_ChargeOutsideTranslatedCode(benchmark::State& state) {
  machine();
  for (auto _ : state) {
    for (int i = 0; i < 8; ++i) psx_sched_charge_fast(1);
  }
  psx_sched_flush();
  state.SetItemsProcessed(int64_t(state.iterations()) * 8);
}
BENCHMARK(BM_ChargeOutsideTranslatedCode);

}  // namespace
