// The GP0 executor inside the GPU: the opcode table the port hands a
// collected command to, the handlers it dispatches to, and what they share.
#pragma once

#include <algorithm>
#include <cstdint>

#include "gpu/gpu_state.h"
#include "gpu/widescreen/ws_adjust.h"

void gpu_gp0_execute(uint8_t opcode);

void gpu_gp0_fill();
void gpu_gp0_triangle(uint8_t opcode);
void gpu_gp0_quad(uint8_t opcode);
void gpu_gp0_line(uint8_t opcode);
void gpu_gp0_rectangle(uint8_t opcode);
void gpu_gp0_copy();
void gpu_gp0_begin_cpu_to_vram();
void gpu_gp0_begin_vram_to_cpu();
void gpu_gp0_environment(uint8_t opcode);

// The draw area's left and right limits, widened by the native-wide margin
// when the area draws the displayed picture.
inline void gpu_draw_area_columns(int32_t* left, int32_t* right) {
  const GpuState& s = gpu_regs;
  *left = s.draw_area_left;
  *right = s.draw_area_right;
  const int32_t margin = gpu_ws_draw_area_margin();
  if (margin <= 0) return;
  *left = std::min(*left, s.draw_area_left - margin);
  *right = std::max(*right, s.draw_area_left + margin + gpu_display_base_width() - 1);
}

// Whether a primitive with these (offset) vertices lies wholly outside the
// draw area.
inline bool gpu_prim_outside_draw_area(const int32_t* xs, const int32_t* ys, int n) {
  const GpuState& s = gpu_regs;
  const int32_t min_x = *std::min_element(xs, xs + n), max_x = *std::max_element(xs, xs + n);
  const int32_t min_y = *std::min_element(ys, ys + n), max_y = *std::max_element(ys, ys + n);
  int32_t left, right;
  gpu_draw_area_columns(&left, &right);
  return s.draw_area_bottom < min_y || right < min_x || max_y < s.draw_area_top || max_x < left;
}
