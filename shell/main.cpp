// Program entry: answers the launcher's probes, reads the configuration,
// chooses disc and BIOS and loads the BIOS. Every failure prints its line and
// ends with exit code 1.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "config/game_config.h"
#include "core/mem/mem.h"
#include "core/timing/scheduler.h"
#include "gpu/display.h"
#include "modpkg/modpkg.h"
#include "shell/bios_select.h"
#include "shell/build_info.h"
#include "shell/disc_select.h"
#include "shell/display_export.h"
#include "shell/frame_callback.h"
#include "shell/game_options_arm.h"
#include "shell/guest_run.h"
#include "shell/host_bringup.h"
#include "shell/launch_options.h"
#include "shell/netplay_start.h"
#include "shell/paths.h"
#include "shell/port_settings.h"
#include "shell/settings_file.h"

namespace {

constexpr const char kProductTitle[] = "Varnlode";

void print_build_lines() {
  std::printf("PS1_CALVANE_BUILD:%s\n", VarnlodeV4::kBuildId);
  std::printf("PS1_PGXP_HOOKS:1\n");
  std::fflush(stdout);
}

void print_settings_info() {
  for (const auto& [key, value] : shell_port_settings().entries) std::printf("%s=%s\n", key.c_str(), value.c_str());
  const char* fill = std::getenv("PS1_CALVANE_FILL_SCREEN");
  std::printf("effective_fill=%s\n", fill == nullptr ? "" : fill);
  std::fflush(stdout);
}

void announce_start() {
  static char out_buffer[512];
  static char err_buffer[512];
  std::setvbuf(stdout, out_buffer, _IOLBF, sizeof out_buffer);
  std::setvbuf(stderr, err_buffer, _IOLBF, sizeof err_buffer);
  std::fprintf(stderr, "varnlode: main() entered\n");
  std::fprintf(stderr, "varnlode: execution=%s identity=%s\n", "ENHANCED", VarnlodeV4::kCodeIdentity);
  std::fflush(stderr);
}

int run_plugin_audit(const std::vector<std::string>& args) {
  std::vector<std::filesystem::path> manifests;
  std::size_t i = 1;
  while (args[i] != "--audit-mod-plugins") ++i;
  for (++i; i < args.size() && args[i].rfind("--", 0) != 0; ++i) manifests.emplace_back(args[i]);
  return VarnlodeV4::mods_report_plugin_audit(manifests, stdout);
}

// The --game value when it exists; else the program folder's lookup of it,
// or of "game.toml" when --game was not given.
std::filesystem::path locate_game(const LaunchOptions& options, const char* argv0) {
  if (options.game_path && shell_path_exists(*options.game_path)) return shell_absolute(*options.game_path);
  const std::filesystem::path located = shell_locate_file(options.game_path.value_or("game.toml"), argv0);
  if (!located.empty()) return located;
  return options.game_path ? std::filesystem::path(*options.game_path) : std::filesystem::path();
}

// The configuration start-up decides with.
struct StartupConfig {
  std::optional<GameConfig> game;
  UserSettings settings;
  std::filesystem::path state_dir;
};

bool load_game(const std::filesystem::path& path, StartupConfig& config) {
  try {
    config.game = config_load_game_toml(path);
    return true;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "varnlode: failed to load --game %s: %s\n", path.c_str(), error.what());
    return false;
  }
}

// The settings' BIOS and disc count only where the command line named none.
void apply_settings_paths(const UserSettings& settings, LaunchOptions& options) {
  if (settings.bios_path.present && !options.bios_from_command_line) {
    options.bios_path = settings.bios_path.value.string();
    options.bios_path_explicit = true;
  }
}

bool prepare_state_dir(const LaunchOptions& options, const char* argv0, StartupConfig& config) {
  config.state_dir = shell_exe_dir(argv0);
  if (!options.memcard_dir) return true;
  const std::filesystem::path dir = shell_beside_program(argv0, *options.memcard_dir);
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    std::fprintf(stderr, "varnlode: cannot create --memcard-dir %s: %s\n", options.memcard_dir->c_str(),
                 error.message().c_str());
    return false;
  }
  config.state_dir = dir;
  return true;
}

std::string title_text(const StartupConfig& config) {
  return config.game && !config.game->name.empty() ? config.game->name : kProductTitle;
}

std::filesystem::path choose_disc(const LaunchOptions& options, const StartupConfig& config, const char* argv0) {
  DiscChoiceRequest request;
  request.argv0 = argv0;
  request.disc_arg = options.disc_path;
  request.have_game = config.game.has_value();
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
  request.openbios_allowed = !config.game || config.game->settings_defaults.openbios;
  request.title = title_text(config);
  return shell_choose_bios(request);
}

