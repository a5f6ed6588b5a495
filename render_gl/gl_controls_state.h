// The rendering options the controls set and the draw paths read.
#pragma once

#include <cstdint>

struct GlControls {
  uint32_t post_aa;
  int32_t wide_fast = 1;
  int32_t pgxp_depth;
  int32_t pgxp_color_perspective;
  int32_t pgxp_seam;
  int32_t pgxp_active;
  float pgxp_depth_threshold = 4096.0f;
  int32_t texture_window_batching;
  int32_t texture_lod;
  int32_t anisotropy = 1;
  int32_t accurate_blending = 1;
  int32_t dithering = 1;
  int32_t ws_ablate;
  // Primitives mark bloom sources in stencil bit 1 (an effect reads them).
  bool bloom_tagging;
};

extern GlControls gl_controls;

// Pushes the anisotropy, accurate-blending and dithering settings into the
// polygon programs.
void gl_push_control_uniforms();
// Turns bloom-source marking on or off; the precision data the GPU hands
// over follows it. Returns the combined precision-data flag.
int32_t gl_set_bloom_tagging(bool on);
