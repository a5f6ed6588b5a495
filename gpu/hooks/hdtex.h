// What the GPU tells HD texture replacement, which sits above it: every
// change of video memory and every texture use. Texture packs fill the
// table when they load; until then nothing is replaced, dumped or watched.
#pragma once

#include <cstdint>

// The texel rectangle a textured primitive samples.
struct HdtexUvBox {
  int u_min, v_min, u_max, v_max;
};

struct HdtexHooks {
  // ---- Video-memory notifications ----
  void (*hdtex_attach_vram)(uint16_t* vram);
  int (*hdtex_wants_vram_notify)();
  int (*hdtex_dumping_enabled)();
  void (*hdtex_note_vram_write)(int x, int y, int w, int h);
  void (*hdtex_note_upload_begin)(int x, int y, int w, int h);
  void (*hdtex_note_vram_upload)(int x, int y, int w, int h, const uint16_t* pixels);
  void (*hdtex_note_vram_copy)(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
  void (*hdtex_finish_vram_copy)();

  // ---- Texture use ----
  void (*hdtex_note_texture_use)(uint32_t texpage, int clut_x, int clut_y, HdtexUvBox box, uint32_t texture_window,
                                 int semi_enabled);
};
extern HdtexHooks hdtex_hooks;
