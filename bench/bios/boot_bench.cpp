// OpenBIOS's boot with the built-in (translated) module: from the reset to
// the boot code's call of the shell, where a disc boot starts, on a machine
// reset before each run. Reports the guest cycles the boot takes.
#include <benchmark/benchmark.h>

#include "bench/support/bench_machine.h"
#include "bios/layout.h"
#include "core/core.h"
#include "recompiled/recompiled.h"

namespace {

uint64_t boot_once(GuestContext& ctx, uint32_t stop_pc) {
  psx_mem_reset_and_load_bios(VARNLODE_OPENBIOS_IMAGE);
  psx_memory_map.cache_control = 0;
  psx_sched_zero();
  psx_irq_reset();
  psx_timers_reset();
  psx_icache_reset();
  psx_guest_context_init(&ctx);
  psx_tty_reset();
  ctx.gpr[29] = BOOT_STACK;
  const uint64_t start = psx_scheduler.cycle;
  psx_bios_backend_run_until(&ctx, ROM_BASE, stop_pc);
  return psx_scheduler.cycle - start;
}

void BM_BootToTheShellCall(benchmark::State& state) {
  GuestContext& ctx = bench_machine();
  psx_mem_use_2mb_ram();
  const BiosBackend* builtin = psx_bios_backend_first_bundled();
  if (rec_bios_module_tables.entry_count == 0 || !builtin || psx_bios_backend_activate(builtin) != 1) {
    state.SkipWithError("the built-in BIOS is not linked");
    return;
  }
  uint64_t cycles = 0;
  for (auto _ : state) cycles = boot_once(ctx, SHELL_ENTRY);
  state.counters["guest_cycles"] = double(cycles);
}
BENCHMARK(BM_BootToTheShellCall)->Unit(benchmark::kMillisecond);

}  // namespace
