// Mods' texture banks: until the mod runtime serves a bank's texels every
// bank is refused, so textured primitives always sample video memory.
#include "render_gl/render_gl.h"

int32_t select_texture_bank(uint32_t bank) {
  gl_sync_render_thread("select_texture_bank");
  return (bank & 0xFFFF) == 0 ? 1 : 0;
}

int32_t select_texture_bank_live_clut(int32_t bank) {
  gl_sync_render_thread("select_texture_bank_live_clut");
  return select_texture_bank(uint32_t(bank));
}
