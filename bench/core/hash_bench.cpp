// Digest throughput over a 16 MiB buffer on one core.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/core.h"

namespace {

// Both digests hash one static buffer, built on first use from a fixed-seed linear congruential
// generator, so each run sees the same bytes. Each byte is the top eight bits of the 32-bit state,
// since such a generator's low bits repeat quickly; the first is 0x3C.
std::vector<uint8_t>& buffer() {
  static std::vector<uint8_t> data = [] {
    std::vector<uint8_t> v(16u << 20);
    uint32_t x = 1;
    for (auto& b : v) b = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
    return v;
  }();
  return data;
}

void BM_Crc32(benchmark::State& state) {
  auto& data = buffer();
  for (auto _ : state) benchmark::DoNotOptimize(psx_crc32(data.data(), data.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Crc32);

void BM_Sha256(benchmark::State& state) {
  auto& data = buffer();
  uint8_t out[32];
  for (auto _ : state) {
    psx_sha256(data.data(), data.size(), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Sha256);

}  // namespace
