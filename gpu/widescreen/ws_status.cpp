// The widescreen status record and the packet index.
#include "gpu/widescreen/ws_status.h"

#include "core/exec/exec.h"
#include "gpu/widescreen/ws_adjust.h"
#include "gpu/widescreen/ws_camera.h"
#include "gpu/widescreen/ws_dispatch.h"
#include "gpu/widescreen/ws_prescan.h"
#include "gpu/widescreen/ws_sites.h"
#include "gpu/widescreen/ws_state.h"

namespace {

// The 16-bit wrap is relied on: the first increment turns 0xFFFF into 0. After 65536 empty entries
// it reads 0xFFFF again.
uint16_t packet_index = 0xFFFF;

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined. Low
// 7 and high 3 give 0x0000000300000007.
uint64_t pair(uint32_t low, uint32_t high) { return uint64_t(high) << 32 | low; }

}  // namespace

void gpu_ws_get_status(WsStatus* out) {
  if (!out) return;
  WsStatus& s = *out;
  // Clears whatever the caller's record held before the fields are filled in.
  s = WsStatus{};
  const WsSettings& set = ws_settings;
  // The ratio alone sets projection_active, whatever the mode or the 2D decision; widened_now also
  // needs the frame not to be 2D.
  const bool ratio = set.proj_num != set.proj_den;
  s.projection_active = ratio;
  s.widened_now = ratio && !ws_decide_frame_is_2d();
  s.gameplay = gpu_ws_in_gameplay();
  s.is_2d = ws_decide_frame_is_2d();
  const int32_t m = int32_t(gpu_ws_margin());
  s.margin = m;
  // The guard is added only to a real margin: margin 40 with guard 8 reports 48, but margin 0
  // reports 0, not 8.
  s.bias = m > 0 ? m + set.activation_guard_pixels : 0;
  s.proj_den = set.proj_den;
  s.proj_num = set.proj_num;
  s.mode = set.mode;
  s.nw_extra = gpu_ws_nw_extra_width();
  // A configured camera is not enough: native-wide must be active and the display's base width at
  // most 384.
  s.camera_active = gpu_ws_nw_camera_configured() && gpu_ws_nw_active() && gpu_display_base_width() <= 384;
  gpu_ws_nw_camera_margins(&s.camera);
  s.frame = shell_frame_counter;
  s.bg2d_camera_notes = gpu_ws_bg2d_layer_camera_notes();
  s.remember_frame = ws_scene.remember_frame;
  s.gouraud_frame = gpu_ws_gouraud_frame();
  s.proj_count_prev = ws_scene.proj_count_prev;
  s.gte_3d_streak_frame = ws_scene.gte_3d_streak_frame;
  s.spill_count_prev = gpu_ws_spill_count_prev();
  s.spill_frame = ws_scene.spill_frame;
  s.auto_ui_squash = set.auto_ui_squash;
  s.auto_ui_anchor = set.auto_ui_anchor_in_place;
  s.dense = gpu_ws_prescan_dense();
  s.prescan_rank = gpu_ws_prescan_rank();
  s.ui_group_lookups = gpu_ws_ui_group_lookups();
  s.ui_anchored = gpu_ws_ui_anchored_count();
  gpu_ws_aspect_cone_counters(&s.cone_counters);
  gpu_ws_aspect_cone_queue_max(s.queue_max);
  WsWidenLimitStats angle;
  gpu_ws_widen_limit_stats(&angle);
  s.angle_calls = angle.calls;
  s.angle_inactive = angle.inactive;
  s.angle_max_in = angle.max_in;
  s.angle_max_out = angle.max_out;
  const uint32_t frame = ws_frame();
  s.coverage_recent = gpu_coverage_gap_recent(frame);
  WsCoverageResult c;
  gpu_coverage_results(&c);
  s.coverage_frame_marks = pair(c.frame, c.marks);
  s.coverage_last_gap_frame = c.last_gap_frame;
  s.coverage_flags = pair(uint32_t(c.full_layer), uint32_t(c.margin_gap));
  // Without marks there is no covered range, so both ends report 0 instead of the values left in
  // the result.
  s.coverage_min_x = c.marks ? c.min_x : 0;
  s.coverage_max_x = c.marks ? c.max_x : 0;
  s.coverage_ext = c.ext;
  s.coverage_pct = c.coverage_pct;
  s.coverage_left_pct = c.left_pct;
  s.coverage_right_pct = c.right_pct;
  s.coverage_evaluations = c.evaluations;
  s.coverage_gap_events = c.gap_events;
}

void gpu_packet_index_reset() { packet_index = 0xFFFF; }

void gpu_packet_index_step(uint32_t, int word_count) {
  // A word count of 0 is an empty ordering-table entry. Packets with words leave the index alone,
  // so those following the same empty entry share it; after three empty entries it is 2.
  if (word_count == 0) ++packet_index;
}

void gpu_packet_index_clear() { packet_index = 0xFFFF; }
void gpu_packet_index_set(uint16_t value) { packet_index = value; }
uint16_t gpu_packet_index() { return packet_index; }
