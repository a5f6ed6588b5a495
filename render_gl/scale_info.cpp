/*
 * Works out the highest scale a device allows and gathers the renderer's scale, surface and window
 * figures into one record. scale_info calls gl_sync_render_thread before it reads the global
 * device, present and window state, and reports zero for several fields while gl_active() is
 * false. Its scale ceiling comes from gl_highest_usable_scale, which depends only on its two
 * arguments.
 */
#include "render_gl/scale_info.h"

#include <algorithm>

#include "render_gl/gl_hires_windows.h"
#include "render_gl/gl_state.h"
#include "render_gl/present_state.h"
#include "render_gl/threaded.h"

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kSurfaceBytesPerScaleSquared = 4 * kMiB;  // 1024 x 512 x 8 bytes
constexpr int32_t kLargestScale = 32;

// Zero switches either limit off. Cost grows with the square of the scale: scale 8 needs 64 * 4
// MiB = 256 MiB.
bool fits(int32_t n, int32_t max_dimension, uint64_t budget) {
  if (max_dimension > 0 && int64_t{n} * 1024 > max_dimension) return false;
  return budget == 0 || uint64_t(n) * uint64_t(n) * kSurfaceBytesPerScaleSquared <= budget;
}

const GlHiresWindow* reported_window() {
  if (gl_windows.count == 0) return nullptr;
  const GlPresentState& p = gl_present;
  const int32_t width = p.window_lookup_x1 - p.window_lookup_x0;
  if (width > 0)
    if (const GlHiresWindow* w = gl_hires_window_containing(p.window_lookup_x0, width)) return w;
  return &gl_windows.list[0];
}

}  // namespace

int32_t gl_highest_usable_scale(int32_t max_dimension, uint64_t budget_bytes) {
  int32_t n = kLargestScale;
  while (n > 1 && !fits(n, max_dimension, budget_bytes)) --n;
  // Windows may go higher than the full surface, whatever the budget left in n: a max_dimension of
  // 8192 gives 8 by width, then 8192 / 512 = 16 here. From 16384 up the result is 32.
  if (max_dimension > 0 && n < max_dimension / 512) n = max_dimension < 16384 ? max_dimension / 512 : kLargestScale;
  return n;
}

int32_t scale_info(ScaleInfo* out) {
  gl_sync_render_thread("scale_info");
  if (out == nullptr) return 0;
  const GlDeviceState& d = gl_device;
  const bool ready = gl_active();
  ScaleInfo info{};
  info.requested_scale = d.requested_scale;
  info.display_scale = ready ? d.display_scale : 0;
  info.max_scale = gl_highest_usable_scale(d.max_dimension, d.vram_budget);
  info.max_dimension = d.max_dimension;
  info.clamp_reasons = d.clamp_reasons;
  info.surface_retries = d.surface_retries;
  info.budget_mib = int32_t(d.vram_budget / kMiB);
  info.surface_width = ready ? d.allocated_scale * 1024 : 0;
  info.surface_height = ready ? d.allocated_scale * 512 : 0;
  if (d.context && d.window) gl_drawable_size(&info.drawable_width, &info.drawable_height);
  info.surface_scale = ready ? d.surface_scale : 0;
  info.hires_windows = d.hires_windows ? 1 : 0;
  // At least 1, so window sizes are reported unscaled rather than as zero when no scale is set.
  const int64_t ds = std::max(d.display_scale, 1);
  if (const GlHiresWindow* w = reported_window()) {
    info.window_x = w->x0;
    info.window_width = w->x1 - w->x0;
    info.window_scaled_width = int32_t(info.window_width * ds);
    info.window_scaled_height = int32_t(512 * ds);
  }
  info.windows_made = gl_windows.made;
  info.window_count = gl_windows.count;
  info.windows_mib = int32_t(gl_hires_windows_bytes() / kMiB);
  info.dynres_ceiling = ready ? d.dynres_ceiling : 0;
  *out = info;
  return ready ? 1 : 0;
}
