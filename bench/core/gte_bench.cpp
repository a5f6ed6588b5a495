// GTE command throughput on one core: RTPT as guest code issues it, with and
// without its timing, RTPT's arithmetic alone on a working set, and a
// lighting command for comparison.
#include <benchmark/benchmark.h>

#include "core/core.h"

namespace {

// A triangle in front of the camera: identity rotation, screen centre, H = 300.
GuestContext scene() {
  GuestContext ctx{};
  uint32_t* c = ctx.gte_ctrl;
  uint32_t* d = ctx.gte_data;
  c[0] = 0x1000;
  c[2] = 0x1000;
  c[4] = 0x1000;
  c[7] = 2000;
  c[8] = 0x0800;
  c[16] = 0x1000;
  c[24] = 160 << 16;
  c[25] = 120 << 16;
  c[26] = 300;
  c[27] = static_cast<uint32_t>(-0x1000);
  c[28] = 0x1400000;
  d[0] = 0x00320064;
  d[1] = 40;
  d[2] = 0xFFCE0064;
  d[3] = 90;
  d[4] = 0x0032FF9C;
  d[5] = static_cast<uint32_t>(-60);
  d[6] = 0x30808080;
  ctx.gpr[31] = 0x80012348;
  return ctx;
}

constexpr uint32_t kRtpt = 0x0280030;
constexpr uint32_t kNcct = 0x108043F;

void BM_GteRtpt(benchmark::State& state) {
  GuestContext ctx = scene();
  for (auto _ : state) benchmark::DoNotOptimize(gte_command_untimed(&ctx, kRtpt));
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_GteRtpt);

void BM_GteRtptTimed(benchmark::State& state) {
  GuestContext ctx = scene();
  for (auto _ : state) {
    gte_command(&ctx, kRtpt);
    benchmark::DoNotOptimize(ctx.gte_data);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_GteRtptTimed);

void BM_GteRtptWorkingSet(benchmark::State& state) {
  GuestContext ctx = scene();
  GteWorkRegs w;
  gte_unpack(&w, ctx.gte_data, ctx.gte_ctrl);
  for (auto _ : state) benchmark::DoNotOptimize(gte_cmd_rtpt(&w, kRtpt));
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_GteRtptWorkingSet);

void BM_GteNcct(benchmark::State& state) {
  GuestContext ctx = scene();
  for (auto _ : state) benchmark::DoNotOptimize(gte_command_untimed(&ctx, kNcct));
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_GteNcct);

}  // namespace
