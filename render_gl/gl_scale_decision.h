// How large the mirror of video memory can be: the internal scale under the
// GPU's texture limit and the memory budget, and whether only the displayed
// area is drawn at the scale (high-resolution windows).
#pragma once

#include <cstdint>

enum GlClampReason : int32_t { kClampTextureLimit = 1, kClampMemoryBudget = 2, kClampCeiling = 4 };

struct GlScaleDecision {
  int32_t surface_scale;
  int32_t display_scale;
  int32_t clamp_reasons;
  bool hires_windows;
  int32_t full_surface_scale;  // the scale the full-VRAM surface stops at
};

// hires_mode: -1 forbidden, 0 allowed, 1 forced. max_dimension 0 and budget 0
// mean no limit.
GlScaleDecision gl_decide_scale(int32_t requested, int32_t max_dimension, uint64_t budget_bytes,
                                int hires_mode);
// The budget in bytes from PSX_GL_VRAM_BUDGET_MB's text (null: unset).
uint64_t gl_parse_vram_budget(const char* text);
// PSX_GL_HIRES_WINDOW's text as -1 forbidden, 0 allowed, 1 forced.
int gl_parse_hires_mode(const char* text);
// PSX_GL_MAX_DIM's text applied to the GPU's limit: it can only lower it.
int32_t gl_apply_max_dim(int32_t gpu_limit, const char* text);
