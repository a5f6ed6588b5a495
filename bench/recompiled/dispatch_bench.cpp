// The BIOS dispatch loop's common path: entry hook, no hook installed, no
// vector, one binary search over a table the size of the built-in module's
// (3,990 keys) and one indirect call per guest transfer.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/support/bench_machine.h"
#include "core/core.h"
#include "recompiled/recompiled.h"

namespace {

constexpr uint32_t kTableEntries = 3990;
constexpr uint32_t kTransfersPerRun = 1024;

std::vector<uint32_t> walk;  // the next pc of each transfer; the last is 0
uint32_t position;

void next_transfer(GuestContext* ctx) { ctx->pc = walk[position++]; }

struct BenchModule {
  std::vector<BiosTableEntry> entries;
  BiosModuleTables tables;
};

const BiosModuleTables& bench_module() {
  static BenchModule m = [] {
    BenchModule b;
    for (uint32_t i = 0; i < kTableEntries; ++i) b.entries.push_back({0x1FC00000 + 8 * i, 0, next_transfer});
    b.tables = {b.entries.data(), b.entries.size(), 0x500, 0x4BA0, 0x1FC1E4D4, 0x30000, 0x13D44, 0x1FC0A500};
    uint32_t x = 12345;
    for (uint32_t i = 0; i < kTransfersPerRun; ++i) {
      x = x * 1103515245 + 12345;
      walk.push_back(0xBFC00000 + 8 * ((x >> 8) % kTableEntries));
    }
    walk.back() = 0;
    return b;
  }();
  return m.tables;
}

void BM_DispatchThroughTable(benchmark::State& state) {
  const BiosModuleTables& module = bench_module();
  GuestContext& ctx = bench_machine();
  for (auto _ : state) {
    position = 0;
    rec_bios_dispatch(module, &ctx, 0xBFC00000, 0);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kTransfersPerRun);
}
BENCHMARK(BM_DispatchThroughTable);

void BM_TableSearch(benchmark::State& state) {
  const BiosModuleTables& module = bench_module();
  uint32_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(rec_bios_table_find(module, rec_bios_table_key(module, walk[i])));
    i = (i + 1) % (kTransfersPerRun - 1);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_TableSearch);

}  // namespace
