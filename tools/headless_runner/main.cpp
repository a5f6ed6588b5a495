// headless_runner: boots a BIOS and a disc image through varnlode's start-up
// functions, runs a number of frames unthrottled, and writes the displayed
// frame and the video memory as PNG and the guest's TTY output as text. A
// developer tool for tests and benchmarks.
//
//   headless_runner --bios PATH --disc PATH --frames N [--png FILE] [--vram FILE]
//                   [--tty FILE] [--game FILE] [--interp] [--timeout SECONDS]
//                   [--state-dir DIR] [--save-at FRAME] [--vblank-trace FILE]
//                   [--native-pc ADDRESS]
//
// --bios may name the built-in image; without it the build's own is used.
// --game names the game description of the game module this build carries;
// without it the disc's code runs in the interpreter. --interp sets
// PSX_FORCE_INTERP: all code in RAM is interpreted. --timeout ends a run
// that has not finished its frames after that many host seconds. --state-dir
// keeps the memory cards and save-state slots in DIR (else a fresh folder
// removed at exit); --save-at queues a save of slot 0 after that frame, and
// PSX_LOAD_SLOT loads one at start. --vblank-trace writes a line at every
// VBlank: the guest cycle counter, the registers and the RAM's CRC-32, for
// comparing runs. A --game whose [runtime] overlay_cache is on starts the
// native overlay cache and its compiler as the program does; --native-pc
// counts the native calls of the function at that address (hexadecimal)
// from the native call ring. The outputs are written however the run ends:
// after its frames, on SIGINT or SIGTERM (exit code 0), or at the timeout
// (exit code 1). Exit code 0 once the frames ran, 1 with a message
// otherwise; the closing lines give how many words of the game module's
// text ran interpreted (with a game module), the native overlay calls and
// the frame of the first (with the overlay cache; those at --native-pc
// too), the RAM's CRC-32, then frames, guest cycles, host seconds and frames
// per second.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/game_config.h"
#include "core/core.h"
#include "core/timing/scheduler.h"
#include "gpu/display.h"
#include "overlay/overlay.h"
#include "recompiled/recompiled.h"
#include "savestate/requests.h"
#include "shell/bios_select.h"
#include "shell/config_apply.h"
#include "shell/exit_paths.h"
#include "shell/exit_signals.h"
#include "shell/frame_callback.h"
#include "shell/guest_run.h"
#include "shell/host_bringup.h"
#include "shell/launch_options.h"
#include "shell/mod_startup.h"
#include "shell/run_settings.h"
#include "shell/settings_file.h"
#include "shell/subsystem_hooks.h"
#include "tools/headless_runner/runner_output.h"

namespace {

struct RunnerOptions {
  std::optional<std::string> bios;
  std::string disc;
  uint64_t frames = 0;
  std::string png, vram, tty, vblank_trace;
  std::optional<std::string> game;
  bool interp = false;
  uint64_t timeout_seconds = 0;  // 0 none
  std::string state_dir;
  uint64_t save_at = 0;
  std::optional<uint32_t> native_pc;
};

// The stop the timeout asks for: no signal has this number.
constexpr int kTimedOut = -1;

int usage(const char* why) {
  std::fprintf(stderr,
               "headless_runner: %s\nusage: headless_runner --bios PATH --disc PATH --frames N [--png FILE] "
               "[--vram FILE] [--tty FILE] [--game FILE] [--interp] [--timeout SECONDS] [--state-dir DIR] "
               "[--save-at FRAME] [--vblank-trace FILE] [--native-pc ADDRESS]\n",
               why);
  return 1;
}

// A whole number from 1 to 999999999.
bool parse_count(const std::string& text, uint64_t& count) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9) return false;
  count = std::stoull(text);
  return count > 0;
}

// Empty when the arguments are good; else why not.
std::string parse(int argc, char** argv, RunnerOptions& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--interp") {
      o.interp = true;
      continue;
    }
    static const char* const kValued[] = {"--bios",    "--disc",      "--frames",  "--png",
                                          "--vram",    "--tty",       "--game",    "--timeout",
                                          "--state-dir", "--save-at", "--vblank-trace", "--native-pc"};
    if (std::find(std::begin(kValued), std::end(kValued), arg) == std::end(kValued)) return "unknown argument " + arg;
    if (i + 1 >= argc) return arg + " needs a value";
    const std::string value = argv[++i];
    if (arg == "--bios") o.bios = value;
    else if (arg == "--disc") o.disc = value;
    else if (arg == "--frames") {
      if (!parse_count(value, o.frames))
        return "--frames wants a whole number from 1 to 999999999, not '" + value + "'";
    } else if (arg == "--timeout") {
      if (!parse_count(value, o.timeout_seconds))
        return "--timeout wants a whole number of seconds from 1 to 999999999, not '" + value + "'";
    } else if (arg == "--png") o.png = value;
    else if (arg == "--vram") o.vram = value;
    else if (arg == "--tty") o.tty = value;
    else if (arg == "--state-dir") o.state_dir = value;
    else if (arg == "--save-at") {
      if (!parse_count(value, o.save_at))
        return "--save-at wants a whole number from 1 to 999999999, not '" + value + "'";
    } else if (arg == "--vblank-trace") {
      o.vblank_trace = value;
    } else if (arg == "--native-pc") {
      char* end = nullptr;
      const unsigned long long pc = std::strtoull(value.c_str(), &end, 16);
      if (value.empty() || *end != '\0' || pc > 0xFFFFFFFFull)
        return "--native-pc wants a hexadecimal address, not '" + value + "'";
      o.native_pc = uint32_t(pc);
    } else {
      o.game = value;
    }
  }
  if (o.disc.empty()) return "--disc is required";
  if (o.frames == 0) return "--frames is required";
  return {};
}