bool load_bios(const std::filesystem::path& bios, const char* argv0) {
  static int boot_count = 0;
  const char* rematch = boot_count++ > 0 ? " (rematch)" : "";
  std::printf("varnlode runtime: loading BIOS from %s%s\n", bios.c_str(), rematch);
  psx_sched_zero();
  if (!shell_accept_bios(bios, shell_exe_dir(argv0).string())) {
    std::fprintf(stderr, "varnlode: BIOS activate failed for %s%s\n", bios.c_str(), rematch);
    return false;
  }
  psx_mem_reset_and_load_bios(bios.c_str());
  return true;
}

// The game's choices, replaced by the player's settings where present.
BiosShortcuts bios_shortcuts(const StartupConfig& config) {
  BiosShortcuts shortcuts;
  if (config.game) {
    const GameSettingsDefaults& game = config.game->settings_defaults;
    shortcuts.kernel_calls_wanted = game.bios_hle;
    shortcuts.keep_intro = game.bios_hle_keep_intro;
    shortcuts.fast_boot = game.fast_boot;
    shortcuts.entry_pc = config.game->entry_pc;
  }
  if (config.settings.bios_hle.present) shortcuts.kernel_calls_wanted = config.settings.bios_hle.value;
  if (config.settings.fast_boot.present) shortcuts.fast_boot = config.settings.fast_boot.value;
  return shortcuts;
}

int start(const std::vector<std::string>& args, const char* argv0) {
  NetplaySessionSettings netplay;
  LaunchOptions options;
  shell_parse_command_line(args, options, netplay, shell_launch_flags());

  StartupConfig config;
  const std::filesystem::path game_path = locate_game(options, argv0);
  if (!game_path.empty() && !load_game(game_path, config)) return 1;
  config.settings = shell_load_settings_file(shell_program_file(argv0, "settings.toml"));
  apply_settings_paths(config.settings, options);
  if (!prepare_state_dir(options, argv0, config)) return 1;
  if (config.game) shell_arm_game_options(game_path, config.game->id, config.state_dir);

  const bool disc_wanted = options.disc_path || config.game || config.settings.disc_path.present;
  const std::filesystem::path disc = disc_wanted ? choose_disc(options, config, argv0) : std::filesystem::path();
  if (config.game && disc.empty()) {
    std::fprintf(stderr, "varnlode: no disc image selected; exiting.\n");
    return 1;
  }

  const std::filesystem::path bios = choose_bios(options, config, argv0);
  if (bios.empty()) {
    std::fprintf(stderr, "varnlode: no BIOS selected; exiting.\n");
    return 1;
  }
  if (!load_bios(bios, argv0)) return 1;

  if (!shell_launch_flags().headless || shell_launch_flags().hidden_opengl) {
    std::fprintf(stderr, "varnlode: the window, audio and OpenGL bring-up are not in this build yet; use --headless\n");
    return 1;
  }
  HeadlessBringUp bring_up;
  bring_up.renderer = options.renderer_override >= 0 ? options.renderer_override : config.settings.renderer.value;
  bring_up.disc = disc;
  bring_up.state_dir = config.state_dir;
  if (config.game) {
    bring_up.expected_disc_id = shell_expected_disc_id(
        shell_disc_id_table(config.game->disc_paths, config.game->disc_serials), disc, config.game->id);
    bring_up.entry_pc = config.game->entry_pc;
    bring_up.have_game = true;
    bring_up.game_exe = config.game->exe_path;
    bring_up.load_address = config.game->load_address;
  }
  if (!shell_bring_up_headless(bring_up)) return 1;
  if (netplay.enabled) {
    if (!shell_netplay_admit(netplay, config.game ? &*config.game : nullptr, disc)) return 1;
    const int started = shell_netplay_start(netplay);
    if (started != 0) {
      shell_netplay_report_start_failure(started, netplay);
      return 1;
    }
  }
  gpu_set_frame_callback(shell_frame_callback);
  return shell_run_guest(bios_shortcuts(config));
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  const char* argv0 = argc > 0 ? argv[0] : "";
  if (shell_has_argument(args, "--calvane-runtime-info")) {
    std::printf("PS1_CALVANE_BUILD:%s\n", VarnlodeV4::kBuildId);
    std::fflush(stdout);
    return 0;
  }
  print_build_lines();
  shell_port_settings().load(shell_program_file(argv0, "calvane-port.ini"));
  shell_export_display_env();
  std::printf("PS1_NATIVE_SETTINGS:1\n");
  std::fflush(stdout);
  if (shell_has_argument(args, "--calvane-settings-info")) {
    print_settings_info();
    return 0;
  }
  announce_start();
  if (shell_has_argument(args, "--audit-mod-plugins")) return run_plugin_audit(args);
  return start(args, argv0);
}
