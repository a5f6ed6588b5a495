// The MDEC on one core: 320x240 frames in 24-bit colour, encoded once by the
// tests' encoder with the movies' quantisation (the MPEG-1 intra matrix) at
// two scales, decoded as the DMA feeds them (straight from RAM) and read
// back. One iteration is one frame.
#include <benchmark/benchmark.h>

#include "core/core.h"
#include "devices/mdec/mdec.h"
#include "tests/devices/mdec_encoder.h"

namespace {

void feed(const std::vector<uint32_t>& words) {
  uint32_t done = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(words.data());
  while (done < words.size()) done += mdec_dma_write(bytes + 4 * done, uint32_t(words.size()) - done);
}

void BM_MdecFrame320x240Rgb24(benchmark::State& state) {
  psx_sched_zero();
  mdec_init();
  const auto q = mdec_encoder::movie_quant_table();
  feed(mdec_encoder::setup_words(q, q));
  const auto picture = mdec_encoder::test_picture(320, 240);
  const int q_scale = int(state.range(0));
  const std::vector<uint32_t> frame =
      mdec_encoder::decode_words(mdec_encoder::encode_picture(picture, 320, 240, q, q, q_scale), 0x10000000);
  std::vector<uint32_t> out(320 * 240 * 3 / 4);
  for (auto _ : state) {
    feed(frame);
    const uint32_t n = mdec_dma_read(out.data(), uint32_t(out.size()));
    benchmark::DoNotOptimize(out.data());
    if (n != out.size()) state.SkipWithError("short frame");
  }
  state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["halfwords_per_frame"] = double(frame.size() * 2);
}
// Scale 1 is a fine movie frame, scale 4 a typical one.
BENCHMARK(BM_MdecFrame320x240Rgb24)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace
