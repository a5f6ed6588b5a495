// GP0 executor: fill, lines, rectangles, VRAM copy and the transfer set-ups.
#include <algorithm>
#include <cstdlib>

#include "core/hooks/diagnostics.h"
#include "gpu/backend.h"
#include "gpu/gpu_exec.h"
#include "gpu/gpu_services.h"
#include "gpu/gpu_state.h"
#include "gpu/widescreen/ws_divider.h"
#include "gpu/widescreen/ws_tags.h"
#include "gpu/widescreen/ws_wide_region.h"

namespace {

// Carries out fills, single lines, rectangles, VRAM copies and the opening of transfers in either
// direction. The handlers decode their words from the shared command buffer. Lines and rectangles
// go through widescreen adjustment, the drawing offset and an area test before the backend draws
// them, while fills and copies use VRAM coordinates directly. The transfer set-ups move no pixels:
// they leave a rectangle and a cursor in gpu_regs, which later port writes or reads walk through.
const uint32_t* cmd() { return gpu_regs.gp0_cmd_buf; }

// A rectangle command names no texture page, so the one in the registers is packed back into the
// layout that polygons use: page x 5, y 1, blend 2 and colours 1 give 0xD5.
uint32_t rect_texpage() {
  const GpuState& s = gpu_regs;
  return s.texpage_x | s.texpage_y << 4 | s.semi_transparency << 5 | s.texpage_colors << 7;
}

enum class AreaTest { kNone, kRect, kPoint };

bool rect_outside(int x, int y, int w, int h, AreaTest test) {
  const GpuState& s = gpu_regs;
  if (test == AreaTest::kNone) return false;
  int32_t left, right;
  gpu_draw_area_columns(&left, &right);
  switch (test) {
    case AreaTest::kRect:
      // The area's bounds are inclusive, but x + w and y + h lie one past the rectangle, hence the
      // mix of >= and <. With left 0, an 8-wide rectangle at x -8 ends at 0 and counts as outside.
      return left >= x + w || right < x || s.draw_area_top >= y + h || s.draw_area_bottom < y;
    case AreaTest::kPoint:
      return x < left || x > right || y < s.draw_area_top || y > s.draw_area_bottom;
    default:
      return false;
  }
}

// A size field of zero means the full extent: 1024 masked with 0x3FF is 0 and comes back as 1024.
uint16_t size_or_full(uint32_t v, uint32_t mask, uint16_t full) {
  const uint16_t n = uint16_t(v & mask);
  return n == 0 ? full : n;
}

}  // namespace

void gpu_gp0_fill() {
  const uint32_t position = cmd()[1], size = cmd()[2];
  const int x = int(position & 0x3F0), y = int((position >> 16) & 0x1FF);
  // The width rounds up to a multiple of 16, so 17 becomes 32 and 1023 becomes 1024. Zero stays
  // zero here, unlike in the copy and transfer sizes.
  const int w = int(((size & 0x3FF) + 15) & ~15u), h = int((size >> 16) & 0x1FF);
  gpu_backend_fill(x, y, w, h, gpu_color15(cmd()[0]));
  diagnostics_hooks.diag_gpu_timeline_push(9, int32_t(position & 0x1FF03F0), int32_t((size & 0x1FF0000) | uint32_t(w)));
  // Clearing a display buffer clears its native-wide margins too.
  if (gpu_ws_mode() == kWsNativeWide && gpu_ws_nw_active()) {
    const GpuModuleState& m = gpu_module;
    const uint32_t* end = m.display_buffer_x + m.display_buffer_count;
    if (std::find(m.display_buffer_x, end, uint32_t(x)) != end) gpu_backend_wide_clear(x, y, h, gpu_color15(cmd()[0]));
  }
}

