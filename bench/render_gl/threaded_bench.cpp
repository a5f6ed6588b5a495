// Threaded rendering's command ring: how many records the emulation thread
// hands to the render worker, and the full stress run with every record
// checked.
#include <benchmark/benchmark.h>

#include <cstring>

#include "render_gl/render_ring.h"
#include "tests/support/ring_stress.h"

namespace {

constexpr uint64_t kRingSize = 32u << 20;  // the size threaded rendering runs with
constexpr int kRecordsPerRun = 1'000'000;
constexpr int kRecordsPerFrame = 2'000;
constexpr uint32_t kPayloadBytes = 28;  // a flat triangle

// Records of a flat triangle, a frame marker every 2,000, two frames in
// flight, to a worker whose executor does nothing. Each iteration ends with
// a drain, so the rate counts records the worker has taken.
void BM_RingRecords(benchmark::State& state) {
  RenderRingConfig config;
  config.size = kRingSize;
  config.max_frames = 2;
  config.execute = [](void*, const RenderCommandHeader*, const void*) {};
  config.bind_context = [](void*, int) {};
  if (!gl_ring_start(&config)) {
    state.SkipWithError("the ring did not start");
    return;
  }
  for (auto _ : state) {
    for (int n = 0; n < kRecordsPerRun; ++n) {
      void* payload = gl_ring_reserve(9, 0, kPayloadBytes);
      std::memset(payload, n & 0xFF, kPayloadBytes);
      gl_ring_commit();
      if (n % kRecordsPerFrame == kRecordsPerFrame - 1) gl_ring_end_frame();
    }
    gl_ring_drain();
  }
  RenderThreadStats stats{};
  gl_ring_get_stats(&stats);
  gl_ring_stop();
  state.SetItemsProcessed(state.iterations() * kRecordsPerRun);
  state.counters["backpressure_waits"] = static_cast<double>(stats.backpressure_waits);
  state.counters["ring_full_waits"] = static_cast<double>(stats.ring_full_waits);
}
BENCHMARK(BM_RingRecords)->Unit(benchmark::kMillisecond);

// Ten million records of random sizes up to 4 KiB, frame ends and barriers
// between them, on the smallest ring; fails when any record arrived out of
// order or changed.
void BM_RingStress(benchmark::State& state) {
  constexpr uint64_t kRecords = 10'000'000;
  VarnlodeV4::RingStressResult result;
  for (auto _ : state) {
    VarnlodeV4::RingStressRun run(kRecords, 0x5EED);
    if (!run.run(kRenderRingMinSize, 2)) {
      state.SkipWithError("the ring did not start");
      return;
    }
    result = run.result();
  }
  if (result.records_checked != kRecords || result.order_errors != 0 || result.payload_errors != 0) {
    state.SkipWithError("records arrived out of order or changed");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRecords));
  state.counters["frames"] = static_cast<double>(result.frames);
  state.counters["barriers"] = static_cast<double>(result.barriers);
  state.counters["order_errors"] = static_cast<double>(result.order_errors);
  state.counters["payload_errors"] = static_cast<double>(result.payload_errors);
}
BENCHMARK(BM_RingStress)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
