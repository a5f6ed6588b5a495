// Translated-code throughput: guest instructions per host second on the
// interpreter benchmark's CPU-bound workload, dispatched through the game
// table by the benchmark's own loop, or after the first round by the BIOS
// module's dispatch loop as a game's code is (with no BIOS code beside it).
// Every iteration starts from the same machine state at the entry and runs
// to the same arrival at the outer loop's first call, so the interpreter's
// count of one iteration's instructions is each iteration's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/support/precision_tracking.h"
#include "bench_workload_unit.h"
#include "core/core.h"
#include "recompiled/recompiled.h"
#include "tests/support/machine_subsystems.h"
#include "tools/psxexe/psxexe.h"

namespace {

constexpr uint64_t kRoundsPerIteration = 20;

struct Workload {
  GuestContext ctx;
  uint32_t pc;
  uint32_t entry_pc;
  uint32_t round_pc;  // the first call of the outer loop: one per round
  uint64_t iteration_insns;
  GuestContext ctx_at_entry;
  std::vector<uint8_t> ram_at_entry;
};

void reset_machine(GuestContext* ctx) {
  recompiled_install_hooks();
  install_machine_subsystems();
  psx_mem_use_2mb_ram();
  psx_mem_apply_ram_size();
  psx_guest_context_init(ctx);
  ctx->cop0[kCop0Sr] = 0;
  psx_mem_set_sr_pointer(&ctx->cop0[kCop0Sr]);
  psx_irq_set_cause_pointer(&ctx->cop0[kCop0Cause]);
  psx_sched_zero();
  psx_irq_reset();
  psx_timers_reset();
  psx_icache_reset();
}

uint32_t load_image() {
  std::ifstream file(VARNLODE_BENCH_WORKLOAD_ELF, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::string error;
  const auto image = VarnlodeV4::read_elf_image(bytes, error);
  if (!image) std::abort();
  std::memcpy(psx_mem_ram() + (image->load_address & psx_memory_map.ram_mask), image->bytes.data(),
              image->bytes.size());
  psx_exec_set_guest_span(image->load_address & 0x1FFFFFFF, (image->load_address & 0x1FFFFFFF) + 0x10000);
  return image->entry;
}

// Instructions from pc to the given arrival at round_pc, stepped by the
// interpreter. Rounds differ: the workload's branches follow its data.
uint64_t interpreted_steps(GuestContext* ctx, uint32_t pc, uint32_t round_pc, uint64_t arrivals) {
  uint64_t steps = 0;
  while (arrivals) {
    uint32_t next;
    const int32_t result = psx_interp_step(ctx, pc, psx_interp_fetch_word(pc), &next);
    pc = result == 0 ? next : ctx->pc;
    ++steps;
    if (pc == round_pc) --arrivals;
  }
  return steps;
}

Workload& workload() {
  static Workload w = [] {
    Workload l;
    reset_machine(&l.ctx);
    l.pc = load_image();
    // The target of the first call after the entry starts each round.
    for (uint32_t a = l.pc;; a += 4) {
      const uint32_t word = psx_load32(psx_mem_ram() + (a & psx_memory_map.ram_mask));
      if (word >> 26 == 3) {
        l.round_pc = (a & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2);
        break;
      }
    }
    l.iteration_insns = interpreted_steps(&l.ctx, l.pc, l.round_pc, kRoundsPerIteration);
    reset_machine(&l.ctx);
    l.pc = load_image();
    l.entry_pc = l.pc;
    // Translated code runs where its image is intact, off any span.
    const uint32_t text = l.pc & psx_memory_map.ram_mask & ~0xFFFFu;
    psx_mem_text_guard_arm(text, psx_mem_ram() + text, 0x10000);
    psx_exec_set_guest_span(0, 0);
    l.ctx_at_entry = l.ctx;
    const uint8_t* ram = psx_mem_ram();
    l.ram_at_entry.assign(ram, ram + psx_memory_map.ram_mask + 1);
    return l;
  }();
  return w;
}

const GameEntry* find_entry(uint32_t pc) {
  const GameModuleTables& t = rec_game_module;
  const uint32_t slot = ((pc & 0x1FFFFFFF) - t.text_base) / 4;
  if (slot >= t.text_index_slots || t.text_index[slot] == 0) return nullptr;
  return &t.entries[t.text_index[slot] - 1];
}

const BiosModuleTables kNoBiosCode = {};

void restart_at_entry(Workload& w) {
  std::memcpy(psx_mem_ram(), w.ram_at_entry.data(), w.ram_at_entry.size());
  w.ctx = w.ctx_at_entry;
  w.pc = w.entry_pc;
}

// From w.pc by the game table alone, to the arrival at the round's pc; false
// when a pc has no translated code.
bool run_to_round(Workload& w) {
  do {
    const GameEntry* entry = find_entry(w.pc);
    if (!entry) [[unlikely]] return false;
    w.ctx.pc = entry->resume_pc;
    entry->host_function(&w.ctx);
    w.pc = w.ctx.pc;
  } while (w.pc != w.round_pc);
  return true;
}

// Rounds after the first by the dispatch loop, which stops at the next
// arrival with the stack pointer each round starts with.
enum class Rounds { kOwnLoop, kDispatchLoop };

void run_translated(benchmark::State& state, Rounds rounds = Rounds::kOwnLoop) {
  Workload& w = workload();
  const uint64_t cycles_before = psx_sched_now();
  uint64_t insns = 0;
  for (auto _ : state) {
    state.PauseTiming();
    restart_at_entry(w);
    state.ResumeTiming();
    for (uint64_t done = 0; done < kRoundsPerIteration; ++done) {
      if (done > 0 && rounds == Rounds::kDispatchLoop) {
        rec_bios_dispatch(kNoBiosCode, &w.ctx, w.round_pc, w.round_pc);
      } else if (!run_to_round(w)) {
        state.SkipWithError("no translated code for the next pc");
        return;
      }
    }
    insns += w.iteration_insns;
  }
  state.SetItemsProcessed(int64_t(insns));
  state.counters["guest_steps"] = double(insns);
  state.counters["guest_cycles_per_insn"] = double(psx_sched_now() - cycles_before) / double(insns);
}

void BM_TranslatedWorkload(benchmark::State& state) { run_translated(state); }
BENCHMARK(BM_TranslatedWorkload)->Unit(benchmark::kMillisecond);

// The same through the dispatch loop with the quiet calls closed (0: every
// call and return goes by the loop) and open (1).
void BM_TranslatedDispatched(benchmark::State& state) {
  if (state.range(0) == 0) psx_exec_quiet.depth = kQuietCallDepthMax;
  run_translated(state, Rounds::kDispatchLoop);
  psx_exec_quiet.depth = 0;
}
BENCHMARK(BM_TranslatedDispatched)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The workload with precision tracking off (0) and with geometry correction
// and CPU mode on (1): blocks leave their fast form and call every hook.
void BM_TranslatedTracking(benchmark::State& state) {
  bench_set_precision_tracking(state.range(0) != 0);
  run_translated(state);
  bench_set_precision_tracking(false);
}
BENCHMARK(BM_TranslatedTracking)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