RunnerOptions options;
std::chrono::steady_clock::time_point run_started;
uint64_t frames_run = 0;

FILE* vblank_trace = nullptr;
// The frame on which a native overlay function first ran, 0 before.
uint64_t first_native_frame = 0;

// Native calls of the function at --native-pc, read from the native call
// ring at every VBlank.
struct NativeAtPc {
  uint64_t calls = 0, first_frame = 0, ring_seen = 0;
};
NativeAtPc native_at_pc;

void count_native_at_pc(uint64_t frame) {
  uint64_t newest = 0;
  const OverlayNativeRingRecord* ring = overlay_native_ring(&newest);
  NativeAtPc& n = native_at_pc;
  // Records older than the ring holds are lost to the count.
  if (newest - n.ring_seen > kOverlayNativeRingSize) n.ring_seen = newest - kOverlayNativeRingSize;
  for (uint64_t s = n.ring_seen + 1; s <= newest; ++s) {
    const OverlayNativeRingRecord& r = ring[(s - 1) % kOverlayNativeRingSize];
    if ((r.pc & 0x1FFFFFFF) != (*options.native_pc & 0x1FFFFFFF)) continue;
    if (n.calls++ == 0) n.first_frame = frame;
  }
  n.ring_seen = newest;
}

// Words of the game module's text window that the interpreter ran: 0 when
// every game function executed ran translated.
uint32_t game_text_words_interpreted() {
  const GameModuleTables& m = rec_game_module;
  uint32_t count = 0;
  for (uint32_t p = m.text_base; p < m.text_base + m.text_bytes && p < psx_memory_map.ram_size; p += 4)
    count += (psx_capture.executed[p >> 7] >> ((p >> 2) & 31)) & 1;
  return count;
}

// Writes the outputs and the closing line, saves the cards and exits: with
// `code`, or 1 when an output could not be written.
[[noreturn]] void finish(int code) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - run_started).count();
  bool ok = true;
  if (vblank_trace) ok = std::fclose(vblank_trace) == 0 && ok;
  if (rec_game_module.entry_count != 0) {
    std::printf("headless_runner: game module %s: %u of %u text words ran interpreted\n", rec_game_module.name,
                game_text_words_interpreted(), rec_game_module.text_bytes / 4);
  }
  if (!options.png.empty()) ok = runner_write_display_png(options.png) && ok;
  if (!options.vram.empty()) ok = runner_write_vram_png(options.vram) && ok;
  if (!options.tty.empty()) ok = runner_write_tty(options.tty) && ok;
  if (overlay_cache_started()) {
    std::printf("headless_runner: overlay native calls %llu, first in frame %llu\n",
                static_cast<unsigned long long>(overlay_switch_counters.dispatch_native),
                static_cast<unsigned long long>(first_native_frame));
    if (options.native_pc) {
      std::printf("headless_runner: native calls at 0x%08X %llu, first in frame %llu\n", *options.native_pc,
                  static_cast<unsigned long long>(native_at_pc.calls),
                  static_cast<unsigned long long>(native_at_pc.first_frame));
    }
  }
  std::printf("headless_runner: ram crc %08X\n", psx_crc32(psx_mem_ram(), psx_mem_ram_size()));
  std::printf("headless_runner: %llu frames, %llu guest cycles, %.3f host seconds, %.1f frames per second\n",
              static_cast<unsigned long long>(frames_run), static_cast<unsigned long long>(psx_sched_now()), seconds,
              seconds > 0 ? double(frames_run) / seconds : 0.0);
  std::fflush(stdout);
  shell_shutdown_services();
  std::exit(ok ? code : 1);
}

