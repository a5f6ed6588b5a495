// The game module's identity against the game description's executable: a
// module translated from one program must not run another program that loads
// at the same address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "recompiled/recompiled.h"

// Empty when `module` may run on this text: it has no entries, or it was
// translated from these bytes at this load address. Else the one line that
// names both.
std::string shell_game_module_mismatch(const GameModuleTables& module, uint32_t load_address, const uint8_t* text,
                                       size_t bytes, const std::string& image);
