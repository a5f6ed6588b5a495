// Program entry: answers the launcher's probes, reads the configuration,
// chooses disc and BIOS and loads the BIOS. Every failure prints its line and
// ends with exit code 1.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "config/game_config.h"
#include "diag/audio_telemetry.h"
#include "diag/freeze_watchdog.h"
#include "diag/guest_profiler.h"
#include "diag/trace_arming.h"
#include "gpu/display.h"
#include "modpkg/modpkg.h"
#include "modrt/modrt.h"
#include "platform/platform.h"
#include "platform/print.h"
#include "shell/bios_select.h"
#include "shell/build_info.h"
#include "shell/disc_select.h"
#include "shell/display_export.h"
#include "shell/exit_paths.h"
#include "shell/exit_signals.h"
#include "shell/frame_callback.h"
#include "shell/game_options_arm.h"
#include "shell/guest_run.h"
#include "shell/host_bringup.h"
#include "shell/host_keymap_file.h"
#include "shell/launch_options.h"
#include "shell/mod_startup.h"
#include "shell/netplay_session.h"
#include "shell/netplay_start.h"
#include "shell/netplay_texts.h"
#include "shell/paths.h"
#include "shell/port_settings.h"
#include "shell/settings_file.h"
#include "shell/shell.h"
#include "shell/writable_state.h"

