// Translated-code throughput: guest instructions per host second on a
// CPU-bound loop, dispatched through the game table the way the runtime does.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "bench_workload_unit.h"
#include "core/core.h"
#include "tools/psxexe/psxexe.h"

extern const rec_tables::GameModuleTables rec_game_module_tables;

namespace {

constexpr uint64_t kInstructionsPerRound = 649;
constexpr uint64_t kRoundsPerIteration = 2000;

struct Workload {
  GuestContext ctx;
  uint32_t pc;
};

Workload& workload() {
  static Workload w = [] {
    Workload l;
    psx_mem_use_2mb_ram();
    psx_mem_apply_ram_size();
    psx_guest_context_init(&l.ctx);
    l.ctx.cop0[kCop0Sr] = 0;
    psx_mem_set_sr_pointer(&l.ctx.cop0[kCop0Sr]);
    psx_irq_set_cause_pointer(&l.ctx.cop0[kCop0Cause]);
    psx_sched_zero();
    psx_irq_reset();
    psx_timers_reset();
    psx_icache_reset();
    std::ifstream file(VARNLODE_BENCH_WORKLOAD_ELF, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::string error;
    const auto image = VarnlodeV4::read_elf_image(bytes, error);
    if (!image) std::abort();
    std::memcpy(psx_mem_ram() + (image->load_address & psx_memory_map.ram_mask), image->bytes.data(), image->bytes.size());
    l.pc = image->entry;
    return l;
  }();
  return w;
}

const rec_tables::GameEntry* find_entry(uint32_t pc) {
  const rec_tables::GameModuleTables& t = rec_game_module_tables;
  const uint32_t slot = (pc - (t.text_base | 0x80000000u)) / 4;
  if (slot >= t.text_index_count || t.text_index[slot] == 0) return nullptr;
  return &t.entries[t.text_index[slot] - 1];
}

void BM_TranslatedWorkload(benchmark::State& state) {
  Workload& w = workload();
  const uint64_t cycles_before = psx_sched_now();
  uint64_t rounds = 0;
  for (auto _ : state) {
    // Two dispatches per round: the call into the loop and the return after it.
    for (uint64_t n = 0; n < 2 * kRoundsPerIteration; ++n) {
      const rec_tables::GameEntry* entry = find_entry(w.pc);
      if (!entry) [[unlikely]] {
        state.SkipWithError("no translated code for the next pc");
        return;
      }
      w.ctx.pc = entry->resume_pc;
      entry->host(&w.ctx);
      w.pc = w.ctx.pc;
    }
    rounds += kRoundsPerIteration;
  }
  state.SetItemsProcessed(int64_t(rounds * kInstructionsPerRound));
  state.counters["guest_cycles_per_insn"] = double(psx_sched_now() - cycles_before) / double(rounds * kInstructionsPerRound);
}
BENCHMARK(BM_TranslatedWorkload)->Unit(benchmark::kMillisecond);

}  // namespace
