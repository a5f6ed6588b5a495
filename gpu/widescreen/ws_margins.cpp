// Margin, native-wide extension and the widths of the widened picture.
#include "gpu/display.h"
#include "gpu/widescreen/ws_camera.h"
#include "gpu/widescreen/ws_local_viewport.h"
#include "gpu/widescreen/ws_state.h"

namespace {

// Computes how far the picture reaches past the game's own edges and how wide it is drawn. The
// extension per side comes from the aspect and the display width, or from the split viewport while
// that applies. The margin builds on the extension in native-wide mode and on the projection ratio
// otherwise. Results are derived anew on each call from the settings, the display and the 2D
// decision, so nothing here needs refreshing.
bool wider_than_4_3() { return 4 * ws_settings.aspect_den < 3 * ws_settings.aspect_num; }
bool native_wide_wider() { return ws_settings.mode == kWsNativeWide && wider_than_4_3(); }

// The margin before the 2D test; `check_2d` adds it (the NCLIP query and the
// frame decision share the rest).
uint32_t margin(bool check_2d) {
  const WsSettings& s = ws_settings;
  if (s.mod_disabled && !s.pass_override) return 0;
  // A margin override of 0 or more wins over everything below, including the 2D test; a negative
  // one means none is set.
  if (s.margin_override >= 0) return uint32_t(s.margin_override);
  // A camera that splits the extension unevenly may need all of it on one side.
  if (native_wide_wider())
    return uint32_t(gpu_ws_nw_extension() * (gpu_ws_nw_camera_configured() ? 2 : 1) + s.guard_pixels);
  // The native-wide case has returned above, so its margin also holds on 2D frames. Only the
  // projection margin drops to 0 there.
  if (s.proj_num == s.proj_den || (check_2d && ws_decide_frame_is_2d())) return 0;
  // Rounded to nearest before the guard is added: a ratio of 4/3 gives (160 + 1) / 3 = 53.
  return uint32_t(((s.proj_num - s.proj_den) * 160 + s.proj_den / 2) / s.proj_den + s.guard_pixels);
}

}  // namespace

uint32_t gpu_ws_margin() { return margin(true); }

int ws_nclip_widening() {
  return ws_settings.precise_nclip && !(ws_settings.mod_disabled && !ws_settings.pass_override) &&
         int32_t(gpu_ws_margin()) > 0;
}

int32_t gpu_display_width_or_default() {
  int32_t half_width;
  // The half width is read only after the geometry call has succeeded, since a failed call may
  // leave it unset.
  if (ws_local_viewport_applies() && gpu_local_viewport_geometry(nullptr, &half_width, nullptr, nullptr))
    return half_width;
  DisplayGeometry g;
  gpu_display_geometry(&g);
  return g.width > 0 ? g.width : 320;
}

int32_t gpu_display_base_width() { return gpu_display_width_or_default(); }

int32_t gpu_ws_nw_extension() {
  if (!native_wide_wider()) return 0;
  int32_t half_extension;
  if (ws_local_viewport_applies() && gpu_local_viewport_geometry(nullptr, nullptr, nullptr, &half_extension))
    return half_extension;
  const int64_t num = ws_settings.aspect_num, den = ws_settings.aspect_den;
  const int64_t w = gpu_display_base_width();
  // Half of the added width, rounded to nearest: 320 at 16:9 gives (12 * 320 + 36) / 72 = 53 per
  // side.
  return int32_t(((3 * num - 4 * den) * w + 4 * den) / (8 * den));
}

int32_t gpu_ws_nw_extension_api() { return gpu_ws_nw_extension(); }
int gpu_ws_nw_active() { return ws_settings.mode == kWsNativeWide && !ws_decide_frame_is_2d(); }
// The active test does not look at the aspect, but at 4:3 or narrower the extension is 0, so no
// width is added.
int32_t gpu_ws_nw_extra_width() { return gpu_ws_nw_active() ? 2 * gpu_ws_nw_extension() : 0; }

int32_t gpu_ws_render_width() {
  int32_t render_width;
  if (ws_local_viewport_applies() && gpu_local_viewport_geometry(nullptr, nullptr, &render_width, nullptr))
    return render_width;
  const int32_t base = gpu_display_base_width();
  return gpu_ws_nw_active() ? base + 2 * gpu_ws_nw_extension() : base;
}
