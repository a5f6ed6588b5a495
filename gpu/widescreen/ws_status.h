// One consistent picture of the widescreen engine for telemetry and the
// debug commands, and the ordering-table index of the packet being sent.
#pragma once

#include <cstdint>

#include "gpu/widescreen/ws_cull.h"

// The native-wide split between the sides: the camera's recent split, else
// the extension on both sides while native-wide is active, else 0.
struct WsCameraMargins {
  int32_t left, right, shift, remainder0, remainder1;
};
void gpu_ws_nw_camera_margins(WsCameraMargins* out);

struct WsStatus {
  int32_t projection_active;
  int32_t widened_now;
  int32_t gameplay;
  int32_t is_2d;
  int32_t margin;
  int32_t bias;
  int32_t proj_den, proj_num;
  int32_t mode;
  int32_t nw_extra;
  int32_t camera_active;
  WsCameraMargins camera;
  uint64_t frame;
  uint32_t bg2d_camera_notes;
  uint32_t remember_frame;
  uint32_t gouraud_frame;
  uint32_t proj_count_prev;
  uint32_t gte_3d_streak_frame;
  uint32_t spill_count_prev;
  uint32_t spill_frame;
  int32_t auto_ui_squash, auto_ui_anchor;
  int32_t dense;
  int32_t prescan_rank;
  uint64_t ui_group_lookups;
  uint64_t ui_anchored;
  WsConeCounters cone_counters;
  uint32_t queue_max[3];
  uint64_t angle_calls, angle_inactive;
  uint32_t angle_max_in, angle_max_out;
  int32_t coverage_recent;
  uint64_t coverage_frame_marks;  // frame in the low half, mark count in the high
  uint32_t coverage_last_gap_frame;
  uint64_t coverage_flags;  // full layer in the low half, margin gap in the high
  int32_t coverage_min_x, coverage_max_x;
  int32_t coverage_ext;
  int32_t coverage_pct, coverage_left_pct, coverage_right_pct;
  uint64_t coverage_evaluations, coverage_gap_events;
};

// Evaluates the 2D and gameplay decisions afresh, as any caller of them does.
void gpu_ws_get_status(WsStatus* out);

// The packet index: 0xFFFF outside a transfer and before its first empty
// ordering-table entry, then the number of empty entries passed minus one.
void gpu_packet_index_reset();
void gpu_packet_index_step(uint32_t address, int word_count);
void gpu_packet_index_clear();
void gpu_packet_index_set(uint16_t value);
uint16_t gpu_packet_index();
