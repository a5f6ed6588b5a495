// Private to the built-in appliers and the plugin registry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modpkg/modpkg.h"

namespace VarnlodeV4 {

// The appliers' reading of an integer option text: leading blanks skipped,
// one sign, decimal digits held to the signed 32-bit range; anything left
// over, zero or a negative number gives the fallback.
int mods_applier_integer(const char* text, int fallback);

// Whether the six built-in plugins registered. The registry refers to it so
// that the appliers' static initialisers are always linked in.
bool mods_builtin_plugins_registered();

// The services of other subsystems that the appliers call: the mod runtime's
// option look-ups and the policy setters of the shell and the machine.
struct ModApplierHost {
  int (*feature_option)(const char* package_id, const char* feature_id, const char* option_id, char* buffer,
                        size_t size);
  int (*current_feature_option)(const char* option_id, char* buffer, size_t size);
  int (*current_texture_pack)(const char* resource_id, char* buffer, size_t size);
  int (*apply_hd_textures)(const char* resource_id, int replacements, int dump);
  int (*select_load_accel)(uint32_t multiplier, uint32_t release_frames);
  int (*select_disc_speed)(uint32_t divisor, uint32_t instant_budget);
  int (*select_bezel)(const char* path);
  int32_t (*set_8mb_ram)(int32_t flag);
  void (*pgxp_request)(int enabled, int cpu_mode, int culling);
};

// Puts host in place of the services the appliers call (at first the real
// ones) and gives back those it replaced, for a test to restore.
ModApplierHost mods_swap_applier_host(const ModApplierHost& host);

}  // namespace VarnlodeV4
