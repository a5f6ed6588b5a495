// Pad-mode words shared by settings.toml and game.toml.
#include <stdexcept>

#include "config/game_defaults_keys.h"
#include "config/user_settings.h"

int32_t config_parse_pad_mode(const std::string& text, int32_t fallback) {
  const std::string word = config_ascii_lower(text);
  if (word == "digital") return 2;
  if (word == "analog" || word == "hybrid") return 1;
  return fallback;
}

int32_t config_parse_pad_mode_strict(const std::string& text, int32_t fallback) {
  // Hybrid switching belongs to the game's own mod policy, not to game.toml.
  if (config_ascii_lower(text) == "hybrid")
    throw std::runtime_error(
        "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a game.toml "
        "value. Use \"analog\" or \"digital\" here.");
  return config_parse_pad_mode(text, fallback);
}

const char* config_pad_mode_name(int32_t mode) { return mode == 2 ? "digital" : "analog"; }
