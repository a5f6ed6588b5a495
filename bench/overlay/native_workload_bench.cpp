// A CPU-bound guest workload of ours loaded as an overlay (the overlay disc's
// code, tests/guest/overlay_disc/overlay.c), run through the dispatcher
// interpreted and natively from a shard the real compile driver builds from
// a capture of the interpreted run. Both divide by the guest instructions a
// call runs, which the interpreter counts; the native variant also reports
// how many of them it still interpreted.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "bench/support/bench_machine.h"
#include "config/game_config.h"
#include "overlay/overlay.h"
#include "recompiled/module_tables.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kOverlay = 0x80100000u;
constexpr uint32_t kState = 0x80120000u;
constexpr uint32_t kReturn = 0x80130000u;  // holds "b ." so nothing runs past a call
constexpr uint32_t kStack = 0x801FF000u;
constexpr uint32_t kPasses = 16;
constexpr uint32_t kStateWords = 256;

uint8_t* ram_at(uint32_t address) { return psx_mem_ram() + (address & psx_memory_map.ram_mask); }

void write_word(uint32_t address, uint32_t value) { std::memcpy(ram_at(address), &value, 4); }

// Same state before every call, so every call runs the same instructions.
void reset_state() {
  uint32_t seed = 0x2545F491u;
  for (uint32_t i = 0; i < kStateWords; ++i) {
    seed ^= seed << 7;
    seed ^= seed >> 9;
    write_word(kState + 4 * i, seed);
  }
}

// One call of the overlay's entry as the game's code makes it.
bool call_overlay(GuestContext& ctx) {
  reset_state();
  ctx.gpr[4] = kState;
  ctx.gpr[5] = 0;
  ctx.gpr[6] = kPasses;
  ctx.gpr[29] = kStack;
  ctx.gpr[31] = kReturn;
  uint32_t pc = kOverlay;
  for (int guard = 0; guard < 100000 && pc != kReturn; ++guard) {
    // As the dispatch loop calls it: the pc leaves through the context.
    ctx.pc = 0;
    if (!psx_exec_dispatch(&ctx, pc, kReturn) || ctx.pc == 0) return false;
    pc = ctx.pc;
  }
  return pc == kReturn;
}

struct Workload {
  GuestContext* ctx = nullptr;
  uint64_t steps_per_call = 0;
  std::string error;
};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

constexpr int kCompileRounds = 4;

// Captures what ran and has the toolchain compile it into the cache; empty,
// or what failed.
std::string compile_capture(const fs::path& folder, const std::string& captures, const std::string& cache) {
  std::unique_ptr<OverlayCaptureSnapshot> s = overlay_capture_snapshot(0, psx_memory_map.ram_size);
  const OverlayCaptureEvidence evidence{s->mask_words,       s->page_mask.data(),
                                        s->entry_all.data(), s->entry_segments.data(),
                                        s->executed.data(),  s->ram.data()};
  if (!overlay_capture_write_file(evidence, "bench", s->sequence)) return "cannot write the capture";
  const std::string toolchain = OVERLAY_TOOLCHAIN_DIR;
  const std::string log = (folder / "compile.log").string();
  const std::string command = "'" + toolchain + "/overlay_compile' --captures '" + captures + "' --game-toml '" +
                              OVERLAY_BENCH_GAME + "' --recompiler '" + toolchain + "/varnlode-game' " +
                              "--runtime-include '" + toolchain + "/include' --project-root '" + toolchain +
                              "' --out-dir '" + cache + "' --compiler gcc > '" + log + "' 2>&1";
  if (std::system(command.c_str()) != 0) return "the compile driver failed: " + read_text(log);
  return {};
}

// Loads the overlay, counts one interpreted call, then compiles what ran
// until a call runs natively throughout.
Workload& workload() {
  static Workload w = [] {
    Workload l;
    l.ctx = &bench_machine();
    overlay_install_hooks();
    // As in the program, whose translated modules are continuation-passing:
    // a callee returns into the middle of its native caller.
    rec_cps_mode = 1;
    psx_mem_use_2mb_ram();
    psx_mem_apply_ram_size();
    const std::string image = read_text(OVERLAY_IMAGE);
    std::memcpy(ram_at(kOverlay), image.data(), image.size());
    write_word(kReturn, 0x1000FFFFu);  // b .
    write_word(kReturn + 4, 0);
    const uint64_t before = psx_exec_stats.dirty_ram_insns;
    if (!call_overlay(*l.ctx)) {
      l.error = "the interpreted call did not return";
      return l;
    }
    l.steps_per_call = psx_exec_stats.dirty_ram_insns - before;

    const fs::path folder = fs::temp_directory_path() / ("bench_overlay_native_" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string captures = (folder / "overlay_captures.json").string();
    const std::string cache = (folder / "cache").string();
    overlay_capture_set_path(captures.c_str());
    const GameConfig game = config_load_game_toml(OVERLAY_BENCH_GAME);
    // As autocompile does while the game runs: the callees a native call
    // hands to the dispatcher become entries of the next capture, until no
    // part of a call is interpreted.
    for (int round = 0; round < kCompileRounds; ++round) {
      l.error = compile_capture(folder, captures, cache);
      if (!l.error.empty()) return l;
      if (round == 0) {
        overlay_cache_start(cache, game.name, config_site_fingerprint(game));
      } else {
        overlay_cache_rescan();
      }
      const uint64_t interpreted = psx_exec_stats.dirty_ram_insns;
      if (!call_overlay(*l.ctx)) l.error = "the native call did not return";
      if (!l.error.empty() || psx_exec_stats.dirty_ram_insns == interpreted) return l;
    }
    return l;
  }();
  return w;
}

// The calls the benchmark times, apart from those of the set-up, for
// callgrind's --toggle-collect.
[[gnu::noinline]] bool measured_call(GuestContext& ctx) { return call_overlay(ctx); }

void run_calls(benchmark::State& state, bool native) {
  Workload& w = workload();
  if (!w.error.empty()) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  overlay_switches.native_exec = native ? 1 : 0;
  const uint64_t interpreted_before = psx_exec_stats.dirty_ram_insns;
  uint64_t calls = 0;
  for (auto _ : state) {
    if (!measured_call(*w.ctx)) {
      state.SkipWithError("a call did not return");
      return;
    }
    ++calls;
  }
  const uint64_t steps = calls * w.steps_per_call;
  state.SetItemsProcessed(int64_t(steps));
  state.counters["guest_steps"] = double(steps);
  state.counters["interpreted_steps"] = double(psx_exec_stats.dirty_ram_insns - interpreted_before);
  state.counters["guest_ips"] = benchmark::Counter(double(steps), benchmark::Counter::kIsRate);
}

void BM_OverlayInterpreted(benchmark::State& state) { run_calls(state, false); }
BENCHMARK(BM_OverlayInterpreted)->Unit(benchmark::kMillisecond);

void BM_OverlayNative(benchmark::State& state) { run_calls(state, true); }
BENCHMARK(BM_OverlayNative)->Unit(benchmark::kMillisecond);

}  // namespace
