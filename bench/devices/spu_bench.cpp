// The SPU mixer on one core: 24 looping voices at different pitches, all
// sent to the reverb, mixed into 44100 Hz stereo. One iteration is one
// second of sound; "realtime" is how many seconds of sound one second of
// host time mixes.
#include <benchmark/benchmark.h>

#include "core/core.h"
#include "devices/spu/spu.h"

namespace {

constexpr uint32_t kSpu = 0x1F801C00;
constexpr uint64_t kSamplesPerSecond = 44100;

void reg(uint32_t offset, uint16_t value) { spu_write_register(kSpu + offset, value); }

void start_24_voices_with_reverb() {
  psx_sched_zero();
  spu_init();
  spu_catch_up();
  // Eight looping blocks of a rough saw, each with its own filter and shift.
  reg(0x1A6, 0x1000 / 8);
  for (uint32_t b = 0; b < 8; ++b) {
    const uint8_t header = uint8_t(((b % 5) << 4) | (b + 2));
    const uint8_t flags = b == 0 ? 0x04 : (b == 7 ? 0x03 : 0x00);
    reg(0x1A8, uint16_t(header | flags << 8));
    for (uint32_t i = 0; i < 7; ++i) reg(0x1A8, uint16_t(0x1032 * (i + 1 + b)));
  }
  for (uint32_t v = 0; v < 24; ++v) {
    const uint32_t base = 16 * v;
    reg(base + 0x0, 0x1800);
    reg(base + 0x2, 0x1800);
    reg(base + 0x4, uint16_t(0x0400 + 0x1F0 * v));  // 0.25 to 2.1 samples per sample
    reg(base + 0x6, 0x1000 / 8);
    reg(base + 0x8, 0x00FF);
    reg(base + 0xA, 0x1FC0);
  }
  // A room-like reverb in the top 64 KiB of sound RAM.
  const uint16_t reverb[32] = {0x007D, 0x005B, 0x6D80, 0x54B8, 0xBED0, 0x0000, 0x0000, 0xBA80,
                               0x5800, 0x5300, 0x04D6, 0x0333, 0x03F0, 0x0227, 0x0374, 0x01EF,
                               0x0334, 0x01B5, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
                               0x0000, 0x0000, 0x01B4, 0x0136, 0x00B8, 0x005C, 0x8000, 0x8000};
  for (uint32_t i = 0; i < 32; ++i) reg(0x1C0 + 2 * i, reverb[i]);
  reg(0x1A2, 0xE000);
  reg(0x184, 0x3000);
  reg(0x186, 0x3000);
  reg(0x180, 0x3FFF);
  reg(0x182, 0x3FFF);
  reg(0x198, 0xFFFF);
  reg(0x19A, 0x00FF);
  reg(0x1AA, 0x8080);  // SPU on, reverb writes on
  reg(0x188, 0xFFFF);
  reg(0x18A, 0x00FF);
}

// Every voice still playing, and one second of sound per iteration.
void report_seconds_mixed(benchmark::State& state) {
  SpuStatusSnapshot status;
  spu_status_snapshot(&status);
  if (status.active_mask != 0xFFFFFF) state.SkipWithError("a voice stopped");
  state.SetItemsProcessed(int64_t(state.iterations() * kSamplesPerSecond));
  state.counters["realtime"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Spu24VoicesWithReverb(benchmark::State& state) {
  start_24_voices_with_reverb();
  for (auto _ : state) {
    psx_scheduler.cycle += kSamplesPerSecond * 768;
    spu_catch_up();
    spu_output_drop(spu_output_available());
  }
  report_seconds_mixed(state);
}
BENCHMARK(BM_Spu24VoicesWithReverb)->Unit(benchmark::kMillisecond);

// The same second of sound mixed as a guest that reads an SPU register every
// `range(0)` samples sees it: in chunks that short.
void BM_Spu24VoicesWithReverbInShortChunks(benchmark::State& state) {
  start_24_voices_with_reverb();
  const uint64_t chunk = uint64_t(state.range(0));
  for (auto _ : state) {
    for (uint64_t done = 0; done < kSamplesPerSecond; done += chunk) {
      psx_scheduler.cycle += chunk * 768;
      spu_catch_up();
    }
    spu_output_drop(spu_output_available());
  }
  report_seconds_mixed(state);
}
BENCHMARK(BM_Spu24VoicesWithReverbInShortChunks)->Arg(1)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace
