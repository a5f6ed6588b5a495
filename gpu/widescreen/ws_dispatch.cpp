// The GP0 dispatch's per-command widescreen bookkeeping.
#include "gpu/widescreen/ws_dispatch.h"

#include "gpu/diagnostics.h"
#include "gpu/gpu_state.h"
#include "gpu/widescreen/ws_adjust.h"
#include "gpu/widescreen/ws_camera.h"
#include "gpu/widescreen/ws_local_viewport.h"
#include "gpu/widescreen/ws_prescan.h"
#include "gpu/widescreen/ws_state.h"
#include "gpu/widescreen/ws_tags.h"
#include "gpu/widescreen/ws_wide_region.h"

namespace {

// Polygons count as spilling when they reach this far beyond either side.
constexpr int32_t kSpillReach = 24;
constexpr uint32_t kSpillsToMark = 3;

bool is_polygon(uint8_t opcode) { return (opcode & 0xE0) == 0x20; }
bool is_polygon_or_line(uint8_t opcode) { return opcode >= 0x20 && opcode < 0x60; }
// Opcodes 0x60 to 0x7F with the texture bit (4) set.
bool is_textured_rect(uint8_t opcode) { return (opcode & 0xE4) == 0x64; }

void note_gouraud(uint8_t opcode, uint32_t frame) {
  WsSceneState& st = ws_scene;
  // The first command of a new frame drops the flag, whereas gouraud_frame keeps the last frame
  // that had a shaded polygon (0x30 to 0x3F).
  if (frame != st.gouraud_note_frame) {
    st.gouraud_note_frame = frame;
    st.gouraud_seen = false;
  }
  if (opcode >= 0x30 && opcode < 0x40) {
    st.gouraud_seen = true;
    st.gouraud_frame = frame;
  }
}

// A frame with more than three spilling polygons is marked; a marked frame
// right after the previous marked one is a spill frame for the 2D decision.
void track_spill(uint8_t opcode, uint32_t frame) {
  if (gpu_ws_is_sprite_tagged()) return;
  int32_t min_x, max_x;
  gpu_prim_x_range(opcode, &min_x, &max_x);
  if (min_x >= -kSpillReach && max_x <= gpu_display_width_or_default() + kSpillReach) return;
  WsSceneState& st = ws_scene;
  if (frame != st.spill_count_frame) {
    // The previous count only stands if it belongs to the frame directly before; after a pause it
    // is 0.
    st.spill_count_prev = frame == st.spill_count_frame + 1 ? st.spill_count : 0;
    st.spill_count_frame = frame;
    st.spill_count = 1;
    return;
  }
  if (++st.spill_count <= kSpillsToMark || frame == st.spill_mark_frame) return;
  // Compares with the older mark, so it must come before the update below. Four spills in each of
  // frames 10 and 11 mark both and note frame 11.
  if (frame == st.spill_mark_frame + 1) gpu_ws_note_spill_frame(frame);
  st.spill_mark_frame = frame;
}

void mark_textured_rect(uint8_t opcode) {
  const uint32_t* w = gpu_regs.gp0_cmd_buf;
  int32_t x, y;
  gpu_decode_vertex_xy(w[1], &x, &y);
  int32_t width, height;
  // Bits 3 and 4 of the opcode give the size: 0x64 carries it in the fourth word, 0x6C is 1x1,
  // 0x74 is 8x8 and 0x7C is 16x16.
  switch ((opcode >> 3) & 3) {
    case 0:
      width = int32_t(w[3] & 0x3FF);
      height = int32_t((w[3] >> 16) & 0x1FF);
      break;
    case 1: width = height = 1; break;
    case 2: width = height = 8; break;
    default: width = height = 16; break;
  }
  gpu_coverage_mark(x, y, x + width, y + height);
}

void feed_coverage(uint8_t opcode, uint32_t frame) {
  const int32_t ext = gpu_ws_nw_extension();
  if (ext <= 0) return;
  // The first drawing command of a frame sets up the grid, which also evaluates the last frame's
  // pending run.
  if (!gpu_coverage_is_for(frame))
    gpu_coverage_setup(frame, gpu_display_base_width(), gpu_ws_display_height(), ext);
  if (is_textured_rect(opcode)) {
    // Tagged sprites and backdrop pieces are left out of the coverage.
    if (!gpu_ws_is_sprite_tagged() && gpu_ws_backdrop_class() == 0 && gpu_ws_tagged_packet_base() == 0)
      mark_textured_rect(opcode);
  }
  else if (is_polygon_or_line(opcode))
    gpu_coverage_evaluate();
}

// A split-screen centre HUD part is drawn once in each half.
bool draws_twice(uint8_t opcode) {
  // Four-vertex polygons; triangles and lines are never drawn twice, rectangles may be.
  const bool four_vertices = (opcode & 0xE8) == 0x28;
  if (ws_settings.mode == kWsNativeWide || (opcode < 0x60 && !four_vertices)) return false;
  if (!ws_local_viewport_on() || !gpu_local_viewport_state_ok() || gpu_ws_is_sprite_tagged()) return false;
  const WsUiItem* group = gpu_ws_ui_group_lookup();
  return group && group->centre;
}

}  // namespace

// Returns whether the caller should draw the command in both halves. Gouraud use is noted even
// with widescreen off; the rest runs only for drawing opcodes 0x20 to 0x7F.
bool gpu_ws_note_command(uint8_t opcode) {
  const uint32_t frame = ws_frame();
  note_gouraud(opcode, frame);
  if (ws_settings.mode == kWsOff || opcode < 0x20 || opcode >= 0x80) return false;
  gpu_ws_camera_dispatch(opcode);
  if (is_polygon(opcode)) track_spill(opcode, frame);
  if (ws_settings.mode == kWsNativeWide) feed_coverage(opcode, frame);
  return draws_twice(opcode);
}

uint32_t gpu_ws_gouraud_frame() { return ws_scene.gouraud_frame; }
// The flag is only reset by the next command, so its frame has to be checked too.
int gpu_ws_gouraud_seen_this_frame() { return ws_scene.gouraud_seen && ws_scene.gouraud_note_frame == ws_frame(); }
uint32_t gpu_ws_spill_count_prev() { return ws_scene.spill_count_prev; }
