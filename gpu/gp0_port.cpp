// The GP0 port: command collection, polylines, the CPU-to-VRAM pixel stream
// and GPUREAD.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/hooks/diagnostics.h"
#include "gpu/backend.h"
#include "gpu/gpu_exec.h"
#include "gpu/gpu_services.h"
#include "gpu/gpu_state.h"
#include "gpu/ports.h"
#include "gpu/soft_raster_api.h"
#include "gpu/widescreen/ws_adjust.h"
#include "gpu/widescreen/ws_dispatch.h"
#include "gpu/widescreen/ws_wide_region.h"

namespace {

// Rectangle of a finished CPU-to-VRAM transfer, gathered for the backend.
uint16_t staging[kVramWidth * kVramHeight];

bool segment_in_range(int32_t x, int32_t y) {
  const GpuState& s = gpu_regs;
  return std::abs(x - s.polyline_prev_x) <= 1023 && std::abs(y - s.polyline_prev_y) <= 511;
}

void polyline_vertex(uint32_t word, int32_t* x, int32_t* y) {
  gpu_decode_vertex_xy(word, x, y);
  *x += gpu_regs.draw_offset_x;
  *y += gpu_regs.draw_offset_y;
}

void flat_polyline_word(uint32_t word, bool terminator) {
  GpuState& s = gpu_regs;
  if (terminator && s.polyline_has_prev >= 2) {
    s.gp0_state = kGp0Idle;
    return;
  }
  int32_t x, y;
  polyline_vertex(word, &x, &y);
  if (s.polyline_has_prev == 0) {
    s.polyline_has_prev = 1;
  } else {
    if (segment_in_range(x, y))
      gpu_backend_draw_line(s.polyline_prev_x, s.polyline_prev_y, x, y, s.polyline_color);
    if (s.polyline_has_prev < 2) s.polyline_has_prev++;
  }
  s.polyline_prev_x = x;
  s.polyline_prev_y = y;
}

void shaded_polyline_word(uint32_t word, uint16_t c15, bool terminator) {
  GpuState& s = gpu_regs;
  int32_t x, y;
  switch (s.polyline_has_prev) {
    case 0:
      polyline_vertex(word, &x, &y);
      s.polyline_prev_x = x;
      s.polyline_prev_y = y;
      s.polyline_prev_c = s.polyline_color;
      s.polyline_has_prev = 1;
      break;
    case 1:
    case 3:
      if (s.polyline_has_prev == 3 && terminator) {
        s.gp0_state = kGp0Idle;
        break;
      }
      s.polyline_color = c15;
      s.polyline_has_prev = 2;
      break;
    default:
      polyline_vertex(word, &x, &y);
      if (segment_in_range(x, y))
        gpu_backend_draw_shaded_line(s.polyline_prev_x, s.polyline_prev_y, s.polyline_prev_c, x, y,
                                     s.polyline_color);
      s.polyline_prev_x = x;
      s.polyline_prev_y = y;
      s.polyline_prev_c = s.polyline_color;
      s.polyline_has_prev = 3;
      break;
  }
}

// Stores one streamed pixel and advances the cursor; false once the
// rectangle is full (the transfer has then ended).
bool stream_pixel(uint16_t pixel) {
  GpuState& s = gpu_regs;
  const int x = (s.vram_write_x + s.vram_write_col) & 0x3FF;
  const int y = (s.vram_write_y + s.vram_write_row) & 0x1FF;
  if (!(s.check_mask_bit && (gpu_backend_vram_read(x, y) & 0x8000))) {
    gpu_vram()[y * kVramWidth + x] = s.set_mask_bit ? uint16_t(pixel | 0x8000) : pixel;
    if (gpu_soft_dirty_rows_enabled()) gpu_soft_mark_row_dirty(y);
  }
  if (++s.vram_write_col >= s.vram_write_w) {
    s.vram_write_col = 0;
    if (++s.vram_write_row >= s.vram_write_h) {
      gpu_gp0_end_vram_write();
      return false;
    }
  }
  return true;
}

void stream_word(uint32_t word) {
  gpu_history_note_a0_word(word);
  if (!stream_pixel(uint16_t(word))) return;
  if (!stream_pixel(uint16_t(word >> 16))) return;
  if (--gpu_regs.vram_write_remaining == 0) gpu_gp0_end_vram_write();
}

void start_command(uint32_t word, int n) {
  GpuState& s = gpu_regs;
  s.gp0_cmd_buf[0] = word;
  s.gp0_cmd_source_addr = s.gp0_next_source_addr;
  s.gp0_words_collected = 1;
  s.gp0_words_needed = n;
  if (n == 1) {
    gpu_gp0_dispatch();
  } else {
    s.gp0_state = kGp0Collecting;
  }
}

void start_polyline(uint32_t word, uint16_t c15) {
  GpuState& s = gpu_regs;
  s.polyline_semi_trans = (word >> 25) & 1;
  s.polyline_color = s.polyline_prev_c = c15;
  s.polyline_has_prev = 0;
  gpu_backend_set_semi_transparency(int(s.polyline_semi_trans), int(s.semi_transparency));
  s.gp0_state = (word >> 28) & 1 ? kGp0ShadedPolyline : kGp0FlatPolyline;
  gpu_count_class(0x40);
  gpu_count_opcode(uint8_t(word >> 24));
}

}  // namespace


