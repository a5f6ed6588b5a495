// Persistent game options: places in guest memory that hold the game's own
// options, saved to a small text file at exit and loaded at the next start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// One [[option]] table of game_options.toml.
struct GameOptionSpec {
  std::string name;
  uint32_t addr = 0;
  int32_t size = 1;            // bytes: 1 or 2
  uint32_t init_store_pc = 0;  // checked, not used
  uint8_t has_range = 0;       // the table gave a max
  int64_t min = 0;
  int64_t max = 0;
};

// The declarations of game_options.toml; empty when the path is empty, the
// file is missing or it declares nothing. Throws on a malformed file.
std::vector<GameOptionSpec> config_load_game_options_toml(const std::filesystem::path& path);

// The options file for a game: its name (or "game" when empty) reduced to one
// plain file-name component, with ".options", inside state_dir.
std::filesystem::path config_game_options_path(const std::filesystem::path& state_dir, std::string_view game_name);

// Arms the store with up to 32 fields and loads the saved values from the
// options file. mins and maxs may be null (no limit); a count of 0 or less,
// or a null path, leaves the store disarmed.
void config_game_options_load(const char* path, const uint32_t* addrs, const int32_t* widths, const char* const* names,
                              const int32_t* mins, const int32_t* maxs, int32_t count);

// The value loaded for the field at address (any of its segment views), or
// fallback when nothing was loaded for it.
int32_t config_game_options_override(uint32_t address, int32_t fallback);

// Writes every field's current guest-memory value to the options file; run
// at exit.
void config_game_options_save();

// The store's state as JSON for the debug command; returns the length of the
// whole text, of which at most size - 1 bytes and a NUL land in buffer.
size_t config_game_options_json(char* buffer, size_t size);
