// GP0 draw-environment commands E1h-E6h.
#include "core/hooks/diagnostics.h"
#include "gpu/backend.h"
#include "gpu/display.h"
#include "gpu/gpu_exec.h"
#include "gpu/gpu_services.h"
#include "gpu/gpu_state.h"
#include "gpu/widescreen/ws_surface.h"

namespace {

// Decodes the drawing environment words into gpu_regs and forwards the results to the backend, so
// registers and renderer stay in step. Registers are written first because the helpers that follow
// read them back. Each draw area change is also compared with the displayed picture, to learn
// whether a game draws its left and right halves separately.
void set_draw_mode(uint32_t w) {
  GpuState& s = gpu_regs;
  s.texpage_x = w & 0xF;
  s.texpage_y = (w >> 4) & 1;
  s.semi_transparency = (w >> 5) & 3;
  s.texpage_colors = (w >> 7) & 3;
  s.dither_enabled = (w >> 9) & 1;
  gpu_backend_set_dither(int(s.dither_enabled));
  s.draw_to_display = (w >> 10) & 1;
  s.texture_disable = (w >> 11) & 1;
}

void push_draw_area() {
  const GpuState& s = gpu_regs;
  gpu_backend_set_draw_area(s.draw_area_left, s.draw_area_top, s.draw_area_right,
                            s.draw_area_bottom);
}

void set_draw_offset(uint32_t w) {
  GpuState& s = gpu_regs;
  // Both offsets are signed 11-bit fields. Shifting the field to the top and back down extends its
  // sign, so 0x7FF becomes -1 and 0x400 becomes -1024.
  s.draw_offset_x = int32_t(w << 21) >> 21;
  s.draw_offset_y = int32_t(w << 10) >> 21;
  gpu_draw_offset_note(s.draw_offset_y);
  gpu_backend_set_draw_offset(s.draw_offset_x, s.draw_offset_y);
}

}  // namespace

void gpu_draw_offset_note(int32_t y) {
  GpuModuleState& m = gpu_module;
  if (y < m.offset_min) m.offset_min = y;
  if (y > m.offset_max) m.offset_max = y;
  m.offset_count++;
}

void gpu_track_split_halves() {
  const GpuState& s = gpu_regs;
  GpuModuleState& m = gpu_module;
  DisplayGeometry d;
  gpu_display_geometry(&d);
  if (d.is_24bit || d.disabled || d.width < 256 || (d.width & 1) || d.height < 128 ||
      d.vram_x + d.width > 1024 || d.vram_y + d.height > 512 ||
      s.draw_area_right <= s.draw_area_left || s.draw_area_bottom <= s.draw_area_top)
    return;
  // Edges may miss by this tolerance. For a 320-wide picture at X 0 it is 10 and the centre is
  // 160: a left half starts at 10 or less and ends at 149 to 169, a right half starts at 150 to
  // 170 and ends at 309 or more.
  const int t = d.width < 288 ? 8 : d.width / 32;
  const int c = d.vram_x + d.width / 2;
  // Halves seen at another picture size say nothing about this one, so both flags restart.
  if (m.seen_width != 0 && (m.seen_width != d.width || m.seen_height != d.height))
    m.left_half_drawn = m.right_half_drawn = 0;
  m.seen_width = uint16_t(d.width);
  m.seen_height = uint16_t(d.height);
  if (s.draw_area_left <= d.vram_x + t && c - 1 - t <= s.draw_area_right &&
      s.draw_area_right <= c + t - 1)
    m.left_half_drawn = 1;
  if (c - t <= s.draw_area_left && s.draw_area_left <= c + t &&
      s.draw_area_right >= d.vram_x + d.width - 1 - t)
    m.right_half_drawn = 1;
}

void gpu_gp0_environment(uint8_t opcode) {
  GpuState& s = gpu_regs;
  const uint32_t w = s.gp0_cmd_buf[0];
  switch (opcode) {
    case 0xE1:
      set_draw_mode(w);
      break;
    case 0xE2:
      s.texture_window_value = w & 0xFFFFF;
      gpu_backend_set_texture_window(s.texture_window_value);
      break;
    // The two corners arrive in separate commands, so after this one the area pairs the new top
    // left with the previous bottom right until E4h follows.
    case 0xE3:
      s.draw_area_left = int32_t(w & 0x3FF);
      s.draw_area_top = int32_t((w >> 10) & 0x3FF);
      gpu_track_split_halves();
      push_draw_area();
      gpu_ws_update_backend_surface();
      diagnostics_hooks.diag_gpu_timeline_push(3, s.draw_area_left, s.draw_area_top);
      break;
    case 0xE4:
      s.draw_area_right = int32_t(w & 0x3FF);
      s.draw_area_bottom = int32_t((w >> 10) & 0x3FF);
      gpu_track_split_halves();
      push_draw_area();
      gpu_ws_update_backend_surface();
      break;
    case 0xE5:
      set_draw_offset(w);
      break;
    // Takes E6h, and would treat any other opcode routed here as mask bits too.
    default:
      s.set_mask_bit = w & 1;
      s.check_mask_bit = (w >> 1) & 1;
      gpu_backend_set_mask_bits(int(s.set_mask_bit), int(s.check_mask_bit));
      break;
  }
}
