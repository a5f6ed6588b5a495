// Private to the built-in appliers and the plugin registry.
#pragma once

#include "modpkg/modpkg.h"

namespace VarnlodeV4 {

// The appliers' reading of an integer option text: leading blanks skipped,
// one sign, decimal digits held to the signed 32-bit range; anything left
// over, zero or a negative number gives the fallback.
int mods_applier_integer(const char* text, int fallback);

// Whether the six built-in plugins registered. The registry refers to it so
// that the appliers' static initialisers are always linked in.
bool mods_builtin_plugins_registered();

}  // namespace VarnlodeV4
