// The internal-resolution override that the mod layer may set.
#include "modpkg/modpkg.h"

namespace VarnlodeV4 {

namespace {
uint32_t g_resolution_override = 0;  // 0: none, else output lines 120..8192
}

int mods_set_resolution_override(uint32_t lines) {
  if (lines != 0 && (lines < 120 || lines > 8192)) return 0;
  g_resolution_override = lines;
  return 1;
}

uint32_t mods_resolution_override() { return g_resolution_override; }

void mods_clear_resolution_override() { g_resolution_override = 0; }

}  // namespace VarnlodeV4
