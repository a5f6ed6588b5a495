// The overlay start-up: the capture file, the services table, the shard
// cache index and the switches of native execution, before the guest runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct GameConfig;

// The cache start-up: indexes the cache, applies the environment switches
// and activates the switch.
void overlay_cache_start(const std::string& root, const std::string& game_id, uint32_t config_hash);
// Scan again, when started and loading is not frozen.
void overlay_cache_rescan();
void overlay_after_state_load();
void overlay_decisions_reset();
int32_t overlay_cache_started();

// What the start-up knows when it chooses the overlay compiler.
struct OverlayAutocompileChoice {
  const std::vector<std::string>& args;  // the program's arguments: --game as typed
  const GameConfig& game;
  std::filesystem::path program_dir;  // holds the toolchain folder
  std::string cache_root, capture_path;
};
// Chooses the backend tier and the command, and sets up the compile pipeline
// with the shard cache's intake; true when autocompile is configured.
bool overlay_autocompile_configure(const OverlayAutocompileChoice& choice);
