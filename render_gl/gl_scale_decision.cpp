/*
 * Turns text settings and GPU limits into the scales the renderer uses, without touching GL or any
 * shared state. The parsers supply the limit, budget and mode that gl_decide_scale takes. That
 * function searches downward from the requested scale twice, once for a full surface and once for
 * windows, and then chooses between the two results.
 */
#include "render_gl/gl_scale_decision.h"

#include <algorithm>
#include <cstdlib>

namespace {
constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kDefaultBudget = 2048 * kMiB;
// One scale step of the full surface costs 1024 x 512 x 8 bytes per square of
// the scale; a window level 1.25 MiB.
constexpr uint64_t kSurfaceBytesPerSquare = 4 * kMiB;
constexpr uint64_t kWindowBytesPerSquare = 5 * kMiB / 4;
}  // namespace

uint64_t gl_parse_vram_budget(const char* text) {
  // Unset or empty text gives the default, while "0" parses to 0, which gl_decide_scale reads as
  // no limit.
  if (!text || !*text) return kDefaultBudget;
  uint64_t value = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + uint64_t(*p - '0');
    // Stopping early keeps the value from overflowing. The pointer still rests on a digit, so the
    // check below returns the default for such large numbers.
    if (value >= 16777217) break;
  }
  if (*p != '\0') return kDefaultBudget;
  return value * kMiB;
}

// Only the first character counts, so "10" forces windows just as "1" does.
int gl_parse_hires_mode(const char* text) {
  if (!text) return 0;
  if (text[0] == '0') return -1;
  if (text[0] == '1') return 1;
  return 0;
}

int32_t gl_apply_max_dim(int32_t gpu_limit, const char* text) {
  if (!text) return gpu_limit;
  const int v = std::atoi(text);
  // Text without a leading number gives 0 and leaves the limit alone; a GPU limit of 0 means none,
  // so any positive value replaces it.
  if (v > 0 && (v < gpu_limit || gpu_limit == 0)) return v;
  return gpu_limit;
}

GlScaleDecision gl_decide_scale(int32_t requested, int32_t max_dimension, uint64_t budget, int hires_mode) {
  GlScaleDecision d{1, 1, 0, false, 1};
  const int32_t n_max = std::clamp(requested, 1, 32);
  if (requested >= 33) d.clamp_reasons |= kClampCeiling;
  int32_t n = 1;
  if (requested >= 2) {
    // Reasons add up over all rejected scales. Requesting 32 with a limit of 16384 and a 2048 MiB
    // budget stops at 16 with both reasons set, since 23 and up also exceed the budget.
    for (int32_t s = n_max; s >= 2; --s) {
      bool fits = true;
      if (max_dimension > 0 && int64_t(s) * 1024 > max_dimension) {
        d.clamp_reasons |= kClampTextureLimit;
        fits = false;
      }
      if (budget != 0 && uint64_t(s) * uint64_t(s) * kSurfaceBytesPerSquare > budget) {
        d.clamp_reasons |= kClampMemoryBudget;
        fits = false;
      }
      if (fits) {
        n = s;
        break;
      }
    }
  }
  d.surface_scale = d.display_scale = d.full_surface_scale = n;
  int32_t w = 1;
  for (int32_t s = n_max; s >= 2; --s) {
    const bool dim_ok = max_dimension <= 0 || int64_t(s) * 512 <= max_dimension;
    const bool budget_ok = budget == 0 || uint64_t(s) * uint64_t(s) * kWindowBytesPerSquare <= budget;
    if (dim_ok && budget_ok) {
      w = s;
      break;
    }
  }
  // Unforced windows must beat the full surface. In the example above w reaches 32 against n = 16,
  // so windows win and full_surface_scale still reports 16.
  if (requested >= 2 && w >= 2 && hires_mode >= 0 && (hires_mode == 1 || w > n)) {
    d.hires_windows = true;
    d.display_scale = w;
    d.surface_scale = 1;
    d.clamp_reasons = w < requested ? kClampTextureLimit : 0;
  }
  return d;
}
