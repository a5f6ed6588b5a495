// What a slot asks of the texture-pack session: the block naming the HD
// replacements resident now, written beside the slot, and its restore. Until
// a pack session fills the table there is no block and nothing to restore
// (hdtex.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

struct SavestateHdtexHooks {
  // 1 with a block of *size bytes for the caller to free(), 0 when none.
  int (*hdtex_save_state_block)(uint8_t** block, size_t* size);
  // 1 when the block was taken, 0 when it names another pack or VRAM.
  int (*hdtex_load_state_block)(const uint8_t* block, size_t size);
};

extern SavestateHdtexHooks savestate_hdtex_hooks;