namespace {

// Printed on every start except the runtime-info probe, which answers with the first of these
// lines alone.
void print_build_lines() {
  platform_print_stdout("PS1_CALVANE_BUILD:%s\n", VarnlodeV4::kBuildId);
  platform_print_stdout("PS1_PGXP_HOOKS:1\n");
}

// The store's entries as key=value lines, then effective_fill, which stays empty when the
// environment variable is unset.
void print_settings_info() {
  for (const auto& [key, value] : shell_port_settings().entries)
    platform_print_stdout("%s=%s\n", key.c_str(), value.c_str());
  const char* fill = platform_env_text("PS1_CALVANE_FILL_SCREEN");
  platform_print_stdout("effective_fill=%s\n", fill == nullptr ? "" : fill);
}

void announce_start() {
  // Static because the streams go on using these buffers after this function returns, up to
  // program exit.
  static char out_buffer[512];
  static char err_buffer[512];
  std::setvbuf(stdout, out_buffer, _IOLBF, sizeof out_buffer);
  std::setvbuf(stderr, err_buffer, _IOLBF, sizeof err_buffer);
  platform_print_stderr("varnlode: main() entered\n");
  platform_print_stderr("varnlode: execution=%s identity=%s\n", "ENHANCED", VarnlodeV4::kCodeIdentity);
}

// Needs the switch to be present: the search for it has no end test and relies on main having
// found it with shell_has_argument.
int run_plugin_audit(const std::vector<std::string>& args) {
  std::vector<std::filesystem::path> manifests;
  std::size_t i = 1;
  while (args[i] != "--audit-mod-plugins") ++i;
  // Manifests are the arguments up to the next one starting with "--", so "--audit-mod-plugins a b
  // --x c" audits a and b.
  for (++i; i < args.size() && args[i].rfind("--", 0) != 0; ++i) manifests.emplace_back(args[i]);
  return VarnlodeV4::mods_report_plugin_audit(manifests);
}

// The --game value when it exists; else the program folder's lookup of it,
// or of "game.toml" when --game was not given.
std::filesystem::path locate_game(const LaunchOptions& options, const char* argv0) {
  if (options.game_path && shell_path_exists(*options.game_path)) return shell_absolute(*options.game_path);
  const std::filesystem::path located = shell_locate_file(options.game_path.value_or("game.toml"), argv0);
  if (!located.empty()) return located;
  // A --game value found nowhere is handed back as given, so load_game fails on it with a message
  // naming the path. An empty result therefore means only that no --game was given and no
  // game.toml was found, which start treats as running without a game.
  return options.game_path ? std::filesystem::path(*options.game_path) : std::filesystem::path();
}

// The configuration start-up decides with.
struct StartupConfig {
  std::optional<GameConfig> game;
  UserSettings settings;
  WritableState state;
};

// Exceptions from reading or applying the configuration stop here and become a printed line and
// false. The game is stored before it is applied, so after a failure config.game may already be
// set; start returns at once in that case.
bool load_game(const std::filesystem::path& path, StartupConfig& config) {
  try {
    config.game = config_load_game_toml(path);
    shell_apply_game_config(*config.game, shell_run_settings());
    return true;
  } catch (const std::exception& error) {
    platform_print_stderr("varnlode: failed to load --game %s: %s\n", path.c_str(), error.what());
    return false;
  }
}

// The settings' BIOS and disc count only where the command line named none.
void apply_settings_paths(const UserSettings& settings, LaunchOptions& options) {
  if (settings.bios_path.present && !options.bios_from_command_line) {
    options.bios_path = settings.bios_path.value.string();
    // Without this mark choose_bios would ignore the path, since it passes on explicit paths only
    // and leaves the placeholder out. The disc half of the rule is kept in choose_disc.
    options.bios_path_explicit = true;
  }
}

std::string title_text(const StartupConfig& config) {
  return config.game && !config.game->name.empty() ? config.game->name : kProductTitle;
}

std::filesystem::path choose_disc(const LaunchOptions& options, const StartupConfig& config, const char* argv0) {
  DiscChoiceRequest request;
  request.argv0 = argv0;
  request.disc_arg = options.disc_path;
  request.have_game = config.game.has_value();
  // The settings' disc is offered only when the command line named none, while the remembered disc
  // number is passed on in either case.
  if (!options.disc_path && config.settings.disc_path.present) request.settings_disc = config.settings.disc_path.value;
  if (config.settings.disc_selected.present) request.settings_disc_number = config.settings.disc_selected.value;
  request.title = title_text(config);
  if (config.game) {
    request.disc_list = config.game->disc_paths;
    request.serial = config.game->id;
    request.id_table = shell_disc_id_table(config.game->disc_paths, config.game->disc_serials);
  }
  return shell_choose_disc(request);
}

std::filesystem::path choose_bios(const LaunchOptions& options, const StartupConfig& config, const char* argv0) {
  BiosChoiceRequest request;
  request.argv0 = argv0;
  if (options.bios_path_explicit) request.explicit_path = options.bios_path;
  // Without a game OpenBIOS is allowed; with one, the game's own defaults decide.
  request.openbios_allowed = !config.game || config.game->settings_defaults.openbios;
  request.title = title_text(config);
  return shell_choose_bios(request);
}

// Layers the configuration from weakest to strongest, then picks disc and BIOS, brings up the host
// and runs the guest. The order of the calls carries the precedence, so moving one changes which
// source wins. Pointers to config.game are handed out along the way; config lives until this
// function returns, and the game is not replaced after loading.
int start(const std::vector<std::string>& args, const char* argv0) {
  shell_install_exit_signals();
  NetplaySessionSettings netplay;
  // Defaults first, then the environment, then the command line below, each writing over the same
  // struct so that a later source can replace an earlier one.
  shell_netplay_settings_defaults(&netplay);
  shell_netplay_settings_from_env(netplay);
  LaunchOptions options;
  shell_parse_command_line(args, options, netplay, shell_launch_flags());

  StartupConfig config;
  ShellRunSettings& run = shell_run_settings();
  const std::filesystem::path game_path = locate_game(options, argv0);
  if (game_path.empty()) shell_apply_no_game(run);
  if (!game_path.empty() && !load_game(game_path, config)) return 1;
  // Read after the game's configuration, because the user's settings are applied on top of it, and
  // the environment comes later still.
  config.settings = shell_load_settings_file(shell_program_file(argv0, "settings.toml"));
  shell_apply_user_settings(config.settings, config.game ? &*config.game : nullptr, run);
  apply_settings_paths(config.settings, options);
  shell_apply_legacy_clamps(run);
  shell_apply_environment(run);
  shell_settle_players(run);
  if (!shell_resolve_writable_state(shell_exe_dir(argv0), config.game ? &config.game->settings_defaults : nullptr,
                                    config.settings, options.memcard_dir, config.state))
    return 1;
  if (config.game) shell_arm_game_options(game_path, config.game->id, config.state.dir);
  shell_start_mod_runtime(shell_exe_dir(argv0), config.game ? &*config.game : nullptr);
  if (config.game && !shell_start_overlay_cache(args, *config.game)) return 1;

  // With no disc argument, no game and no disc in the settings, the chooser is not run and the
  // path stays empty, so the BIOS can start alone.
  const bool disc_wanted = options.disc_path || config.game || config.settings.disc_path.present;
  const std::filesystem::path disc = disc_wanted ? choose_disc(options, config, argv0) : std::filesystem::path();
  // An empty choice is fatal only with a game; otherwise start-up goes on without a disc.
  if (config.game && disc.empty()) {
    platform_print_stderr("varnlode: no disc image selected; exiting.\n");
    return 1;
  }

  if (!shell_start_mod_session(disc)) return 1;
  // Comes after the settings and the mod session, so the command line has the last word before
  // bring_up copies the renderer. The default -1 and values above 2 change nothing.
  if (options.renderer_override >= 0 && options.renderer_override <= 2) run.renderer = options.renderer_override;
  xlate_set_language(run.language);
  if (options.window_title) run.window_title = *options.window_title;

  const std::filesystem::path bios = choose_bios(options, config, argv0);
  if (bios.empty()) {
    platform_print_stderr("varnlode: no BIOS selected; exiting.\n");
    return 1;
  }
  if (!shell_load_bios(bios, argv0)) return 1;

  HostBringUp bring_up;
  bring_up.renderer = run.renderer;
  bring_up.netplay_requested = netplay.enabled;
  bring_up.disc = disc;
  bring_up.state = config.state;
  if (config.game) {
    // Uses the same id table as choose_disc, so the expected id is looked up for the disc that was
    // actually chosen, with the game's own id passed alongside.
    bring_up.expected_disc_id = shell_expected_disc_id(
        shell_disc_id_table(config.game->disc_paths, config.game->disc_serials), disc, config.game->id);
    bring_up.entry_pc = config.game->entry_pc;
    bring_up.have_game = true;
    bring_up.game_exe = config.game->exe_path;
    bring_up.load_address = config.game->load_address;
  }
  bring_up.window.argv0 = argv0;
  if (!shell_bring_up_host(bring_up)) return 1;
  // Admission is checked before the session starts, and both need the chosen disc or the host
  // already in place. A start result of 0 is success; other values go to the failure report.
  if (netplay.enabled) {
    if (!shell_netplay_admit(netplay, config.game ? &*config.game : nullptr, disc)) return 1;
    const int started = shell_netplay_start(netplay);
    if (started != 0) {
      shell_netplay_report_start_failure(started, netplay);
      return 1;
    }
  }
  diag_watchdog_start("psx-runtime");
  diag_audio_reset();
  diag_gcp_install();
  diag_traces_arm_from_environment();
  // Set before shell_run_guest, which does not return until the run is over and supplies the exit
  // code.
  gpu_set_frame_callback(shell_frame_callback);
  shell_apply_display_geometry();
  shell_load_host_keymap(argv0);
  const int exit_code = shell_run_guest(shell_bios_shortcuts(config.game ? &*config.game : nullptr, config.settings));
  shell_teardown();
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  shell_install_subsystem_hooks();
  const std::vector<std::string> args(argv, argv + argc);
  const char* argv0 = argc > 0 ? argv[0] : "";
  // Answered before anything else is printed or the settings are loaded, so the probe's output is
  // a single line.
  if (shell_has_argument(args, "--calvane-runtime-info")) {
    platform_print_stdout("PS1_CALVANE_BUILD:%s\n", VarnlodeV4::kBuildId);
    return 0;
  }
  print_build_lines();
  // Loaded before the display variables are exported and before the settings probe, which prints
  // these entries.
  shell_port_settings().load(shell_program_file(argv0, "calvane-port.ini"));
  shell_export_display_env();
  platform_print_stdout("PS1_NATIVE_SETTINGS:1\n");
  if (shell_has_argument(args, "--calvane-settings-info")) {
    print_settings_info();
    return 0;
  }
  announce_start();
  if (shell_has_argument(args, "--audit-mod-plugins")) return run_plugin_audit(args);
  return start(args, argv0);
}
