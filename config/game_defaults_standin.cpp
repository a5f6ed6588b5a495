// Stand-in until the game default settings reader joins the build: every
// setting keeps its built-in initial value. The ASCII lowering below also
// comes with that reader.
#include "config/game_toml_sections.h"

void config_read_game_settings(GameSettingsDefaults& settings, const toml::value&,
                               const std::filesystem::path&) {
  settings = GameSettingsDefaults{};
}

std::string config_ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}
