// GTE command throughput on one core: RTPT on a typical register file, and a
// lighting command for comparison.
#include <benchmark/benchmark.h>

#include "core/core.h"

namespace {

struct Registers {
  uint32_t data[32] = {};
  uint32_t ctrl[32] = {};
};

// A model in front of the camera: identity rotation, screen centre, H = 300.
Registers scene() {
  Registers r;
  r.ctrl[0] = 0x1000;
  r.ctrl[2] = 0x1000;
  r.ctrl[4] = 0x1000;
  r.ctrl[7] = 2000;
  r.ctrl[24] = 160 << 16;
  r.ctrl[25] = 120 << 16;
  r.ctrl[26] = 300;
  r.ctrl[27] = static_cast<uint32_t>(-0x1000);
  r.ctrl[28] = 0x1400000;
  r.ctrl[8] = 0x0800;
  r.ctrl[16] = 0x1000;
  r.data[0] = 0x00320064;
  r.data[1] = 40;
  r.data[2] = 0xFFCE0064;
  r.data[3] = 90;
  r.data[4] = 0x0032FF9C;
  r.data[5] = static_cast<uint32_t>(-60);
  r.data[6] = 0x30808080;
  return r;
}

void BM_GteRtpt(benchmark::State& state) {
  Registers r = scene();
  for (auto _ : state) {
    gte_execute_registers(r.data, r.ctrl, kGteRtpt | 1u << 19, 0x80012348);
    benchmark::DoNotOptimize(r.data);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_GteRtpt);

void BM_GteNcct(benchmark::State& state) {
  Registers r = scene();
  for (auto _ : state) {
    gte_execute_registers(r.data, r.ctrl, kGteNcct | 1u << 19, 0x80012348);
    benchmark::DoNotOptimize(r.data);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_GteNcct);

}  // namespace
namespace {
void BM_GteRtptWork(benchmark::State& state) {
  Registers r = scene();
  GteWorkRegs w;
  gte_unpack(&w, r.data, r.ctrl);
  for (auto _ : state) {
    gte_cmd_rtpt(&w, kGteRtpt | 1u << 19);
    benchmark::DoNotOptimize(w);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_GteRtptWork);
void BM_GteUnpackPack(benchmark::State& state) {
  Registers r = scene();
  GteWorkRegs w;
  for (auto _ : state) {
    gte_unpack(&w, r.data, r.ctrl);
    benchmark::ClobberMemory();
    gte_pack(&w, r.data, r.ctrl);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_GteUnpackPack);
}
