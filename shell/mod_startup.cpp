/*
 * Runs three start-up steps, each handing its work to another subsystem and turning failure into a
 * line on standard error. A mod runtime that fails to start is reported and passed over, while the
 * other two steps return false. Those two also open a timing scope that is marked ok only on
 * success.
 */
#include "shell/mod_startup.h"

#include <exception>
#include <stdexcept>
#include <thread>

#include "config/game_config.h"
#include "diag/launch_timings.h"
#include "modrt/modrt.h"
#include "overlay/overlay.h"
#include "platform/print.h"
#include "shell/mod_policies.h"

void shell_start_mod_runtime(const std::filesystem::path& program_dir, const GameConfig* game) {
  std::string error;
  // A null game becomes an empty id, entry address 0 and an empty path.
  const bool started = mod_startup(program_dir / "mods", game != nullptr ? game->id : std::string(),
                                   game != nullptr ? game->entry_pc : 0,
                                   game != nullptr ? game->exe_path : std::filesystem::path(), error);
  if (!started) platform_print_stderr("varnlode: mods unavailable: %s\n", error.c_str());
}

bool shell_start_overlay_cache(const std::vector<std::string>& args, const GameConfig& game) {
  if (!game.settings_defaults.overlay_cache) return true;
  LaunchTimingScope timing(LaunchStage::overlay_join);
  const uint32_t fingerprint = config_site_fingerprint(game);
  std::exception_ptr failure;
  // The join comes before the locals leave scope, so capturing by reference holds and failure is
  // read after the thread has ended. An exception leaving the thread function would end the
  // program through std::terminate, so it is carried out as an exception_ptr.
  std::thread([&] {
    try {
      overlay_startup(args, game, fingerprint);
    } catch (...) {
      failure = std::current_exception();
    }
  }).join();
  if (failure == nullptr) {
    timing.set_ok(true);
    return true;
  }
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    platform_print_stderr("varnlode: overlay cache init failed: %s\n", error.what());
  } catch (...) {
    platform_print_stderr("varnlode: overlay cache init failed: %s\n", "unknown error");
  }
  return false;
}

bool shell_start_mod_session(const std::filesystem::path& disc) {
  LaunchTimingScope timing(LaunchStage::runtime_commit);
  std::string error;
  if (!mod_session_start(disc, error, 1)) {
    platform_print_stderr("varnlode: cannot launch with selected mods: %s\n", error.c_str());
    return false;
  }
  timing.set_ok(true);
  // The timing ends first, ahead of the boot callbacks that the policy window runs.
  shell_launch_timing_end(timing);
  shell_open_mod_policy_window();
  return true;
}
