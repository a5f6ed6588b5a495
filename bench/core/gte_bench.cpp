// GTE command throughput on one core: RTPT as guest code issues it, with and
// without its timing, RTPT's arithmetic alone on a working set, and the other
// frequent commands through the guest context.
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

// RTPT with the 16:9 squash of widescreen projection, which takes the
// adjusted path.
void BM_GteRtptWidescreen(benchmark::State& state) {
  GuestContext ctx = scene();
  gte_set_display_aspect(16, 9);
  for (auto _ : state) benchmark::DoNotOptimize(gte_command_untimed(&ctx, kRtpt));
  gte_set_display_aspect(0, 0);
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_GteRtptWidescreen);

void BM_GteRtptWorkingSet(benchmark::State& state) {
  GuestContext ctx = scene();
  GteWorkRegs w;
  gte_unpack(&w, ctx.gte_data, ctx.gte_ctrl);
  for (auto _ : state) benchmark::DoNotOptimize(gte_cmd_rtpt(&w, kRtpt));
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_GteRtptWorkingSet);

// One command through the guest context, untimed.
void BM_GteCommand(benchmark::State& state, uint32_t command) {
  GuestContext ctx = scene();
  for (auto _ : state) benchmark::DoNotOptimize(gte_command_untimed(&ctx, command));
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK_CAPTURE(BM_GteCommand, rtps, uint32_t{0x0180001});
BENCHMARK_CAPTURE(BM_GteCommand, nclip, uint32_t{0x1400006});
BENCHMARK_CAPTURE(BM_GteCommand, avsz3, uint32_t{0x158002D});
BENCHMARK_CAPTURE(BM_GteCommand, mvmva, uint32_t{0x04A6012});
BENCHMARK_CAPTURE(BM_GteCommand, ncds, uint32_t{0x0E80413});
BENCHMARK_CAPTURE(BM_GteCommand, ncct, kNcct);

}  // namespace
