// What a state must share with the running build to load: the generated
// code it was taken with, and the machine profile (expansion-memory layout,
// RAM size and execution profile).
#include "core/core.h"
#include "recompiled/recompiled.h"
#include "savestate/state_format.h"

namespace {

// Mixed in when main RAM is 8 MiB.
constexpr uint32_t kRamModeWord = 0x8A3D17C5;
// The execution profile of this build, bound to its generated code.
constexpr uint32_t kProfileWord = 0x3C6EF372;

}  // namespace

uint32_t savestate_codegen_hash() { return rec_modules_identity(); }

uint32_t savestate_profile_word(bool opposite_ram) {
  const bool ram_8mb = (psx_mem_ram_is_8mb() != 0) != opposite_ram;
  return psx_mem_expansion_layout_fingerprint() ^ (ram_8mb ? kRamModeWord : 0) ^ kProfileWord ^
         (rec_modules_identity() * 0x9E3779B1u);
}
