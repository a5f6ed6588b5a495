// OpenBIOS's boot with the built-in (translated) module, on a machine reset
// before each run: from the reset to the boot code's call of the shell, and
// (with the tests' disc) from the reset through the shell and the disc boot
// to the boot program's entry. Reports the guest cycles each takes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench/support/bench_machine.h"
#include "bios/layout.h"
#include "cdrom/cdrom.h"
#include "core/core.h"
#include "core/run/psx_exe.h"
#include "recompiled/recompiled.h"

namespace {

// The run stops at stop_pc reached with the stack pointer it starts with.
uint64_t boot_once(GuestContext& ctx, uint32_t stop_pc, uint32_t sp) {
  psx_mem_reset_and_load_bios(VARNLODE_OPENBIOS_IMAGE);
  psx_memory_map.cache_control = 0;
  psx_sched_zero();
  psx_irq_reset();
  psx_timers_reset();
  psx_icache_reset();
  psx_guest_context_init(&ctx);
  psx_tty_reset();
  ctx.gpr[29] = sp;
  const uint64_t start = psx_scheduler.cycle;
  psx_bios_backend_run_until(&ctx, ROM_BASE, stop_pc);
  return psx_scheduler.cycle - start;
}

bool use_builtin_bios(benchmark::State& state) {
  recompiled_install_hooks();
  psx_mem_use_2mb_ram();
  const BiosBackend* builtin = psx_bios_backend_first_bundled();
  if (rec_bios_module_tables.entry_count == 0 || !builtin || psx_bios_backend_activate(builtin) != 1) {
    state.SkipWithError("the built-in BIOS is not linked");
    return false;
  }
  return true;
}

void BM_BootToTheShellCall(benchmark::State& state) {
  GuestContext& ctx = bench_machine();
  if (!use_builtin_bios(state)) return;
  uint64_t cycles = 0;
  for (auto _ : state) cycles = boot_once(ctx, SHELL_ENTRY, BOOT_STACK);
  state.counters["guest_cycles"] = double(cycles);
}
BENCHMARK(BM_BootToTheShellCall)->Unit(benchmark::kMillisecond);

#ifdef VARNLODE_OPENBIOS_DISC
// The disc's SYSTEM.CNF STACK: the program starts with it.
constexpr uint32_t kDiscStack = 0x801FFE00;

void BM_BootTheDiscToTheProgramEntry(benchmark::State& state) {
  GuestContext& ctx = bench_machine();
  if (!use_builtin_bios(state)) return;
  std::string error;
  const PsxExe exe = psx_exe_load_file(VARNLODE_BIOS_DISC_EXE, error);
  uint32_t entry = 0;
  if (exe.ok) std::memcpy(&entry, exe.header + 0x10, 4);
  uint64_t cycles = 0;
  for (auto _ : state) {
    cdrom_init(VARNLODE_OPENBIOS_DISC);
    cycles = boot_once(ctx, entry, kDiscStack);
  }
  if (!cdrom_disc_present() || ctx.gpr[4] != 1) state.SkipWithError("the disc did not boot");
  state.counters["guest_cycles"] = double(cycles);
}
BENCHMARK(BM_BootTheDiscToTheProgramEntry)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
