// Stand-in until the game default settings reader joins the build: every
// setting keeps its built-in initial value.
#include "config/game_toml_sections.h"

void config_read_game_settings(GameSettingsDefaults& settings, const toml::value&,
                               const std::filesystem::path&) {
  settings = GameSettingsDefaults{};
}
