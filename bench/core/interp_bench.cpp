// Interpreter throughput: guest instructions per host second on a CPU-bound
// guest workload (loads and stores, ALU, branches, calls), stepped the way the
// dispatcher steps it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/support/precision_tracking.h"
#include "core/core.h"
#include "gpu/gpu.h"
#include "tests/support/machine_subsystems.h"

namespace {

constexpr uint64_t kInstructionsPerIteration = 1000000;

struct Workload {
  GuestContext ctx;
  uint32_t pc;
};

Workload& workload() {
  static Workload w = [] {
    install_machine_subsystems();
    Workload l;
    psx_mem_use_2mb_ram();
    psx_mem_apply_ram_size();
    psx_guest_context_init(&l.ctx);
    l.ctx.cop0[kCop0Sr] = 0;
    psx_mem_set_sr_pointer(&l.ctx.cop0[kCop0Sr]);
    psx_irq_set_cause_pointer(&l.ctx.cop0[kCop0Cause]);
    psx_sched_zero();
    psx_irq_reset();
    psx_timers_reset();
    psx_icache_reset();
    std::string error;
    PsxExe exe = psx_exe_load_file(VARNLODE_GUEST_INTERP_WORKLOAD, error);
    if (!exe.ok) std::abort();
    uint32_t load;
    std::memcpy(&load, exe.header + 0x18, 4);
    std::memcpy(&l.pc, exe.header + 0x10, 4);
    std::memcpy(psx_mem_ram() + (load & psx_memory_map.ram_mask), exe.text.data(), exe.text.size());
    // The workload is one guest span: its calls are transfers the interpreter follows.
    psx_exec_set_guest_span(load & 0x1FFFFFFF, (load & 0x1FFFFFFF) + 0x10000);
    return l;
  }();
  return w;
}

void run_interpreted(benchmark::State& state) {
  Workload& w = workload();
  uint64_t cycles_before = psx_sched_now();
  uint64_t total = 0;
  for (auto _ : state) {
    uint32_t pc = w.pc;
    for (uint64_t n = 0; n < kInstructionsPerIteration; ++n) {
      uint32_t next;
      int32_t result = psx_interp_step(&w.ctx, pc, psx_interp_fetch_word(pc), &next);
      if (psx_interp_stop.stopped) [[unlikely]] {
        state.SkipWithError(psx_interp_stop.reason);
        return;
      }
      pc = result == 0 ? next : w.ctx.pc;
    }
    w.pc = pc;
    total += kInstructionsPerIteration;
  }
  state.SetItemsProcessed(int64_t(total));
  state.counters["guest_steps"] = double(total);
  state.counters["guest_cycles_per_insn"] = double(psx_sched_now() - cycles_before) / double(total);
}

void BM_InterpreterWorkload(benchmark::State& state) { run_interpreted(state); }
BENCHMARK(BM_InterpreterWorkload)->Unit(benchmark::kMillisecond);

// The workload with precision tracking off (0) and with geometry correction
// and CPU mode on (1): every instruction goes through its precision hook.
void BM_InterpreterTracking(benchmark::State& state) {
  bench_set_precision_tracking(state.range(0) != 0);
  run_interpreted(state);
  bench_set_precision_tracking(false);
}
BENCHMARK(BM_InterpreterTracking)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The workload with widescreen off and no sites (0), and at 16:9 projection
// with every site family holding 256 sites the workload never reaches (1):
// the operations that may sit at a site then ask the site lists.
void BM_InterpreterWidescreenSites(benchmark::State& state) {
  gpu_install_hooks();
  const bool sited = state.range(0) != 0;
  std::vector<int32_t> far_away;
  for (int i = 0; i < kWsSiteCap; ++i) far_away.push_back(int32_t(0x80010000u + 4u * uint32_t(i)));
  for (int f = 0; f < kWsSiteFamilies; ++f)
    gpu_ws_load_site_list(WsSiteFamily(f), sited ? far_away.data() : nullptr, sited ? kWsSiteCap : 0);
  gpu_ws_set_full_2d(sited);
  gpu_ws_set_aspect(sited ? 16 : 4, sited ? 9 : 3, 0, 0, sited ? kWsProjection : kWsOff);
  run_interpreted(state);
  for (int f = 0; f < kWsSiteFamilies; ++f) gpu_ws_load_site_list(WsSiteFamily(f), nullptr, 0);
  gpu_ws_set_full_2d(0);
  gpu_ws_set_aspect(4, 3, 0, 0, kWsOff);
}
BENCHMARK(BM_InterpreterWidescreenSites)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same workload through the execution dispatcher, as code above the
// overlay region floor: each dispatch interprets until the instruction guard,
// following every transfer and checking interrupts by instruction-count gap.
void BM_DispatcherWorkload(benchmark::State& state) {
  Workload& w = workload();
  psx_exec_set_guest_span(0, 0);
  uint64_t before = psx_exec_stats.dirty_ram_insns;
  for (auto _ : state) {
    if (!psx_exec_dispatch(&w.ctx, w.pc, 0) || w.ctx.pc == 0) {
      state.SkipWithError("the workload left interpretation");
      return;
    }
    w.pc = w.ctx.pc;
  }
  const uint64_t steps = psx_exec_stats.dirty_ram_insns - before;
  state.SetItemsProcessed(int64_t(steps));
  state.counters["guest_steps"] = double(steps);
}
BENCHMARK(BM_DispatcherWorkload)->Unit(benchmark::kMillisecond);

}  // namespace