void gpu_gp0_line(uint8_t opcode) {
  const bool shaded = opcode & 0x10;
  // A shaded line has its second colour in word 2, which pushes the second vertex to word 3.
  const uint32_t v0 = cmd()[1], v1 = cmd()[shaded ? 3 : 2];
  const bool wide = gpu_ws_wide_x();
  int32_t xs[2] = {gpu_vertex_x_of(v0, wide), gpu_vertex_x_of(v1, wide)};
  int32_t ys[2] = {gpu_vertex_y(v0), gpu_vertex_y(v1)};
  if (std::abs(xs[1] - xs[0]) > 1023 || std::abs(ys[1] - ys[0]) > 511) return;
  if (!shaded && gpu_ws_divider_line(xs[0], ys[0], xs[1], ys[1], cmd()[0])) return;
  gpu_ws_shift_vertices_x(xs, 2);
  for (int i = 0; i < 2; ++i) {
    xs[i] += gpu_regs.draw_offset_x;
    ys[i] += gpu_regs.draw_offset_y;
  }
  if (gpu_prim_outside_draw_area(xs, ys, 2)) return;
  gpu_backend_set_semi_transparency((opcode >> 1) & 1, int(gpu_regs.semi_transparency));
  const uint32_t c0 = gpu_color15(cmd()[0]);
  if (shaded) {
    gpu_backend_draw_shaded_line(xs[0], ys[0], c0, xs[1], ys[1], gpu_color15(cmd()[2]));
  } else {
    gpu_backend_draw_line(xs[0], ys[0], xs[1], ys[1], c0);
  }
}

void gpu_gp0_rectangle(uint8_t opcode) {
  const bool raw = opcode & 1, semi = (opcode >> 1) & 1, textured = (opcode >> 2) & 1;
  const int size_kind = (opcode >> 3) & 3;
  const uint32_t c0 = cmd()[0], v0 = cmd()[1];
  const uint32_t tex = textured ? cmd()[2] : 0;
  int w, h;
  AreaTest test = AreaTest::kRect;
  switch (size_kind) {
    case 0: {
      // A width of 1024 shows the difference: the textured mask turns it into 0, which the size
      // check further down drops, while the untextured clamp makes it 1023.
      const uint32_t size = cmd()[textured ? 3 : 2];
      if (textured) {
        w = int(size & 0x3FF);
        h = int((size >> 16) & 0x1FF);
      } else {
        w = int(std::min<uint32_t>(size & 0xFFFF, 1023));
        h = int(std::min<uint32_t>(size >> 16, 511));
      }
      break;
    }
    case 1:
      w = h = 1;
      test = textured ? AreaTest::kNone : AreaTest::kPoint;
      break;
    case 2:
      w = h = 8;
      break;
    default:
      w = h = 16;
      if (!textured) test = AreaTest::kNone;
      break;
  }
  int32_t x, y;
  gpu_decode_vertex_xy(v0, &x, &y);
  // A 16x16 sprite from a wide-coordinate slot is drawn where the game put
  // it; one that needs a texture bank is dropped (no bank can be selected).
  uint32_t slot_tag = 0;
  const bool wide_slot = size_kind == 3 && textured && gpu_ws_wide_slot(&slot_tag);
  if (wide_slot && gpu_ws_wide_slot_bank(slot_tag) != 0) return;
  if (size_kind == 0 && !textured && gpu_ws_divider_rect(x, y, w, h, c0)) return;
  if (size_kind == 0 && textured) gpu_ws_background_margin_fill(y + gpu_regs.draw_offset_y, h);
  int u = int(tex & 0xFF);
  const int v = int((tex >> 8) & 0xFF);
  const int clut_x = int((tex >> 16) & 0x3F) * 16, clut_y = int((tex >> 22) & 0x1FF);
  if (size_kind == 0 && textured &&
      gpu_ws_tiled_strip(&x, y, &w, h, &u, v, c0, raw, semi, clut_x, clut_y, rect_texpage()))
    return;
  // Kept from before the squash: this is the width in texels, needed below to span the same
  // texture when the drawn width differs.
  const int command_w = w;
  if (size_kind == 0 && !textured) {
    gpu_ws_widen_fullscreen_rect(&x, y, &w, h);
    gpu_ws_adjust_rect(&x, &y, &w, &h);
  }
  if ((textured || size_kind != 0) && !wide_slot) {
    // One-pixel rectangles keep their size; only the position moves.
    const int32_t squashed = gpu_ws_adjust_sprite(&x, &y, w, h);
    if (squashed > 0 && size_kind != 1) w = squashed;
  }
  if (!wide_slot) x += gpu_ws_hud_shift(x, size_kind == 0 && !textured ? w : command_w);
  x += gpu_regs.draw_offset_x;
  y += gpu_regs.draw_offset_y;
  if (size_kind == 0 && (w < 1 || h < 1)) return;
  if (rect_outside(x, y, w, h, test)) return;
  if (textured) {
    gpu_backend_set_sprite_color(int(c0 & 0xFF), int((c0 >> 8) & 0xFF), int((c0 >> 16) & 0xFF), raw);
  }
  gpu_backend_set_semi_transparency(semi, int(gpu_regs.semi_transparency));
  if (!textured) {
    gpu_backend_draw_rect(x, y, w, h, gpu_color15(c0));
    return;
  }
  // Mirrored from the last texel back: with u 32 the edges are 47 and 31, 16 apart like the 16
  // columns.
  if (slot_tag & kWsWideSlotMirrored) {
    gpu_backend_draw_sprite_uv(x, y, 16, 16, u + 15, v, u - 1, v + 16, clut_x, clut_y, rect_texpage());
  } else if (w == command_w) {
    gpu_backend_draw_sprite(x, y, w, h, u, v, clut_x, clut_y, rect_texpage());
    if (size_kind == 0) gpu_ws_background_continuation(x, y, w, h, u, v, clut_x, clut_y, rect_texpage());
  } else {
    // A 16-wide sprite squashed to 12 columns still runs from u to u + 16.
    gpu_backend_draw_sprite_uv(x, y, w, h, u, v, u + command_w, v + h, clut_x, clut_y, rect_texpage());
  }
}

