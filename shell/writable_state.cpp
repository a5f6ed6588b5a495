/*
 * Settles the writable folder and card files by applying sources from weakest to strongest, each
 * overwriting the one before. The command-line folder comes last and is the only one created here;
 * the program folder fills in when no source gave one.
 */
#include "shell/writable_state.h"

#include <system_error>

#include "config/game_defaults.h"
#include "config/user_settings.h"
#include "platform/print.h"

namespace {

// An empty path stays empty instead of becoming the program folder, so it still reads as unset.
std::filesystem::path against(const std::filesystem::path& program_dir, const std::filesystem::path& path) {
  if (path.empty()) return {};
  return (path.is_absolute() ? path : program_dir / path).lexically_normal();
}

}  // namespace

bool shell_resolve_writable_state(const std::filesystem::path& program_dir, const GameSettingsDefaults* game,
                                  const UserSettings& settings, const std::optional<std::string>& memcard_dir_arg,
                                  WritableState& out) {
  // Starts from the defaults, so nothing from an earlier call survives.
  out = WritableState{};
  if (game != nullptr && game->has_memcard_dir) out.dir = against(program_dir, game->memcard_dir);
  if (settings.memcard_dir.present) out.dir = against(program_dir, settings.memcard_dir.value);
  if (settings.memcard_card1.present) out.card1 = against(program_dir, settings.memcard_card1.value);
  if (settings.memcard_card2.present) out.card2 = against(program_dir, settings.memcard_card2.value);
  if (settings.memcard_enable1.present) out.enable1 = settings.memcard_enable1.value;
  if (settings.memcard_enable2.present) out.enable2 = settings.memcard_enable2.value;
  if (memcard_dir_arg) {
    out.dir = against(program_dir, *memcard_dir_arg);
    // Card files named in the settings would lie outside the requested folder, so they are
    // dropped.
    out.card1.clear();
    out.card2.clear();
    std::error_code error;
    std::filesystem::create_directories(out.dir, error);
    if (error) {
      platform_print_stderr("varnlode: cannot create --memcard-dir %s: %s\n", out.dir.c_str(), error.message().c_str());
      return false;
    }
    platform_print_stdout("varnlode: CLI writable-state directory = %s\n", out.dir.c_str());
  }
  if (out.dir.empty()) out.dir = program_dir;
  return true;
}
