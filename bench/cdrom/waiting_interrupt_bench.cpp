// Guest time charged as instructions charge it, one frame per iteration,
// with the CD-ROM controller idle (/0) and with a delivered interrupt that
// the guest has not acknowledged (/1): a waiting controller should cost the
// scheduler nothing.
#include <benchmark/benchmark.h>

#include "cdrom/cdrom.h"
#include "core/mem/mem.h"
#include "core/mem/memory_map.h"
#include "core/timing/timing.h"
#include "tests/support/machine_subsystems.h"

namespace {

constexpr uint32_t kFrameCycles = 564480;
constexpr uint32_t kInstructionCycles = 2;

void start(bool interrupt_waiting) {
  install_machine_subsystems();
  psx_sched_zero();
  psx_irq_reset();
  psx_memory_map.i_stat = 0;
  psx_memory_map.i_mask = 1u << kIrqCdrom;
  cdrom_init("");
  if (!interrupt_waiting) return;
  psx_io_write8(0x1F801801, 0x01);  // GetStat: INT3, left unacknowledged
  for (uint32_t i = 0; i < 2 * kMaxDeadlineDistance; i += kInstructionCycles) psx_sched_add_cycles(kInstructionCycles);
}

// Out of line so that callgrind can count one frame (--toggle-collect).
[[gnu::noinline]] void charge_one_frame() {
  for (uint32_t i = 0; i < kFrameCycles; i += kInstructionCycles) psx_sched_add_cycles(kInstructionCycles);
}

void BM_FrameOfCharges(benchmark::State& state) {
  const bool waiting = state.range(0) != 0;
  start(waiting);
  if (waiting && !(psx_memory_map.i_stat & (1u << kIrqCdrom))) state.SkipWithError("the interrupt was not delivered");
  for (auto _ : state) charge_one_frame();
  state.SetItemsProcessed(state.iterations());
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameOfCharges)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
