// The always-on rings' writers, which the machine calls at every interrupt,
// DMA and scheduler event or profiler period, and a disarmed trace's cost at
// its caller.
#include <benchmark/benchmark.h>

#include "core/hooks/diagnostics.h"
#include "diag/device_trace.h"
#include "diag/event_ring.h"
#include "diag/gpu_timeline.h"
#include "diag/guest_profiler.h"
#include "diag/install_hooks.h"

namespace {

void BM_EventRingPush(benchmark::State& state) {
  diag_event_ring_clear();
  uint32_t detail = 0;
  for (auto _ : state) diag_event_ring_push(kEventEnq, 16, ++detail);
  state.SetItemsProcessed(int64_t(detail));
}
BENCHMARK(BM_EventRingPush);

void BM_GpuTimelinePush(benchmark::State& state) {
  int32_t n = 0;
  for (auto _ : state) diag_gpu_timeline_push(9, ++n, 0);
  state.SetItemsProcessed(int64_t(n));
}
BENCHMARK(BM_GpuTimelinePush);

// The scheduler's profiler hook, once every PSX_GCP_PERIOD guest cycles.
void BM_GcpSample(benchmark::State& state) {
  uint64_t cycle = 0;
  for (auto _ : state) diag_gcp_sample(cycle += 4096, 1);
  state.SetItemsProcessed(int64_t(cycle / 4096));
}
BENCHMARK(BM_GcpSample);

// What psx_irq_raise pays while the device trace is off.
void BM_DisarmedDeviceTrace(benchmark::State& state) {
  diag_install_hooks();
  diag_devtrace_arm(0);
  int32_t line = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(line);
    if (diag_device_trace_on) diagnostics_hooks.diag_devtrace_record(line, 0);
    ++line;
  }
  state.SetItemsProcessed(int64_t(line));
}
BENCHMARK(BM_DisarmedDeviceTrace);

}  // namespace
