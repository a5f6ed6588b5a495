// What the GTE asks of native overlay code: whether a shadow comparison run
// is in progress, during which NCLIP leaves its result uncorrected. The
// overlay layer fills the table when it loads; until then no shadow run
// exists (overlay_hooks.cpp).
#pragma once

#include <cstdint>

struct GteOverlayHooks {
  // 1 while a native/interpreter shadow comparison run is in progress.
  int32_t (*overlay_in_shadow)();
};

extern GteOverlayHooks gte_overlay_hooks;
