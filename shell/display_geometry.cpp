#include "shell/display_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/exec/exec.h"
#include "core/gte/gte.h"
#include "gpu/widescreen/ws_engine.h"
#include "shell/mod_policies.h"
#include "shell/present_sdl.h"
#include "shell/run_settings.h"

namespace {

struct AppliedGeometry {
  WsMode mode = -1;
  int32_t num = 4;
  int32_t den = 3;
};

bool g_waiting_for_entry = false;
AppliedGeometry g_applied;

void forget_applied() { g_applied.mode = -1; }

void apply_fov_scale(double scale) {
  if (scale > 0.0 && scale != 1.0)
    gte_set_fov_scale(1000, std::max<int32_t>(1, static_cast<int32_t>(std::lround(scale * 1000.0))));
  else
    gte_set_fov_scale(1, 1);
}

}  // namespace

void shell_set_native_wide(bool on) {
  shell_run_settings().native_wide = on ? 1 : 0;
  forget_applied();
  shell_apply_display_geometry();
}

bool shell_native_wide() { return shell_run_settings().native_wide != 0; }

bool shell_set_display_aspect(uint32_t num, uint32_t den, int adaptive) {
  if (adaptive != 0) return shell_mod_select_adaptive_aspect(num, den) != 0;
  if (shell_mod_select_fixed_aspect(num, den) == 0) return false;
  shell_present_set_aspect(int(num), int(den));
  forget_applied();
  shell_apply_display_geometry();
  return true;
}

void shell_apply_display_geometry() {
  const ShellRunSettings& run = shell_run_settings();
  const bool entry_reached = psx_exec_entry_reached() != 0;
  if (!entry_reached && !g_waiting_for_entry) {
    g_waiting_for_entry = true;
    forget_applied();
    gte_set_display_aspect(4, 3);
    gpu_ws_set_aspect(4, 3, run.widescreen_sprite_anchor, run.widescreen_hud_squash ? 1 : 0, kWsOff);
  }
  apply_fov_scale(run.fov_scale);
  if (!entry_reached) return;
  g_waiting_for_entry = false;

  const int32_t a = run.aspect_num;
  const int32_t b = run.aspect_den;
  WsMode mode = kWsOff;
  if (3 * a != 4 * b) {
    if (3 * a > 4 * b && run.native_wide != 0)
      mode = kWsNativeWide;
    else
      mode = gpu_ws_mod_disabled() != 0 ? kWsOff : kWsProjection;
  }
  if (mode == g_applied.mode && a == g_applied.num && b == g_applied.den) return;
  g_applied = {mode, a, b};
  if (mode == kWsProjection)
    gte_set_display_aspect(a, b);
  else
    gte_set_display_aspect(4, 3);
  gpu_ws_set_aspect(a, b, run.widescreen_sprite_anchor, run.widescreen_hud_squash ? 1 : 0, mode);
}

int32_t shell_applied_widescreen_mode() { return g_applied.mode; }
