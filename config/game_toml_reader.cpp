// The frame of the game.toml read: locate, parse, then each section in turn.
#include <fmt/format.h>

#include <fstream>
#include <stdexcept>
#include <system_error>

#include "config/config_parse.h"
#include "config/game_toml_sections.h"
#include "text/toml_parse.h"

namespace {

// Loads one game description: makes the path absolute, finds the project root, parses the file and
// passes the same configuration through each section reader. Syntax errors are rethrown with the
// file's path, while other exceptions pass through unchanged. A failure in any section abandons
// the whole load.
toml::value parse_game_toml(const std::filesystem::path& path) {
  try {
    return toml_parse_file(path);
  } catch (const toml::syntax_error& error) {
    throw std::runtime_error(
        fmt::format("TOML syntax error in {}: {}", path.string(), error.what()));
  }
}

}  // namespace

GameConfig config_load_game_toml(const std::filesystem::path& path) {
  GameConfig config;
  config.game_toml_path = path.is_absolute() ? path : std::filesystem::absolute(path);
  const std::string path_text = config.game_toml_path.string();
  if (!config_entry_exists(config.game_toml_path)) {
    throw std::runtime_error(fmt::format("game config not found: {}", path_text));
  }
  config.project_root = config_find_project_root(config.game_toml_path);

  const toml::value root = parse_game_toml(config.game_toml_path);

  const toml::value* game = config_toml_find(root, "game");
  // The older table name is tried only when [game] is absent.
  if (!game) game = config_toml_find(root, "program");
  if (!game) {
    throw std::runtime_error(fmt::format("{}: missing [game] (or [program]) block", path_text));
  }

  // The reading holds a reference to root, so root must outlive it. Its exe_value is empty until
  // the next call fills it.
  GameTomlReading reading{root, path_text, {}};
  game_toml_read_game(*game, reading, config);
  game_toml_read_netplay(reading, config);
  // Needs exe_value from the [game] reader, and must precede the load_accel reader, which assumes
  // that [recompiler] exists.
  game_toml_read_recompiler(reading, config);
  game_toml_read_offer_vulkan(reading, config);
  game_toml_read_load_accel(reading, config);
  game_toml_read_widescreen(reading, config);
  config_read_game_settings(config.settings_defaults, root, config.project_root);
  config.draw_distance_clamps = game_toml_read_draw_distance(reading);
  return config;
}

void game_toml_read_offer_vulkan(const GameTomlReading& reading, GameConfig& config) {
  const toml::value* video = config_toml_find(reading.root, "video");
  if (!video) return;
  config.offer_vulkan = config_toml_bool_or(*video, "offer_vulkan", false);
}
