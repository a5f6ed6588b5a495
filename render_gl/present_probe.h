// One record per present for the debug providers, and the present timing
// counters the blend, pass and swap code add to.
#pragma once

#include <cstdint>

struct PresentProbeEntry {
  uint32_t frame;       // host frame number
  uint32_t ticks_ms;    // milliseconds since SDL started
  uint8_t path;
  uint8_t window_rgb[3];  // window pixel at the image centre (probe on)
  uint16_t gl_error;      // probe on
  int16_t src_x, src_y, src_w, src_h;
  int16_t image_x, image_y, image_w, image_h;  // GL convention, origin bottom-left
  uint8_t source_rgb[3];  // scaled-surface pixel at the source centre
  uint8_t source_rgb_valid;
};

constexpr uint64_t kPresentProbeEntries = 4096;

// Presents recorded since start-up.
uint64_t pres_total();
// Copies record index; 0 when it was not written yet or has been overwritten.
int32_t pres_get(uint64_t index, PresentProbeEntry* out);

struct PresentTiming {
  uint64_t capture_ns, render_pass_ns, blend_draw_ns, swap_ns;
  uint64_t blend_draw_count, swap_count;
};
// Copies the counters; null is allowed.
void gl_get_present_timing(PresentTiming* out);
