// Save states on the test disc's machine after 600 frames: a compressed save
// to a slot file and its load back, and the raw snapshot and load that every
// load takes as its backup (and the self-check as its snapshot). The machine
// is the one headless start-up builds; at frame 600 the frame callback runs
// the benchmarks and ends the program. The flush to disk of each slot file
// is timed apart and reported as flush_ms, not counted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/game_config.h"
#include "core/core.h"
#include "gpu/display.h"
#include "platform/print.h"
#include "savestate/state_format.h"
#include "shell/bios_select.h"
#include "shell/config_apply.h"
#include "shell/frame_callback.h"
#include "shell/guest_run.h"
#include "shell/host_bringup.h"
#include "shell/launch_options.h"
#include "shell/run_settings.h"
#include "shell/settings_file.h"
#include "shell/subsystem_hooks.h"

namespace {

constexpr uint64_t kFrames = 600;
constexpr uint32_t kBios = 0x42454E43, kGame = 0x80010000;

int saved_argc;
char** saved_argv;
uint64_t frames = 0;
GuestContext bench_ctx;

std::string slot_file() {
  static const std::string path = [] {
    std::string folder = (std::filesystem::temp_directory_path() / "state_bench_XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) std::abort();
    return folder + "/state_bench_slot00.pst";
  }();
  return path;
}

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

void BM_SaveToSlotFileAndLoadBack(benchmark::State& state) {
  const std::string path = slot_file();
  double flush_ms = 0;
  for (auto _ : state) {
    if (!savestate_write_temp(&bench_ctx, kBios, kGame, path.c_str())) state.SkipWithError("save failed");
    state.PauseTiming();
    const auto flush_start = std::chrono::steady_clock::now();
    if (!savestate_commit_temp(path.c_str())) state.SkipWithError("flush failed");
    flush_ms += ms_since(flush_start);
    state.ResumeTiming();
    if (!boot_state(path.c_str(), kBios, kGame, &bench_ctx)) state.SkipWithError("load failed");
  }
  state.counters["flush_ms"] = benchmark::Counter(flush_ms, benchmark::Counter::kAvgIterations);
  state.counters["file_bytes"] = double(std::filesystem::file_size(path));
}
BENCHMARK(BM_SaveToSlotFileAndLoadBack)->Unit(benchmark::kMillisecond);

void BM_RawSnapshotAndLoad(benchmark::State& state) {
  size_t size = 0;
  for (auto _ : state) {
    uint8_t* bytes = nullptr;
    if (!savestate_write_to_memory_raw(&bench_ctx, kBios, kGame, &bytes, &size)) state.SkipWithError("snapshot failed");
    if (!savestate_load_from_memory(bytes, size, kBios, kGame, &bench_ctx)) state.SkipWithError("load failed");
    std::free(bytes);
  }
  state.counters["bytes"] = double(size);
}
BENCHMARK(BM_RawSnapshotAndLoad)->Unit(benchmark::kMillisecond);

// Frame 600 runs the benchmarks: the guest is stopped at a VBlank, where a
// state is whole.
void on_frame() {
  shell_frame_callback();
  if (++frames != kFrames) return;
  std::FILE* quiet = std::freopen("/dev/null", "w", stderr);  // each load prints its timing line
  (void)quiet;
  psx_guest_context_init(&bench_ctx);
  bench_ctx.pc = 0x80010000;
  benchmark::Initialize(&saved_argc, saved_argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(std::filesystem::path(slot_file()).parent_path());
  std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  saved_argc = argc;
  saved_argv = argv;
  shell_install_subsystem_hooks();
  shell_launch_flags().headless = true;
  const GameConfig game = config_load_game_toml(VARNLODE_TEST_DISC_GAME);
  shell_apply_game_config(game, shell_run_settings());
  BiosChoiceRequest bios_request;
  bios_request.argv0 = argv[0];
  bios_request.explicit_path = std::string(VARNLODE_OPENBIOS_IMAGE);
  const std::filesystem::path bios = shell_choose_bios(bios_request);
  if (bios.empty() || !shell_load_bios(bios, argv[0])) return 1;
  HostBringUp bring_up;
  bring_up.renderer = 0;
  bring_up.disc = VARNLODE_TEST_DISC;
  bring_up.state.dir = std::filesystem::path(slot_file()).parent_path();
  if (!shell_bring_up_host(bring_up)) return 1;
  gpu_set_frame_callback(on_frame);
  shell_run_guest(shell_bios_shortcuts(&game, UserSettings{}));
  platform_print_stderr("bench_savestate: the guest stopped after %llu frames\n",
                        static_cast<unsigned long long>(frames));
  return 1;
}
