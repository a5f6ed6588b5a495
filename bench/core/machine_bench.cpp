// Hot paths of the guest machine: a RAM word read through the context's slot
// and the cycle charge with its flush, with device events due every 0x4000.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/support/bench_machine.h"
#include "core/core.h"

namespace {

void BM_RamReadThroughContextSlot(benchmark::State& state) {
  GuestContext& ctx = bench_machine();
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
  bench_machine();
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
  bench_machine();
  for (auto _ : state) {
    for (int i = 0; i < 8; ++i) psx_sched_charge_fast(1);
  }
  psx_sched_flush();
  state.SetItemsProcessed(int64_t(state.iterations()) * 8);
}
BENCHMARK(BM_ChargeOutsideTranslatedCode);

}  // namespace