// The guest run does not return in normal use: the last frame ends the program.
void on_frame() {
  if (vblank_trace) {
    const GuestContext* ctx = psx_running_context;
    std::fprintf(vblank_trace, "vblank %llu cycle %llu", static_cast<unsigned long long>(frames_run),
                 static_cast<unsigned long long>(psx_sched_now()));
    if (ctx) {
      std::fprintf(vblank_trace, " hi %08x lo %08x r", ctx->hi, ctx->lo);
      for (uint32_t r : ctx->gpr) std::fprintf(vblank_trace, " %08x", r);
    }
    std::fprintf(vblank_trace, " ram %08x\n", psx_crc32(psx_memory_map.ram, psx_memory_map.ram_size));
  }
  shell_frame_callback();
  ++frames_run;
  if (options.native_pc) count_native_at_pc(frames_run);
  if (first_native_frame == 0 && overlay_switch_counters.dispatch_native != 0) first_native_frame = frames_run;
  if (frames_run == options.frames) finish(0);
  if (frames_run == options.save_at) savestate_request_save(0);
}

// A stop signal or the timeout, taken on the emulation thread.
void stop_run(int signal) {
  if (signal == kTimedOut) {
    std::fprintf(stderr, "headless_runner: --timeout %llu s passed after %llu of %llu frames\n",
                 static_cast<unsigned long long>(options.timeout_seconds),
                 static_cast<unsigned long long>(frames_run), static_cast<unsigned long long>(options.frames));
    finish(1);
  }
  std::printf("headless_runner: stop requested by signal %d after %llu of %llu frames\n", signal,
              static_cast<unsigned long long>(frames_run), static_cast<unsigned long long>(options.frames));
  finish(0);
}

void start_timeout() {
  if (options.timeout_seconds == 0) return;
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(options.timeout_seconds));
    shell_request_stop(kTimedOut);
  }).detach();
}

std::optional<GameConfig> load_game() {
  if (!options.game) return std::nullopt;
  try {
    return config_load_game_toml(*options.game);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "headless_runner: cannot read --game %s: %s\n", options.game->c_str(), error.what());
    std::exit(1);
  }
}

// Fresh memory cards for every run, removed at exit after they were flushed.
std::filesystem::path card_folder() {
  static std::string folder = (std::filesystem::temp_directory_path() / "headless_runner_XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) return {};
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  return folder;
}

int run(const std::vector<std::string>& args) {
  const char* argv0 = args.empty() ? "" : args[0].c_str();
  shell_launch_flags().headless = true;
  const std::optional<GameConfig> game = load_game();
  if (game) shell_apply_game_config(*game, shell_run_settings());
  if (game && !shell_start_overlay_cache(args, *game)) return 1;

  BiosChoiceRequest bios_request;
  bios_request.argv0 = argv0;
  bios_request.explicit_path = options.bios;
  bios_request.openbios_allowed = !game || game->settings_defaults.openbios;
  const std::filesystem::path bios = shell_choose_bios(bios_request);
  if (bios.empty() || !shell_load_bios(bios, argv0)) return 1;

  HostBringUp bring_up;
  bring_up.renderer = 0;
  bring_up.disc = options.disc;
  bring_up.state.dir = options.state_dir.empty() ? card_folder() : std::filesystem::path(options.state_dir);
  if (bring_up.state.dir.empty()) {
    std::fprintf(stderr, "headless_runner: cannot make a folder for the memory cards\n");
    return 1;
  }
  if (game) {
    bring_up.entry_pc = game->entry_pc;
    bring_up.have_game = true;
    bring_up.game_exe = game->exe_path;
    bring_up.load_address = game->load_address;
  }
  const BiosShortcuts shortcuts = shell_bios_shortcuts(game ? &*game : nullptr, UserSettings{});
  if (!shell_bring_up_host(bring_up)) return 1;
  gpu_set_frame_callback(on_frame);
  if (!options.vblank_trace.empty() && !(vblank_trace = std::fopen(options.vblank_trace.c_str(), "w"))) {
    std::fprintf(stderr, "headless_runner: cannot write %s\n", options.vblank_trace.c_str());
    return 1;
  }
  run_started = std::chrono::steady_clock::now();
  start_timeout();
  shell_run_guest(shortcuts);
  std::fprintf(stderr, "headless_runner: the guest stopped after %llu of %llu frames\n",
               static_cast<unsigned long long>(frames_run), static_cast<unsigned long long>(options.frames));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  shell_install_subsystem_hooks();
  shell_set_stop_action(stop_run);
  shell_install_exit_signals();
  const std::string error = parse(argc, argv, options);
  if (!error.empty()) return usage(error.c_str());
  if (!std::filesystem::exists(options.disc)) return usage(("no disc image at " + options.disc).c_str());
  if (options.bios && !std::filesystem::exists(*options.bios))
    return usage(("no BIOS image at " + *options.bios).c_str());
  // Read once, on first use: it must be set before anything runs.
  if (options.interp) setenv("PSX_FORCE_INTERP", "1", 1);
  return run(std::vector<std::string>(argv, argv + argc));
}
