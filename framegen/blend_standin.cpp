// Neutral temporal blending until frame generation lands: the switch and the
// shell's hold (the renderer presents each accepted frame once by itself).
#include <algorithm>

#include "framegen/framegen.h"
#include "render_gl/render_gl.h"

namespace {

struct BlendSwitch {
  int32_t enabled, held;
  double guest_rate, present_rate;
};
BlendSwitch blend;
}  // namespace

void set_interpolation(int32_t on, double host_hz, double present_rate, double guest_rate, int32_t) {
  const double rate = std::max(present_rate > 0 ? present_rate : host_hz, guest_rate);
  const int32_t enabled = on != 0 && guest_rate >= 1 && guest_rate <= 1000 && rate <= 1000 ? 1 : 0;
  if (enabled != blend.enabled || guest_rate != blend.guest_rate || rate != blend.present_rate) gl_temporal_reset();
  blend.enabled = enabled;
  blend.guest_rate = enabled ? guest_rate : 0;
  blend.present_rate = enabled ? rate : 0;
}

int framegen_blend_active() { return blend.enabled && !blend.held && gl_select_ops() != nullptr ? 1 : 0; }

void framegen_set_blend_hold(int32_t hold) {
  const int32_t held = hold != 0 ? 1 : 0;
  if (held != blend.held) gl_temporal_reset();
  blend.held = held;
}
