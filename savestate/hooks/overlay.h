// What save states and diagnostics ask of native overlays: loading frozen
// while a self-check window is open, so the code the game runs cannot change
// between passes, the loaded count and decisions forgotten after a restore,
// and the native function running now, which the event ring and the guest
// cycle profiler stamp. Until overlays fill the table nothing is loaded,
// frozen or running (overlay.cpp).
#pragma once

#include <cstdint>

struct SavestateOverlayHooks {
  void (*overlay_set_load_freeze)(int32_t frozen);
  int32_t (*overlay_load_freeze)();
  int32_t (*overlay_registered_count)();
  void (*overlay_decisions_reset)();
  // The native overlay function running now, 0 when none (the event ring's mode).
  uint32_t (*overlay_native_in_progress)();
};

extern SavestateOverlayHooks savestate_overlay_hooks;
