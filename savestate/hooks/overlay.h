// What save states ask of native overlays: loading frozen while a
// self-check window is open, so the code the game runs cannot change between
// passes, and the loaded count and decisions forgotten after a restore. Until
// overlays fill the table nothing is loaded or frozen (overlay.cpp).
#pragma once

#include <cstdint>

struct SavestateOverlayHooks {
  void (*overlay_set_load_freeze)(int32_t frozen);
  int32_t (*overlay_load_freeze)();
  int32_t (*overlay_registered_count)();
  void (*overlay_decisions_reset)();
};

extern SavestateOverlayHooks savestate_overlay_hooks;
