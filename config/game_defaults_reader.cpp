// The game's default settings: the reading order of the sections and the
// [localization] section.
#include <toml.hpp>

#include "config/game_defaults_keys.h"
#include "config/game_defaults_reader.h"

void config_read_localization_defaults(GameSettingsDefaults& s, const toml::value& section) {
  if (const toml::value* value = config_toml_find(section, "language")) s.language = value->as_string().str;
  // Read second, so "default" wins over "language" when a section has both.
  if (const toml::value* value = config_toml_find(section, "default")) s.language = value->as_string().str;
  const toml::value* languages = config_toml_find(section, "languages");
  if (!languages) return;
  for (const toml::value& entry : languages->as_array()) {
    const toml::value* code = config_toml_find(entry, "code");
    // An entry without a code is skipped before its label is looked at, so a mistyped label there
    // raises no error.
    if (!code) continue;
    LanguageOption option;
    option.code = code->as_string().str;
    const toml::value* label = config_toml_find(entry, "label");
    // A missing label falls back to the code: an entry with only code "fr" is shown as "fr".
    option.label = label ? label->as_string().str : option.code;
    if (option.code.empty()) continue;
    s.languages.push_back(std::move(option));
  }
}

void config_read_game_settings(GameSettingsDefaults& settings, const toml::value& root,
                               const std::filesystem::path& project_root) {
  // Starting from a fresh record keeps values of an earlier load from surviving, and stops
  // appended lists such as languages from growing with each call.
  settings = GameSettingsDefaults{};
  try {
    if (const toml::value* section = config_find_section(root, "localization"))
      config_read_localization_defaults(settings, *section);
    if (const toml::value* section = config_find_section(root, "runtime"))
      config_read_runtime_defaults(settings, *section, project_root);
    if (const toml::value* section = config_find_section(root, "tamborel_timing"))
      config_read_tamborel_timing_defaults(settings, *section);
    if (const toml::value* section = config_find_section(root, "timing"))
      config_read_timing_defaults(settings, *section);
    if (const toml::value* section = config_find_section(root, "video"))
      config_read_video_defaults(settings, *section, project_root);
    if (const toml::value* section = config_find_section(root, "audio")) config_read_audio_defaults(settings, *section);
    if (const toml::value* section = config_find_section(root, "controller"))
      config_read_controller_defaults(settings, *section);
  } catch (...) {
    // Sections read before the failing one have already written their values; a bad [audio] entry,
    // for instance, would leave those of [video] behind. The bare throw then passes on the same
    // exception with its type intact.
    settings = GameSettingsDefaults{};
    throw;
  }
}
