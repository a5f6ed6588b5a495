// Where the memory cards, game options and save states live: the game's
// [runtime] memcard_dir, the player's [memcard] dir, then --memcard-dir, else
// the program folder; with the player's own card files and their switches.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

struct GameSettingsDefaults;
struct UserSettings;

struct WritableState {
  std::filesystem::path dir;
  std::filesystem::path card1;  // empty: the folder's own card file
  std::filesystem::path card2;
  bool enable1 = true;
  bool enable2 = true;
};

// Relative paths are taken against the program folder. A --memcard-dir is
// created with its parents and drops the player's card files; false after
// printing why it cannot be created.
bool shell_resolve_writable_state(const std::filesystem::path& program_dir, const GameSettingsDefaults* game,
                                  const UserSettings& settings, const std::optional<std::string>& memcard_dir_arg,
                                  WritableState& out);
