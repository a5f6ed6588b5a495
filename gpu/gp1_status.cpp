// The GP1 control port, GPUSTAT and the display geometry derived from them.
#include <algorithm>
#include <cstdio>

#include "core/hooks/diagnostics.h"
#include "gpu/backend.h"
#include "gpu/display.h"
#include "gpu/gpu_services.h"
#include "gpu/gpu_state.h"
#include "gpu/ports.h"
#include "platform/platform.h"

namespace {

// Keeps up to four different display start columns, oldest first. A column already in the list
// returns early and keeps its place.
void remember_display_buffer_x(uint32_t x) {
  GpuModuleState& m = gpu_module;
  for (int i = 0; i < m.display_buffer_count; ++i)
    if (m.display_buffer_x[i] == x) return;
  // With the list full, the oldest entry drops out: 0, 320, 640, 16 followed by 512 becomes 320,
  // 640, 16, 512.
  if (m.display_buffer_count == 4) {
    std::copy(m.display_buffer_x + 1, m.display_buffer_x + 4, m.display_buffer_x);
    m.display_buffer_x[3] = x;
  } else {
    m.display_buffer_x[m.display_buffer_count++] = x;
  }
}

// Splits the word into two 10-bit lines: 0x40010 gives y1 = 16, y2 = 256 and 240 lines. An
// inverted range counts as 0 lines, so the unsigned subtraction can't wrap.
void set_vertical_range(uint32_t word) {
  GpuState& s = gpu_regs;
  const uint32_t y1 = word & 0x3FF, y2 = (word >> 10) & 0x3FF;
  const uint32_t lines = y2 >= y1 ? y2 - y1 : 0;
  // In 24-bit mode a changed height voids the tracked upload edge and starts a three-frame hold,
  // which gpu_display_take_hold counts down.
  if ((s.display_depth & 1) && s.fmv_last_height != 0 && s.fmv_last_height != lines) {
    s.fmv_upload_edge = 0;
    s.fmv_hold_frames = 3;
  }
  s.v_display_y1 = y1;
  s.v_display_y2 = y2;
  // An empty range leaves the last height alone, so the next real range is compared with the last
  // one that had lines.
  if (y2 > y1) s.fmv_last_height = lines;
}

void set_display_mode(uint32_t word) {
  GpuState& s = gpu_regs;
  s.hres1 = word & 3;
  s.vres = (word >> 2) & 1;
  s.video_mode = (word >> 3) & 1;
  psx_vblank_set_pal(int(s.video_mode));
  const uint32_t depth = (word >> 4) & 1;
  // Compare before storing. The upload edge is only read in 24-bit mode, and one tracked before a
  // depth change must not size the new picture.
  if (depth != s.display_depth) s.fmv_upload_edge = 0;
  s.display_depth = depth;
  s.vertical_interlace = (word >> 5) & 1;
  // Without interlace GPUSTAT bit 13 must not keep the last field.
  if (!s.vertical_interlace) s.interlace_field = 0;
  s.hres2 = (word >> 6) & 1;
  s.reverse_flag = (word >> 7) & 1;
}

// Loads the GPUREAD latch by the low four bits of the word. Indices without a case leave the latch
// as it was.
void answer_info(uint32_t word) {
  GpuState& s = gpu_regs;
  switch (word & 0xF) {
    case 2:
      s.gpuread_latch = s.texture_window_value;
      break;
    case 3:
      s.gpuread_latch = (uint32_t(s.draw_area_top) << 10) | uint32_t(s.draw_area_left);
      break;
    case 4:
      s.gpuread_latch = (uint32_t(s.draw_area_bottom) << 10) | uint32_t(s.draw_area_right);
      break;
    case 5:
      // The offsets are signed, so each is masked to 11 bits: -1 in both gives 0x3FFFFF, with no
      // sign bits spilling over.
      s.gpuread_latch = ((uint32_t(s.draw_offset_y) << 11) & 0x3FF800) |
                        (uint32_t(s.draw_offset_x) & 0x7FF);
      break;
    case 7:
      s.gpuread_latch = 2;
      break;
    case 8:
      s.gpuread_latch = 0;
      break;
    default:
      break;
  }
}

// A guest that polls GPUSTAT for the field bit instead of waiting for the
// interrupt gets a VBlank after 1000 reads in one frame.
constinit VarnlodeV4::EnvSwitch poll_hack{"PSX_POLLHACK_VBLANK", EnvSwitchStyle::on_if_one};

}  // namespace

