// The widescreen settings and their setters.
#include <algorithm>
#include <numeric>

#include "gpu/diagnostics.h"
#include "gpu/widescreen/ws_prescan.h"
#include "gpu/widescreen/ws_state.h"
#include "gpu/widescreen/ws_surface.h"

// Holds the one settings record that the widescreen code reads directly, and the setters that fill
// it. Most setters only normalise and store a value, which counts from the next read. A few also
// act on state derived from the old value: the aspect setter updates the backend surface, the
// squash setter empties the prescan record, and the scene hook setter drops a frozen decision.
WsSettings ws_settings;

namespace {

int32_t clamp_guard(int32_t px) { return std::clamp(px, 0, 256); }

}  // namespace

void gpu_ws_set_aspect(int32_t num, int32_t den, uint32_t sprite_anchor_addr, uint32_t hud_sprite_squash,
                       WsMode mode) {
  WsSettings& s = ws_settings;
  s.aspect_num = num > 0 ? num : 4;
  s.aspect_den = den > 0 ? den : 3;
  s.mode = mode;
  // A ratio of 1:1 makes gpu_ws_remap_x return X unchanged outside projection mode.
  s.proj_num = s.proj_den = 1;
  if (mode == kWsProjection) {
    // The aspect relative to 4:3 in lowest terms: 16:9 gives 48/36, divided by 12 is 4/3.
    const int32_t n = 3 * s.aspect_num, d = 4 * s.aspect_den;
    const int32_t g = std::gcd(n, d);
    s.proj_num = n / g;
    s.proj_den = d / g;
  }
  s.sprite_anchor_addr = sprite_anchor_addr;
  s.hud_sprite_squash = hud_sprite_squash;
  gpu_ws_update_backend_surface();
}

void gpu_ws_set_full_2d(int flag) { ws_settings.full_2d = flag != 0; }
void gpu_ws_set_auto_ui_anchor(int flag) { ws_settings.auto_ui_anchor_in_place = flag != 0; }
void gpu_ws_set_auto_ui_proportional(int flag) { ws_settings.auto_ui_proportional = flag != 0; }
void gpu_ws_set_auto_ui_squash(int flag) {
  ws_settings.auto_ui_squash = flag != 0;
  // Groups recorded under the old setting must not be used with the new one.
  gpu_ws_prescan_clear();
}
void gpu_ws_set_clear_reveal(int flag) { ws_settings.clear_reveal = flag != 0; }
void gpu_ws_set_gte_game_mode(int flag) { ws_settings.gte_game_mode = flag != 0; }

void gpu_ws_set_precise_nclip(int flag) {
  ws_settings.precise_nclip = flag != 0;
  gpu_update_precision_tracking();
}

void gpu_ws_set_gameplay_state(uint32_t addr, const uint32_t* values, int n) {
  WsSettings& s = ws_settings;
  s.gameplay_state_addr = addr;
  // At most the first 16 values are kept. A null list gives count 0, which turns the state word
  // rule in in_gameplay off.
  s.gameplay_state_count = values ? std::clamp(n, 0, 16) : 0;
  // With null values the array stands in as its own source; the count is then 0, so nothing is
  // copied and no null pointer is passed.
  std::copy_n(values ? values : s.gameplay_state_values, s.gameplay_state_count, s.gameplay_state_values);
}

void gpu_ws_set_margin_override(int32_t px) { ws_settings.margin_override = px; }
void gpu_ws_set_guard_pixels(int32_t px) { ws_settings.guard_pixels = clamp_guard(px); }
void gpu_ws_set_activation_guard_pixels(int32_t px) { ws_settings.activation_guard_pixels = clamp_guard(px); }
void gpu_ws_set_gameplay_hook(WsHook hook) { ws_settings.gameplay_hook = hook; }
void gpu_ws_set_2d_hook(WsHook hook) { ws_settings.two_d_hook = hook; }

void gpu_ws_set_scene_hook(WsHook hook) {
  ws_settings.scene_hook = hook;
  // A new hook starts from an unfrozen decision.
  WsSceneState& st = ws_scene;
  // Without a valid stored value, the new hook's first freeze stores the live decision.
  st.frozen_valid = false;
  st.frozen_value = true;
  st.freeze_on = false;
  st.freeze_key = 0;
}

void gpu_ws_set_mod_disabled(int flag) { ws_settings.mod_disabled = flag != 0; }
void gpu_ws_set_pass_override(int flag) { ws_settings.pass_override = flag != 0; }
int gpu_ws_mod_disabled() { return ws_settings.mod_disabled; }
WsMode gpu_ws_mode() { return ws_settings.mode; }

void gpu_ws_projection_ratio(int32_t* num, int32_t* den) {
  *num = ws_settings.proj_num;
  *den = ws_settings.proj_den;
}