void gpu_gp0_copy() {
  const uint32_t src = cmd()[1], dst = cmd()[2], size = cmd()[3];
  gpu_backend_copy(int(src & 0x3FF), int((src >> 16) & 0x1FF), int(dst & 0x3FF),
                   int((dst >> 16) & 0x1FF), size_or_full(size, 0x3FF, 1024),
                   size_or_full(size >> 16, 0x1FF, 512));
}

void gpu_gp0_begin_cpu_to_vram() {
  GpuState& s = gpu_regs;
  const uint32_t position = cmd()[1], size = cmd()[2];
  s.vram_write_x = uint16_t(position & 0x3FF);
  s.vram_write_y = uint16_t((position >> 16) & 0x1FF);
  s.vram_write_w = size_or_full(size, 0x3FF, 1024);
  s.vram_write_h = size_or_full(size >> 16, 0x1FF, 512);
  gpu_backend_upload_begin(s.vram_write_x, s.vram_write_y, s.vram_write_w, s.vram_write_h);
  gpu_history_open_a0(s.vram_write_x, s.vram_write_y, s.vram_write_w, s.vram_write_h);
  s.vram_write_col = s.vram_write_row = 0;
  // Counted in words of two pixels, rounded up: 3 by 3 is 9 pixels and 5 words, and the last
  // word's upper half is not stored.
  s.vram_write_remaining = (uint32_t(s.vram_write_w) * s.vram_write_h + 1) / 2;
  // The port sets the idle state before it dispatches a collected command, so this change survives
  // and the following words are taken as pixels.
  s.gp0_state = kGp0CpuToVram;
}

void gpu_gp0_begin_vram_to_cpu() {
  GpuState& s = gpu_regs;
  const uint32_t position = cmd()[1], size = cmd()[2];
  s.vram_read_x = uint16_t(position & 0x3FF);
  s.vram_read_y = uint16_t((position >> 16) & 0x1FF);
  s.vram_read_w = size_or_full(size, 0x3FF, 1024);
  s.vram_read_h = size_or_full(size >> 16, 0x1FF, 512);
  gpu_history_open_c0(s.vram_read_x, s.vram_read_y, s.vram_read_w, s.vram_read_h);
  s.vram_read_col = s.vram_read_row = 0;
  s.vram_read_active = 1;
  // Without this, gpu_read_data could go on serving words from the row kept for the previous
  // rectangle.
  gpu_read_row_forget();
}
