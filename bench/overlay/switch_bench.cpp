// The native switch's two hot answers: a target whose candidate its page
// generations still prove (the native function runs), and a miss the
// decision cache remembers. Neither takes a lock nor allocates.
#include <benchmark/benchmark.h>

#include "bench/support/bench_machine.h"
#include "overlay/overlay.h"

namespace {

constexpr uint32_t kEntry = 0x80120000;
constexpr uint32_t kMiss = 0x80130000;

void native_body(GuestContext* ctx) {
  ctx->gpr[2] += 1;
  ctx->pc = ctx->gpr[31];
}

GuestContext& switch_machine() {
  static GuestContext& ctx = [&]() -> GuestContext& {
    GuestContext& c = bench_machine();
    psx_mem_use_2mb_ram();
    psx_mem_apply_ram_size();
    psx_mem_set_overlay_region_floor(0x110000);
    overlay_install_hooks();
    const uint32_t code[] = {0x00851021, 0x00021040, 0x03E00008, 0};  // addu; sll; jr ra; nop
    std::memcpy(psx_mem_ram() + (kEntry & 0x1FFFFF), code, sizeof code);
    OverlayManifestFunction f;
    f.entry = kEntry;
    f.created = 1;
    f.range_start[0] = kEntry;
    f.range_length[0] = sizeof code;
    f.range_count = 1;
    f.expected_crc = psx_crc32(psx_mem_ram() + (kEntry & 0x1FFFFF), sizeof code);
    overlay_register_candidates(kEntry & 0x1FFFFFFF, native_body, f, 0, 2);
    overlay_switches.active = 1;
    c.gpr[31] = 0x80100008;
    return c;
  }();
  return ctx;
}

void BM_SwitchNativeHit(benchmark::State& state) {
  GuestContext& ctx = switch_machine();
  int64_t calls = 0;
  for (auto _ : state) {
    ctx.pc = 0;
    benchmark::DoNotOptimize(overlay_native_try_call(&ctx, kEntry));
    ++calls;
  }
  if (ctx.gpr[2] < uint32_t(calls)) state.SkipWithError("the native function did not run every time");
  state.counters["calls"] = benchmark::Counter(double(calls), benchmark::Counter::kIsRate);
}
// A fixed count, so that instruction counts divide by exactly the calls made.
constexpr int64_t kCalls = 200000;
BENCHMARK(BM_SwitchNativeHit)->Iterations(kCalls);

void BM_SwitchRememberedMiss(benchmark::State& state) {
  GuestContext& ctx = switch_machine();
  overlay_native_try_call(&ctx, kMiss);  // the first miss is remembered
  int64_t calls = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(overlay_native_try_call(&ctx, kMiss));
    ++calls;
  }
  state.counters["calls"] = benchmark::Counter(double(calls), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SwitchRememberedMiss)->Iterations(kCalls);

}  // namespace
