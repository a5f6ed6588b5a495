// The renderer's scale and surface report for the launcher line and the
// debug command server.
#pragma once

#include <cstdint>

struct ScaleInfo {
  int32_t requested_scale;
  int32_t display_scale;  // 0 while the pipeline is not ready
  int32_t max_scale;      // the highest scale this GPU and budget allow
  int32_t max_dimension;
  int32_t clamp_reasons;
  int32_t surface_retries;
  int32_t budget_mib;
  int32_t surface_width, surface_height;    // allocated, 0 while not ready
  int32_t drawable_width, drawable_height;  // 0 without a window
  int32_t surface_scale;                    // 0 while not ready
  int32_t hires_windows;
  // The window the last display present looked up, else the first one.
  int32_t window_x, window_width, window_scaled_width, window_scaled_height;
  int32_t windows_made;
  int32_t window_count;
  int32_t windows_mib;
  int32_t dynres_ceiling;  // 0 while not ready
};

// 0 with a null record; else whether the pipeline is ready.
int32_t scale_info(ScaleInfo* out);
// The highest scale a GPU of max_dimension (0: unknown) and a budget in
// bytes (0: none) allows, a high-resolution window's when that is higher.
int32_t gl_highest_usable_scale(int32_t max_dimension, uint64_t budget_bytes);