void gpu_gp1_write(uint32_t word) {
  GpuState& s = gpu_regs;
  // Bits 30 and 31 are ignored, so a top byte of 0x45 acts as command 0x05.
  const uint32_t command = (word >> 24) & 0x3F;
  switch (command) {
    case 0x00:
      gpu_reset(false);
      break;
    case 0x01:
      // This tests the old state, so it has to come before gp0_state goes idle; it ends the HD
      // upload of a transfer cut short.
      if (s.gp0_state == kGp0CpuToVram) gpu_backend_hd_upload(0);
      s.gp0_state = kGp0Idle;
      s.gp0_words_collected = 0;
      s.gp0_words_needed = 0;
      s.vram_write_remaining = 0;
      break;
    case 0x02:
      s.irq1_flag = 0;
      break;
    case 0x03:
      s.display_disabled = word & 1;
      break;
    case 0x04:
      s.dma_direction = word & 3;
      break;
    case 0x05:
      // For example, 0x0503C140 gives x = 320 and y = 240.
      s.display_area_x = word & 0x3FF;
      s.display_area_y = (word >> 10) & 0x1FF;
      remember_display_buffer_x(s.display_area_x);
      diagnostics_hooks.diag_gpu_timeline_push(2, int32_t(s.display_area_x), int32_t(s.display_area_y));
      break;
    case 0x06:
      s.h_display_x1 = word & 0xFFF;
      s.h_display_x2 = (word >> 12) & 0xFFF;
      break;
    case 0x07:
      set_vertical_range(word);
      break;
    case 0x08:
      set_display_mode(word);
      break;
    default:
      if (command >= 0x10 && command <= 0x1F) {
        answer_info(word);
        break;
      }
      char message[96];
      std::snprintf(message, sizeof message, "GPU GP1 unknown command 0x%02X (word 0x%08X)",
                    command, word);
      diagnostics_hooks.diag_fatal_halt(message);
  }
}

uint32_t gpu_read_status() {
  GpuState& s = gpu_regs;
  // The count starts over at 1000 even with the switch off. With it on, lcf flips before the word
  // is built, so this same read already returns the new bit 31.
  if (++gpu_module.status_read_count >= 1000) {
    gpu_module.status_read_count = 0;
    if (poll_hack.enabled()) {
      gpu_count_poll_hack();
      s.lcf ^= 1;
      psx_irq_raise(kIrqVblank, 0);
      diagnostics_hooks.diag_event_ring_push(kEventDeq, 16, 0xFFFFFFFFu);
    }
  }
  uint32_t v = 0;
  v |= s.texpage_x & 0xF;
  v |= (s.texpage_y & 1) << 4;
  v |= (s.semi_transparency & 3) << 5;
  v |= (s.texpage_colors & 3) << 7;
  v |= (s.dither_enabled & 1) << 9;
  v |= (s.draw_to_display & 1) << 10;
  v |= (s.set_mask_bit & 1) << 11;
  v |= (s.check_mask_bit & 1) << 12;
  v |= (s.interlace_field & 1) << 13;
  v |= (s.reverse_flag & 1) << 14;
  v |= (s.texture_disable & 1) << 15;
  v |= (s.hres2 & 1) << 16;
  v |= (s.hres1 & 3) << 17;
  v |= (s.vres & 1) << 19;
  v |= (s.video_mode & 1) << 20;
  v |= (s.display_depth & 1) << 21;
  v |= (s.vertical_interlace & 1) << 22;
  v |= (s.display_disabled & 1) << 23;
  v |= (s.irq1_flag & 1) << 24;
  // Set for any direction other than 0.
  v |= uint32_t((s.dma_direction & 3) != 0) << 25;
  // Bits 26 and 28 always read as ready. Right after gpu_reset the word is 0x14800000: these two
  // plus display disabled.
  v |= 1u << 26;
  v |= uint32_t(s.vram_read_active != 0) << 27;
  v |= 1u << 28;
  v |= (s.dma_direction & 3) << 29;
  v |= (s.lcf & 1) << 31;
  return v;
}

