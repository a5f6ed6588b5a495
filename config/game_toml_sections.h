// The section readers behind config_load_game_toml, in file-reading order,
// and the small TOML access helpers they share.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/game_config.h"
#include "text/text.h"

// What every section reader needs besides the record it fills.
struct GameTomlReading {
  const toml::value& root;
  std::string path;       // game_toml_path as text, the prefix of most messages
  std::string exe_value;  // "exe" (or "rom") of [game] as written
};

// ---- TOML access (toml11's own errors pass through) ----

// The key's value, or null when absent; a table argument that is not a
// table is toml11's type error.
const toml::value* config_toml_find(const toml::value& table, const std::string& key);
// A required key of a TOML string holding hexadecimal digits.
uint32_t config_toml_hex(const toml::value& table, const std::string& key, std::string_view field);
// An array of hexadecimal strings appended to out in file order.
void config_toml_append_hex_list(const toml::value& array, std::string_view field,
                                 std::vector<uint32_t>& out);
// A boolean key, or fallback when absent.
bool config_toml_bool_or(const toml::value& table, const std::string& key, bool fallback);
std::string config_ascii_lower(std::string text);
// Throws std::runtime_error "<path>: <what>".
[[noreturn]] void config_fail_in_file(const std::string& path, std::string_view what);

// ---- sections ----

void game_toml_read_game(const toml::value& game, GameTomlReading& reading, GameConfig& config);
void game_toml_read_netplay(const GameTomlReading& reading, GameConfig& config);
void game_toml_read_recompiler(const GameTomlReading& reading, GameConfig& config);
void game_toml_read_offer_vulkan(const GameTomlReading& reading, GameConfig& config);
void game_toml_read_load_accel(const GameTomlReading& reading, GameConfig& config);
void game_toml_read_widescreen(const GameTomlReading& reading, GameConfig& config);
void game_toml_read_cull(const toml::value& cull, const GameTomlReading& reading,
                         GameConfig& config);
void game_toml_read_aspect_cone(const toml::value& cull, const GameTomlReading& reading,
                                GameConfig& config);
void game_toml_read_bg2d_backdrop_dome(const toml::value& widescreen, GameConfig& config);
std::vector<DrawDistanceClampConfig> game_toml_read_draw_distance(const GameTomlReading& reading);

// The game's default player settings (the [runtime], [video], ... keys).
void config_read_game_settings(GameSettingsDefaults& settings, const toml::value& root,
                               const std::filesystem::path& project_root);

// Appends the hex strings of cull[key] under the field "widescreen.cull.<key>".
void config_read_cull_site_list(const toml::value& cull, const std::string& key,
                                std::vector<uint32_t>& list);
// The three hex strings of cone[key], under "widescreen.cull.aspect_cone.<key>".
void config_read_aspect_cone_triple(const toml::value& cone, const std::string& path, const std::string& key,
                                    std::array<uint32_t, 3>& out);
// A per-site register number, or the table's when the site gives none.
uint32_t config_read_aspect_cone_site_reg(const toml::value& site, const std::string& path, const std::string& key,
                                          uint32_t table_value);
// A bg2d hex key, 0 when absent.
uint32_t config_read_bg2d_hex(const toml::value& bg2d, const std::string& key);
// A bg2d count in 1..4294967295, fallback when absent.
uint32_t config_read_bg2d_positive(const toml::value& bg2d, const std::string& key, uint32_t fallback);
// True when the ALU instruction word reads register reg (1..31).
bool config_alu_reads_reg(uint32_t word, int64_t reg);
