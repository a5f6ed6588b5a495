// Neutral render passes and dynamic resolution until the real ones land: no
// pass ever runs, so reads proceed and stray pass stores are refused; a
// request for dynamic resolution is kept, its programs never build and the
// scale stays fixed. Temporal blending has its switch and hold; without the
// present clock each accepted frame is presented once, as the newest capture.
#include "framegen/framegen.h"

#include <algorithm>

#include "render_gl/render_gl.h"

int renderpass_check_device_read(uint32_t, uint32_t) { return 1; }

int32_t renderpass_filter_store(const StoreFilter*, uint32_t, uint32_t, uint32_t) { return 5; }

namespace {
int32_t dynamic_resolution_requested = 0;

struct BlendSwitch {
  int32_t enabled, held, kind;
  double guest_rate, present_rate;
};
BlendSwitch blend;
}  // namespace

void set_dynamic_resolution(int32_t on) { dynamic_resolution_requested = on != 0 ? 1 : 0; }
int32_t dynres_requested() { return dynamic_resolution_requested; }
int dynres_build_rescale_programs() { return 0; }
int dynres_get_ceiling() { return 0; }

void set_interpolation(int32_t on, double host_hz, double present_rate, double guest_rate, int32_t kind) {
  const double rate = std::max(present_rate > 0 ? present_rate : host_hz, guest_rate);
  const int32_t enabled = on != 0 && guest_rate >= 1 && guest_rate <= 1000 && rate <= 1000 ? 1 : 0;
  if (enabled != blend.enabled || guest_rate != blend.guest_rate || rate != blend.present_rate) gl_temporal_reset();
  blend.enabled = enabled;
  blend.guest_rate = enabled ? guest_rate : 0;
  blend.present_rate = enabled ? rate : 0;
  blend.kind = kind;
}

int framegen_blend_active() { return blend.enabled && !blend.held && gl_select_ops() != nullptr ? 1 : 0; }

void framegen_set_blend_hold(int32_t hold) {
  const int32_t held = hold != 0 ? 1 : 0;
  if (held != blend.held) gl_temporal_reset();
  blend.held = held;
}

void framegen_blend_present_step() {
  uint32_t previous = 0, current = 0;
  if (gl_temporal_frames(&previous, &current)) gl_present_temporal_blend(previous, current, 1.0f, blend.kind);
}
