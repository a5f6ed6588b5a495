// The register block, power-on initialisation and reset.
#include <cstring>

#include "core/zero_fill.h"
#include "gpu/backend.h"
#include "gpu/gpu_services.h"
#include "gpu/gpu_state.h"
#include "gpu/ports.h"
#include "gpu/soft_raster_api.h"
#include "gpu/widescreen/widescreen.h"

// The one register block and module state that the GPU's sources share.
GpuState gpu_regs;
GpuModuleState gpu_module;

// GP1 command 0 passes false and keeps video memory; gpu_init passes true.
void gpu_reset(bool clear_vram) {
  GpuState& s = gpu_regs;
  if (clear_vram) {
    memory_zero(gpu_vram(), kVramWidth * kVramHeight * sizeof(uint16_t));
    // The clear bypasses the rasteriser, so every row has to be marked as changed.
    gpu_soft_mark_all_rows_dirty();
  }
  gpu_backend_init(gpu_vram());

  s.gp0_state = kGp0Idle;
  s.gp0_words_collected = 0;
  s.gp0_words_needed = 0;
  std::memset(s.gp0_cmd_buf, 0, sizeof s.gp0_cmd_buf);
  s.gp0_next_source_addr = 0xFFFFFFFFu;
  s.gp0_cmd_source_addr = 0xFFFFFFFFu;

  s.polyline_color = 0;
  s.polyline_prev_x = s.polyline_prev_y = 0;
  s.polyline_prev_c = 0;
  s.polyline_semi_trans = 0;
  s.polyline_has_prev = 0;
  s.vram_write_x = s.vram_write_y = s.vram_write_w = s.vram_write_h = 0;
  s.vram_write_col = s.vram_write_row = 0;
  s.vram_write_remaining = 0;
  s.vram_read_active = 0;
  s.vram_read_x = s.vram_read_y = s.vram_read_w = s.vram_read_h = 0;
  s.vram_read_col = s.vram_read_row = 0;
  // The read transfer was just cancelled, so a row kept for it no longer applies.
  gpu_read_row_forget();

  s.texpage_x = s.texpage_y = s.semi_transparency = s.texpage_colors = 0;
  s.dither_enabled = 0;
  // The backend is told about dithering by call, so clearing the register alone would leave it
  // behind.
  gpu_backend_set_dither(0);
  s.draw_to_display = s.set_mask_bit = s.check_mask_bit = 0;
  s.interlace_field = s.reverse_flag = s.texture_disable = 0;
  s.draw_area_left = s.draw_area_top = s.draw_area_right = s.draw_area_bottom = 0;
  GpuModuleState& m = gpu_module;
  m.left_half_drawn = m.right_half_drawn = 0;
  m.seen_width = m.seen_height = 0;
  m.left_half_age = m.right_half_age = 255;
  m.remembered_width = m.remembered_height = 0;
  s.draw_offset_x = s.draw_offset_y = 0;
  s.texture_window_value = 0;

  s.hres2 = s.hres1 = s.vres = 0;
  s.video_mode = 0;
  psx_vblank_set_pal(0);
  s.display_depth = 0;
  s.vertical_interlace = 0;
  s.display_disabled = 1;
  s.irq1_flag = 0;
  s.dma_direction = 0;
  s.lcf = 0;
  s.display_area_x = s.display_area_y = 0;
  s.h_display_x1 = 0x200;
  s.h_display_x2 = 0xC00;
  s.v_display_y1 = 0x10;
  s.v_display_y2 = 0x100;
  s.gpuread_latch = 0;
  m.status_read_count = 0;

  s.fmv_upload_edge = 0;
  s.fmv_hold_frames = 0;
  s.fmv_last_height = 0;
  gpu_ws_reset_scene();
}

void gpu_init() {
  gpu_reset(true);
  // gpu_reset sets video_mode to 0, so the chosen default has to be applied after it.
  gpu_regs.video_mode = gpu_module.video_standard_default;
  psx_vblank_set_pal(int(gpu_module.video_standard_default));
}

void gpu_set_video_standard(int pal) {
  // Storing the default as well as the live register lets the choice survive a later gpu_init. Any
  // nonzero argument counts as 1.
  gpu_module.video_standard_default = gpu_regs.video_mode = pal != 0 ? 1 : 0;
  psx_vblank_set_pal(pal != 0 ? 1 : 0);
}
