// The per-frame decision whether the picture may be widened: gameplay
// evidence, the widening hold after polygons spilled past the picture's
// sides, projection counts, and the 24-bit and movie override.

#include "core/core.h"
#include "core/hooks/devices.h"
#include "gpu/display.h"
#include "gpu/gpu_services.h"
#include "gpu/widescreen/ws_camera.h"
#include "gpu/widescreen/ws_local_viewport.h"
#include "gpu/widescreen/ws_prescan.h"
#include "gpu/widescreen/ws_state.h"
#include "platform/platform.h"

// Decides whether the picture stays 4:3, from evidence that other code reports and ws_scene keeps.
// ws_count_projections and the spill and remember setters stamp frame numbers;
// ws_decide_frame_is_2d compares those stamps with the current frame, then applies the 24-bit and
// movie check and, in native wide mode, the scene hook that can freeze the answer. Ages are
// unsigned differences, so a stamp ahead of the counter reads as very old. The resets drop this
// state together with the coverage, camera, tag and prescan records.
WsSceneState ws_scene;

namespace {

// Movies count while the decoder ran within 30 x 10 ms + 5 ms of guest time.
constexpr uint32_t kMovieWindow = 30;

bool force_2d_env() {
  if (ws_scene.force_2d_env < 0) {
    const bool forced = platform_env_switch_parse(EnvSwitchStyle::on_if_one, platform_env_text("PSX_WS_FORCE_2D"));
    ws_scene.force_2d_env = forced ? 1 : 0;
  }
  return ws_scene.force_2d_env == 1;
}

bool guest_word_is_one_of(uint32_t addr, const uint32_t* values, int32_t count) {
  uint32_t word = 0;
  if (!psx_mem_peek32(addr, &word)) return false;
  for (int32_t i = 0; i < count; ++i)
    if (values[i] == word) return true;
  return false;
}

bool hook_says(WsHook hook) { return hook && hook() != 0; }

// Evidence that this frame is gameplay, in order of strength.
bool in_gameplay(uint32_t frame) {
  const WsSettings& s = ws_settings;
  if (s.mode == kWsNativeWide && hook_says(s.gameplay_hook)) return true;
  if (ws_local_viewport_native_wide_ok()) return true;
  // Once a state address and values are set, that guest word settles the question: the evidence
  // below is not asked, and an unreadable word means no gameplay.
  if (s.gameplay_state_addr && s.gameplay_state_count > 0)
    return guest_word_is_one_of(s.gameplay_state_addr, s.gameplay_state_values, s.gameplay_state_count);
  if (force_2d_env() || s.full_2d) return true;
  // Activity at frame 100 counts up to frame 145.
  if (s.gte_game_mode && frame - ws_scene.gte_active_frame < 46) return true;
  return frame - ws_scene.remember_frame < 3;
}

// The heuristic: 1 when the frame should stay 4:3.
bool heuristic_2d(uint32_t frame) {
  const WsSettings& s = ws_settings;
  WsSceneState& st = ws_scene;
  if (!in_gameplay(frame)) {
    st.hold = false;
    return true;
  }
  // These answers widen at once, without the spill hold below; a matching state word or a recent
  // remember frame still needs that hold.
  if ((s.mode == kWsNativeWide && hook_says(s.gameplay_hook)) || ws_local_viewport_native_wide_ok() ||
      force_2d_env() || s.full_2d || s.gte_game_mode)
    return false;
  // A tiled layer filling the picture but not the margins, seen twice.
  if (gpu_coverage_gap_recent(frame)) {
    st.hold = false;
    return true;
  }
  // The counter went back (a loaded state): drop the hold.
  if (st.eval_seen && int32_t(frame - st.eval_prev_frame) < 0) st.hold = false;
  st.eval_seen = true;
  st.eval_prev_frame = frame;
  // A spill at frame 100 renews the hold up to frame 106; without 3D the picture then stays wide
  // through 112 and returns to 4:3 at 113.
  if (frame - st.spill_frame <= 6) {
    st.hold = true;
    st.hold_frame = frame;
    return false;
  }
  // Recent 3D only prolongs a hold that a spill began; it cannot start one.
  if (st.hold && frame - st.gte_3d_frame < 3) {
    st.hold_frame = frame;
    return false;
  }
  if (!st.hold) return true;
  if (frame - st.hold_frame < 7) return false;
  st.hold = false;
  return true;
}

bool display_is_24bit_or_movie(uint32_t frame) {
  WsSceneState& st = ws_scene;
  if (st.depth_check_frame != frame) {
    st.depth_check_frame = frame;
    st.depth_check_result = gpu_display_is_24bit() || devices_hooks.mdec_recently_active(kMovieWindow);
  }
  return st.depth_check_result;
}

// Runs for unfrozen decisions too, so that a later freeze repeats the last stored decision instead
// of the live one.
int store_decision(bool h) {
  ws_scene.frozen_valid = true;
  ws_scene.frozen_value = h;
  return h;
}

int frozen_or_store(bool h) { return ws_scene.frozen_valid ? ws_scene.frozen_value : store_decision(h); }

}  // namespace