uint32_t gpu_color15(uint32_t word) {
  return ((word >> 3) & 0x1F) | ((word >> 6) & 0x3E0) | ((word >> 9) & 0x7C00);
}

int gpu_gp0_command_words(uint8_t op) {
  if (op <= 0x1F) return op == 0x02 ? 3 : 1;
  if (op >= 0xE0) return op <= 0xEF || op == 0xFF ? 1 : 0;
  if (op < 0x40) {
    static const int polygon_words[8] = {4, 7, 5, 9, 6, 9, 8, 12};
    return polygon_words[(op - 0x20) >> 2];
  }
  if (op < 0x60) {
    if (op & 0x08) return -1;
    return op < 0x50 ? 3 : 4;
  }
  if (op < 0x80) {
    const int size = (op >> 3) & 3;
    const bool textured = op & 0x04;
    if (size == 0) return textured ? 4 : 3;
    return textured ? 3 : 2;
  }
  if (op < 0xA0) return 4;
  return 3;
}

void gpu_gp0_set_next_source_addr(uint32_t addr) { gpu_regs.gp0_next_source_addr = addr; }

void gpu_gp0_write(uint32_t word) {
  GpuState& s = gpu_regs;
  gpu_count_word();
  const uint16_t c15 = uint16_t(gpu_color15(word));
  const bool terminator = (word & 0xF000F000u) == 0x50005000u;
  switch (s.gp0_state) {
    case kGp0Idle: {
      const uint8_t opcode = uint8_t(word >> 24);
      const int n = gpu_gp0_command_words(opcode);
      if (n == 0) {
        char message[96];
        std::snprintf(message, sizeof message, "GPU GP0 unknown command 0x%02X (word 0x%08X)",
                      opcode, word);
        diagnostics_hooks.diag_fatal_halt(message);
      }
      if (n < 0) {
        start_polyline(word, c15);
      } else {
        start_command(word, n);
      }
      break;
    }
    case kGp0Collecting:
      s.gp0_cmd_buf[s.gp0_words_collected++] = word;
      if (s.gp0_words_collected >= s.gp0_words_needed) {
        s.gp0_state = kGp0Idle;
        gpu_gp0_dispatch();
      }
      break;
    case kGp0CpuToVram:
      stream_word(word);
      break;
    case kGp0FlatPolyline:
      flat_polyline_word(word, terminator);
      break;
    case kGp0ShadedPolyline:
      shaded_polyline_word(word, c15, terminator);
      break;
    default:
      break;
  }
}

void gpu_gp0_end_vram_write() {
  GpuState& s = gpu_regs;
  const int x = s.vram_write_x, y = s.vram_write_y, w = s.vram_write_w, h = s.vram_write_h;
  uint16_t* out = staging;
  const uint16_t* vram = gpu_vram();
  for (int j = 0; j < h; ++j) {
    const uint16_t* row = vram + ((y + j) & 0x1FF) * kVramWidth;
    for (int i = 0; i < w; ++i) *out++ = row[(x + i) & 0x3FF];
  }
  gpu_backend_upload(x, y, w, h, staging);
  if ((s.display_depth & 1) && w >= 256 && s.fmv_hold_frames <= 0) {
    const uint32_t edge = uint32_t(x + w < 1024 ? x + w : 1024);
    if (edge > s.fmv_upload_edge) s.fmv_upload_edge = edge;
  }
  s.gp0_state = kGp0Idle;
  s.vram_write_remaining = 0;
  mods_hooks.xlate_on_vram_upload(x, y, w, h);
}

