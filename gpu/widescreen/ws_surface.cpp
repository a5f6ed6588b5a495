// Native-wide surface set-up pushed to the renderer backend.
#include "gpu/widescreen/ws_surface.h"

#include <algorithm>

#include "gpu/backend.h"
#include "gpu/display.h"
#include "gpu/gpu_state.h"
#include "gpu/ports.h"
#include "gpu/widescreen/ws_engine.h"
#include "gpu/widescreen/ws_local_viewport.h"
#include "gpu/widescreen/ws_state.h"

namespace {

// The frame whose reveal margins were last cleared.
struct RevealClear {
  bool done = false;
  uint32_t frame = 0;
};
RevealClear reveal_clear;

// The local half's X when the split applies and the draw area reaches into it.
bool local_half_x(int32_t* buffer_x) {
  if (!ws_local_viewport_applies()) return false;
  const GpuState& s = gpu_regs;
  int32_t origin = 0, half_width = 0;
  DisplayGeometry d;
  gpu_display_geometry(&d);
  gpu_local_viewport_geometry(&origin, &half_width, nullptr, nullptr);
  if (half_width <= 0 || d.height == 0 || s.draw_area_right < origin || s.draw_area_left >= origin + half_width ||
      s.draw_area_bottom < s.draw_area_top)
    return false;
  *buffer_x = origin;
  return true;
}

// The displayed buffer's X when the draw area overlaps it, or the draw
// area's left when it starts at a buffer the display has shown.
bool shown_buffer_x(int32_t* buffer_x) {
  const GpuState& s = gpu_regs;
  DisplayGeometry g;
  gpu_display_geometry(&g);
  if (!g.is_24bit && !g.disabled && g.width > 0 && g.height > 0 && s.draw_area_right >= g.vram_x &&
      s.draw_area_left < g.vram_x + g.width && s.draw_area_bottom >= g.vram_y &&
      s.draw_area_top < g.vram_y + g.height) {
    *buffer_x = g.vram_x;
    return true;
  }
  const GpuModuleState& m = gpu_module;
  const uint32_t* end = m.display_buffer_x + m.display_buffer_count;
  if (std::find(m.display_buffer_x, end, uint32_t(s.draw_area_left)) == end) return false;
  *buffer_x = s.draw_area_left;
  return true;
}

}  // namespace

bool gpu_ws_draw_area_buffer_x(int32_t* buffer_x) { return local_half_x(buffer_x) || shown_buffer_x(buffer_x); }

bool gpu_ws_fill_buffer_x(int32_t* buffer_x) {
  if (local_half_x(buffer_x)) return true;
  return !ws_local_viewport_on() && shown_buffer_x(buffer_x);
}

void gpu_ws_update_backend_surface() {
  if (!gpu_ws_nw_active()) {
    gpu_backend_set_wide_clip(0, 0, 0, 0);
    gpu_backend_wide_end();
    return;
  }
  gpu_backend_wide_configure(gpu_ws_render_width(), gpu_ws_nw_extension());
  int32_t buffer_x;
  const bool wide = ws_local_viewport_applies() ? local_half_x(&buffer_x) : shown_buffer_x(&buffer_x);
  if (wide)
    gpu_backend_wide_begin(buffer_x);
  else
    gpu_backend_wide_end();
}

void gpu_ws_clear_reveal_margins() {
  const uint32_t frame = ws_frame();
  if (!ws_settings.clear_reveal || ws_settings.mode != kWsNativeWide ||
      (reveal_clear.done && reveal_clear.frame == frame))
    return;
  reveal_clear = {true, frame};
  const GpuModuleState& m = gpu_module;
  for (int i = 0; i < m.display_buffer_count; ++i)
    gpu_backend_wide_fill_margins(int(m.display_buffer_x[i]), 0, kVramHeight, 0, 3);
}