// Derives picture size and placement from the raw ranges. Width comes from the horizontal range
// and the clocks per pixel, height from the vertical range clipped to the lines a screen shows.
void gpu_display_geometry(DisplayGeometry* out) {
  const GpuState& s = gpu_regs;
  DisplayGeometry g{};
  g.vram_x = int32_t(s.display_area_x);
  g.vram_y = int32_t(s.display_area_y);
  g.is_24bit = s.display_depth & 1;
  g.disabled = s.display_disabled;

  static const int divisors[4] = {10, 8, 5, 4};
  static const int nominal[4] = {256, 320, 512, 640};
  const int divisor = s.hres2 ? 7 : divisors[s.hres1 & 3];
  int width = s.hres2 ? 368 : nominal[s.hres1 & 3];
  if (s.h_display_x2 > s.h_display_x1) {
    // Rounds to a multiple of 4: 0x200 to 0xC00 at divisor 10 is 256 + 2, masked to 256. Ranges
    // under two pixels would give 0 and become 4.
    width = ((int(s.h_display_x2 - s.h_display_x1) / divisor + 2) & ~3);
    if (width == 0) width = 4;
  }
  g.width = std::min(width, 640);

  const bool pal = s.video_mode == 1;
  int frame, lines, top, cut, centre;
  const int y1 = int(s.v_display_y1), y2 = int(s.v_display_y2);
  // An empty range falls back to a full 240-line frame with no offsets.
  if (y2 <= y1) {
    frame = lines = 240;
    top = cut = centre = 0;
  } else {
    // The visible lines are 16 to 256, or 20 to 308 for PAL, which makes frames of 240 and 288
    // lines.
    const int first_min = pal ? 20 : 16, last_max = pal ? 308 : 256;
    frame = pal ? 288 : 240;
    const int first = std::max(y1, first_min);
    const int last = std::min(std::max(y2, first_min), last_max);
    if (last <= first) {
      lines = top = cut = centre = 0;
    } else {
      lines = last - first;
      top = first - first_min;
      // Lines requested above the visible window: y1 = 10 without PAL cuts 6.
      cut = y1 <= first_min ? first_min - y1 : 0;
      // Half the distance of the edges' sum from a fixed reference: 26 to 250 without PAL gives
      // (276 - 272) / 2 = 2.
      centre = int16_t(first + last - (pal ? 326 : 272)) / 2;
    }
  }
  if (s.vres) {
    frame *= 2;
    lines *= 2;
    top *= 2;
    cut *= 2;
  }
  // Outside 24-bit mode the frame is just the picture. In 24-bit mode the full frame stays, and
  // the picture sits top_offset lines down, clipped to what remains below.
  if (!g.is_24bit) {
    g.height = g.frame_height = std::min(lines, 512);
    g.top_offset = 0;
    g.top_cut = 0;
  } else {
    g.frame_height = frame;
    g.top_offset = std::min(top, frame);
    g.height = top < frame ? std::min(lines, frame - top) : 0;
    g.top_cut = cut;
  }
  g.y_center_offset = s.vres ? centre * 2 : centre;
  *out = g;
}

void gpu_display_ranges(uint32_t* x1, uint32_t* x2, uint32_t* y1, uint32_t* y2, uint32_t* hres1,
                        uint32_t* hres2) {
  const GpuState& s = gpu_regs;
  // Callers may pass null for values they don't need.
  if (x1) *x1 = s.h_display_x1;
  if (x2) *x2 = s.h_display_x2;
  if (y1) *y1 = s.v_display_y1;
  if (y2) *y2 = s.v_display_y2;
  if (hres1) *hres1 = s.hres1;
  if (hres2) *hres2 = s.hres2;
}

int gpu_display_is_24bit() { return int(gpu_regs.display_depth & 1); }

uint32_t gpu_display_fmv_width(uint32_t vram_x, uint32_t width) {
  const GpuState& s = gpu_regs;
  if (width == 0 || !(s.display_depth & 1)) return width;
  const uint32_t x = vram_x & 0x3FF;
  if (s.fmv_upload_edge == 0 || s.fmv_upload_edge <= x) return 0;
  // A VRAM column holds 2 bytes and a 24-bit pixel 3, so an edge at 480 with x = 0 gives 960 / 3 =
  // 320 pixels, capped at width.
  const uint32_t bytes = 2 * (s.fmv_upload_edge - x);
  if (bytes < 3) return 0;
  return std::min(bytes / 3, width);
}

void gpu_display_reset_fmv_width() { gpu_regs.fmv_upload_edge = 0; }

// Uses up one held frame per call: a hold of 3 answers 1 three times, then 0.
int gpu_display_take_hold() {
  if (gpu_regs.fmv_hold_frames > 0) {
    gpu_regs.fmv_hold_frames--;
    return 1;
  }
  return 0;
}

void gpu_display_clear_hold() { gpu_regs.fmv_hold_frames = 0; }