uint32_t ws_frame() { return uint32_t(shell_frame_counter); }

int gpu_ws_in_gameplay() { return in_gameplay(ws_frame()); }

// Apart from the depth check nothing is cached for the frame, so each call may run the hooks
// again.
int ws_decide_frame_is_2d() {
  const WsSettings& s = ws_settings;
  if (s.mode == kWsOff) return 0;
  if (hook_says(s.two_d_hook)) return 1;
  const uint32_t frame = ws_frame();
  const bool h = heuristic_2d(frame);
  const bool scene_hooked = s.mode == kWsNativeWide && s.scene_hook;
  if (h && !scene_hooked) return 1;
  const bool full_picture = display_is_24bit_or_movie(frame);
  if (!scene_hooked) return full_picture;
  const int answer = s.scene_hook();
  WsSceneState& st = ws_scene;
  if (full_picture) {
    st.freeze_on = false;
    return store_decision(true);
  }
  DisplayGeometry g;
  gpu_display_geometry(&g);
  // One number per VRAM position, as X stays below 1024: (320, 240) gives 246080.
  const uint32_t key = uint32_t(g.vram_y) * 1024 + uint32_t(g.vram_x);
  if (answer == 1) {
    st.freeze_key = key;
    st.freeze_on = true;
    return frozen_or_store(h);
  }
  // Answer 2 keeps a freeze begun by answer 1 only while the display stays at the same VRAM
  // position; otherwise the live decision is taken and stored.
  if (answer == 2 && st.freeze_on && key == st.freeze_key) return frozen_or_store(h);
  st.freeze_on = false;
  return store_decision(h);
}

void ws_count_projections(int32_t n) {
  WsSceneState& st = ws_scene;
  const uint32_t frame = ws_frame();
  if (frame != st.proj_frame) {
    st.proj_count_prev = frame == st.proj_frame + 1 ? st.proj_count : 0;
    st.proj_count = 0;
    st.proj_frame = frame;
  }
  st.proj_count += uint32_t(n);
  if (ws_settings.gte_game_mode && st.proj_count > 2) st.gte_active_frame = frame;
  if (st.proj_count >= 48 && frame != st.gte_3d_frame) {
    // Must come before gte_3d_frame is overwritten: the old value tells whether the previous frame
    // also reached 48 projections.
    if (frame == st.gte_3d_frame + 1) st.gte_3d_streak_frame = frame;
    st.gte_3d_frame = frame;
  }
}

void gpu_ws_note_spill_frame(uint32_t frame) { ws_scene.spill_frame = frame; }
void gpu_ws_note_remember_frame(uint32_t frame) { ws_scene.remember_frame = frame; }
uint32_t gpu_ws_spill_frame() { return ws_scene.spill_frame; }
uint32_t gpu_ws_remember_frame() { return ws_scene.remember_frame; }

void gpu_ws_restore_frames(uint32_t spill_frame, uint32_t remember_frame) {
  ws_scene.spill_frame = spill_frame;
  ws_scene.remember_frame = remember_frame;
}

void gpu_ws_reset_scene() {
  ws_scene = WsSceneState{};
  gpu_coverage_clear();
  gpu_ws_camera_reset();
  gpu_ws_clear_tags();
  gpu_ws_prescan_clear();
}

void gpu_ws_reset_after_load() {
  // The depth answer outlives the reset, so a later query in the same frame does not ask the
  // display and the decoder again.
  const uint32_t depth_frame = ws_scene.depth_check_frame;
  const bool depth_result = ws_scene.depth_check_result;
  gpu_ws_reset_scene();
  ws_scene.depth_check_frame = depth_frame;
  ws_scene.depth_check_result = depth_result;
}
