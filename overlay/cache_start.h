// The overlay start-up: the capture file, the services table, the shard
// cache index and the switches of native execution, before the guest runs.
#pragma once

#include <cstdint>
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

// Sets up the external compiler's launch; false while no compile pipeline
// exists in this build (autocompile stays off).
bool overlay_autocompile_start(const std::vector<std::string>& args, const GameConfig& game,
                               const std::string& cache_root, const std::string& capture_path);
