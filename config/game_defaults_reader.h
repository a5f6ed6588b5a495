// Reading the game's default settings out of a parsed game.toml. Used inside
// the configuration subsystem only: the game.toml reader calls
// config_read_game_settings, the settings.toml reader shares the value rules.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "config/game_defaults.h"
#include "text/text.h"

// Fills settings from the root table of game.toml; every refusal throws
// std::runtime_error with its message (toml11's own errors pass through), and
// the record is reset to its initial values before the error leaves.
void config_read_game_settings(GameSettingsDefaults& settings, const toml::value& root,
                               const std::filesystem::path& project_root);

// Reads one route table and appends it to settings.warm_cd_routes; name opens
// every message.
void config_read_warm_cd_routes(GameSettingsDefaults& settings, const toml::value& route, const std::string& name);

// A float as it is, an integer as the nearest double; toml11's as_floating()
// error otherwise. The key must exist.
double config_read_float_field(const toml::value& table, const std::string& key);

// The key's integer, which must lie in 0..60.
int32_t config_read_tamborel_timing(const toml::value& table, const std::string& key);

// The key's integer in one clock-scale gate predicate, 0..0xFFFFFFFF.
uint32_t config_read_cycle_scale_gate(const toml::value& table, const std::string& key);

// One section each, called by config_read_game_settings in file order.
void config_read_localization_defaults(GameSettingsDefaults& settings, const toml::value& section);
void config_read_runtime_defaults(GameSettingsDefaults& settings, const toml::value& section,
                                  const std::filesystem::path& project_root);
void config_read_tamborel_timing_defaults(GameSettingsDefaults& settings, const toml::value& section);
void config_read_timing_defaults(GameSettingsDefaults& settings, const toml::value& section);
void config_read_video_defaults(GameSettingsDefaults& settings, const toml::value& section,
                                const std::filesystem::path& project_root);
void config_read_audio_defaults(GameSettingsDefaults& settings, const toml::value& section);
void config_read_controller_defaults(GameSettingsDefaults& settings, const toml::value& section);
