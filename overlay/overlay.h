// Overlay native compilation: what other subsystems may use. What the core
// asks of it is core/hooks/overlay.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GameConfig;

// ---- Start-up ----

// Opens the overlay cache for the game on start-up's own thread; throws when
// the cache cannot be used.
void overlay_startup(const std::vector<std::string>& args, const GameConfig& game, uint32_t site_fingerprint);

// ---- Memory tracking ----

// Called first by the context write functions while native code runs; null otherwise.
extern void (*overlay_pre_store_hook)(uint32_t address, uint32_t value);
// One bit per 4 KB page of the first 8 MB that holds any overlay-capture bit.
extern uint32_t overlay_capture_summary[64];

// ---- Data shards ----

extern int32_t overlay_datashard_recording;