namespace {
using VramRead = uint16_t (*)(int x, int y);

// Moves the read cursor n pixels on, n reaching at most the row's end.
void advance_read_cursor(uint32_t n) {
  GpuState& s = gpu_regs;
  s.vram_read_col = uint16_t(s.vram_read_col + n);
  if (s.vram_read_col >= s.vram_read_w) {
    s.vram_read_col = 0;
    if (++s.vram_read_row >= s.vram_read_h) s.vram_read_active = 0;
  }
}

uint16_t read_next_pixel(VramRead read) {
  GpuState& s = gpu_regs;
  const uint16_t p = read((s.vram_read_x + s.vram_read_col) & 0x3FF, (s.vram_read_y + s.vram_read_row) & 0x1FF);
  advance_read_cursor(1);
  return p;
}

// Both halves from the row under the cursor, which has two pixels left.
uint32_t read_pixel_pair(VramRead read) {
  GpuState& s = gpu_regs;
  const int x = s.vram_read_x + s.vram_read_col, y = (s.vram_read_y + s.vram_read_row) & 0x1FF;
  const uint32_t low = read(x & 0x3FF, y);
  const uint32_t high = read((x + 1) & 0x3FF, y);
  advance_read_cursor(2);
  return low | high << 16;
}

// A word through the backend's reader, pixel by pixel.
uint32_t read_word_by_pixels() {
  GpuState& s = gpu_regs;
  const VramRead read = gpu_active_backend()->vram_read;
  if (s.vram_read_col + 1u < s.vram_read_w) return read_pixel_pair(read);
  uint32_t result = read_next_pixel(read);
  if (s.vram_read_active) result |= uint32_t(read_next_pixel(read)) << 16;
  return result;
}

// The read cursor's place in the row the backend lets us read in place:
// VRAM read-back loops take a word as two loads. It holds while the backend's
// view is the one it was taken for and `left` is not 0: every writer of the
// transfer's rectangle, cursor or active flag forgets it, so that a word
// tests one count. The pixels are the backend's own, so writes and draws show
// through.
struct ReadRow {
  const uint16_t* next;
  uint32_t left;  // pixels before the row's end or VRAM's right edge
  uint32_t view;
} read_row;

void keep_read_row() {
  const GpuState& s = gpu_regs;
  const auto row_of = gpu_active_backend()->vram_row;
  read_row.left = 0;
  if (!s.vram_read_active || !row_of) return;
  const uint32_t x = (s.vram_read_x + s.vram_read_col) & 0x3FF;
  read_row.next = row_of((s.vram_read_y + s.vram_read_row) & 0x1FF) + x;
  read_row.left = std::min<uint32_t>(s.vram_read_w - s.vram_read_col, kVramWidth - x);
  read_row.view = gpu_vram_view_changes.load(std::memory_order_relaxed);
}

// A word read: noted in the history and latched.
[[gnu::always_inline]] inline uint32_t word_read(GpuState& s, uint32_t word, bool ended) {
  gpu_history_note_c0_read(word, ended);
  s.gpuread_latch = word;
  return word;
}

// Out of line: the word in the row then needs no frame. With no transfer
// the latch answers.
[[gnu::noinline]] uint32_t read_word_and_keep_row() {
  GpuState& s = gpu_regs;
  if (!s.vram_read_active) return s.gpuread_latch;
  const uint32_t result = read_word_by_pixels();
  keep_read_row();
  return word_read(s, result, s.vram_read_active == 0);
}
}  // namespace

void gpu_read_row_forget() { read_row.left = 0; }

uint32_t gpu_read_data() {
  // Short of the row's last word the cursor stays in the row, and a kept row
  // means a transfer is active.
  if (read_row.left <= 2 || read_row.view != gpu_vram_view_changes.load(std::memory_order_relaxed)) [[unlikely]] {
    return read_word_and_keep_row();
  }
  GpuState& s = gpu_regs;
  const uint32_t result = read_row.next[0] | uint32_t(read_row.next[1]) << 16;
  read_row.next += 2;
  read_row.left -= 2;
  s.vram_read_col = uint16_t(s.vram_read_col + 2);
  return word_read(s, result, false);  // the row's last word ends a transfer
}

void gpu_gp0_dispatch() {
  const uint8_t opcode = uint8_t(gpu_regs.gp0_cmd_buf[0] >> 24);
  gpu_count_opcode(opcode);
  const bool twice = gpu_ws_note_command(opcode);
  gpu_count_class(opcode);
  if (twice) {
    for (int side : {0, 1}) {
      gpu_ws_set_duplicate_side(side);
      gpu_gp0_execute(opcode);
    }
    gpu_ws_set_duplicate_side(-1);
    return;
  }
  gpu_gp0_execute(opcode);
}
