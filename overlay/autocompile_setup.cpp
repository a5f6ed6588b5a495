// The start-up's choice of the overlay compiler: the toolchain beside the
// program, the backend tier, the command (configured, default or from the
// environment) and the pipeline set-up with the shard cache's intake.
#include <filesystem>
#include <string>
#include <vector>

#include "config/game_config.h"
#include "overlay/autocompile.h"
#include "overlay/cache_start.h"
#include "overlay/candidates.h"
#include "overlay/shard_loader.h"
#include "platform/platform.h"
#include "platform/print.h"
#include "recompiled/module_tables.h"

namespace {

// Treats a variable set to nothing like one that is not set.
const char* env_nonempty(const char* name) {
  const char* text = platform_env_text(name);
  return text != nullptr && *text != '\0' ? text : nullptr;
}

// The --game value as typed, or empty.
std::string game_toml_argument(const std::vector<std::string>& args) {
  // The first --game wins, and one standing last without a value is ignored because the bound
  // needs a following word.
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--game") return args[i + 1];
  return {};
}

// The autocompile run's words: a configured or overridden command is split,
// the default one is an argument vector already.
struct ChosenCommand {
  // At most one of the two is filled: text still has to be split, while argv is passed on as it
  // is.
  std::string text;
  std::vector<std::string> argv;
  bool empty() const { return text.empty() && argv.empty(); }
};

}  // namespace

// Returns true only when the pipeline start reports 1. The order of the steps sets the precedence:
// the tier picks a command, the environment may replace it, and the off switch beats both.
bool overlay_autocompile_configure(const OverlayAutocompileChoice& choice) {
  const GameConfig& game = choice.game;
  const GameSettingsDefaults& settings = game.settings_defaults;
  // Cleared before anything else, so the early returns below leave the flag at 0.
  overlay_autocompile_set_enabled(0);

  OverlayToolchain toolchain;
  toolchain.folder = (choice.program_dir / "overlay_toolchain").string();
  toolchain.program_dir = choice.program_dir.string();
  toolchain.captures = choice.capture_path;
  toolchain.game_toml = game_toml_argument(choice.args);
  toolchain.compiler_path = platform_toolchain_compiler(toolchain.folder);
  toolchain.cps = rec_cps_mode != 0;
  std::error_code ec;
  // The compile driver stands where a script interpreter would.
  const bool driver_present = std::filesystem::exists(toolchain.folder + "/overlay_compile", ec);
  // A gcc is of use only if something can run it, so this needs a driver or a configured command
  // as well as a compiler. With gcc on PATH but neither of the first two, it is false and an
  // automatic choice falls to tcc.
  const bool gcc_available = (driver_present || settings.has_overlay_autocompile_cmd) &&
                             (overlay_find_gcc_on_path() || !toolchain.compiler_path.empty());
  // This call also stores the effective backend, so it has to run even when autocompile turns out
  // to be off.
  const int32_t backend = overlay_backend_resolve(
      settings.overlay_backend.empty() ? nullptr : settings.overlay_backend.c_str(), gcc_available ? 1 : 0);

  ChosenCommand command;
  // The tcc tier looks only at its own configured command; overlay_autocompile_cmd is not
  // consulted here. With neither that command nor the driver, the command stays empty and the
  // function returns false further down.
  if (backend == 3) {
    if (settings.has_overlay_autocompile_cmd_tcc) {
      command.text = settings.overlay_autocompile_cmd_tcc;
    } else if (driver_present) {
      command.argv = overlay_autocompile_build_command(toolchain, "tcc");
      platform_print_stdout("varnlode: tcc tier using bundled toolchain (%s)\n", toolchain.folder.c_str());
    } else {
      platform_print_stdout("varnlode: tcc tier active but no bundled toolchain at %s (overlay gaps -> interpreter)\n",
                            toolchain.folder.c_str());
    }
  } else if (settings.has_overlay_autocompile_cmd) {
    command.text = settings.overlay_autocompile_cmd;
  } else if (driver_present) {
    command.argv = overlay_autocompile_build_command(toolchain, "gcc");
    platform_print_stdout("varnlode: gcc tier using bundled toolchain (%s) with %s\n", toolchain.folder.c_str(),
                          toolchain.compiler_path.empty() ? "gcc from PATH" : toolchain.compiler_path.c_str());
  }
  if (const char* text = env_nonempty("PSX_OVERLAY_AUTOCOMPILE_CMD")) {
    // The whole value is replaced, so no default argument vector remains beside the override. The
    // resolved backend stays as it was, and the closing message still names that tier.
    command = ChosenCommand{text, {}};
    platform_print_stdout("varnlode: overlay autocompile command overridden by environment\n");
  }
  if (platform_env_switch_parse(EnvSwitchStyle::default_off, platform_env_text("PSX_OVERLAY_AUTOCOMPILE_OFF"))) {
    platform_print_stdout("varnlode: overlay autocompile disabled by environment\n");
    return false;
  }
  if (command.empty()) {
    return false;
  }
  OverlayAutocompileSetup setup;
  // Both forms are handed over. The default command travels as a vector so that a blank in a
  // folder name does not split an argument.
  setup.command = command.text;
  setup.argv = command.argv;
  setup.working_dir = game.project_root.string();
  if (const char* cwd = env_nonempty("PSX_OVERLAY_AUTOCOMPILE_CWD")) setup.working_dir = cwd;
  setup.cache_dir = choice.cache_root;
  setup.captures = choice.capture_path;
  // The pipeline's own clock serves the backoff.
  setup.ops = {overlay_publication_load, overlay_publication_register, overlay_publication_discard,
               overlay_cache_rescan,     overlay_registered_count,     nullptr};
  // Any answer other than 1 counts as not configured.
  const bool configured = overlay_autocompile_start(setup) == 1;
  platform_print_stdout("varnlode: overlay autocompile enabled (%s); cache=%s; captures=%s\n",
                        overlay_backend_name(backend), choice.cache_root.c_str(), choice.capture_path.c_str());
  return configured;
}
