// Software fill, copy, single pixels, uploads, read-out and the display
// conversion. These address video memory directly with wrap-around and
// ignore the draw area.
#include <cstring>

#include "gpu/soft_raster.h"

namespace {
uint16_t* row_of(int y) { return soft.vram + (y & 511) * kVramWidth; }

constexpr uint32_t expand5(uint32_t c) { return (c << 3) | (c >> 2); }

uint32_t argb(uint16_t p) {
  return 0xFF000000u | expand5(p & 0x1F) << 16 | expand5((p >> 5) & 0x1F) << 8 |
         expand5((p >> 10) & 0x1F);
}
}  // namespace

void gpu_soft_fill(int x, int y, int w, int h, uint32_t colour) {
  if (w <= 0 || h <= 0) return;
  const uint16_t c = uint16_t(colour);
  const int x0 = x & 1023;
  const int first = std::min(w, 1024 - x0);
  for (int i = 0; i < h; ++i) {
    uint16_t* row = row_of(y + i);
    std::fill(row + x0, row + x0 + first, c);
    for (int j = first; j < w; j += 1024) std::fill(row, row + std::min(w - j, 1024), c);
  }
  gpu_soft_mark_rect_rows_dirty(x, y & 511, w, h);
}

void gpu_soft_copy(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
  if (w <= 0 || h <= 0) return;
  uint16_t line[kVramWidth];
  w = std::min(w, kVramWidth);
  const uint16_t set_bit = soft.set_mask ? 0x8000 : 0;
  for (int i = 0; i < h; ++i) {
    const uint16_t* src = row_of(src_y + i);
    for (int j = 0; j < w; ++j) line[j] = src[(src_x + j) & 1023];
    const int dr = (dst_y + i) & 511;
    uint16_t* dst = row_of(dr);
    for (int j = 0; j < w; ++j) {
      uint16_t& d = dst[(dst_x + j) & 1023];
      if (soft.check_mask && (d & 0x8000)) continue;
      d = uint16_t(line[j] | set_bit);
    }
    if (gpu_soft_dirty_rows_enabled()) gpu_soft_mark_row_dirty(dr);
  }
}

void gpu_soft_poke(int x, int y, uint16_t colour) {
  row_of(y)[x & 1023] = colour;
  if (gpu_soft_dirty_rows_enabled()) gpu_soft_mark_row_dirty(y & 511);
}

uint16_t gpu_soft_vram_read(int x, int y) { return row_of(y)[x & 1023]; }

void gpu_soft_upload(int x, int y, int w, int h, const uint16_t* pixels) {
  if (w <= 0 || h <= 0 || !pixels || !soft.vram) return;
  if (x == 0 && y == 0 && w == kVramWidth && h == kVramHeight) {
    if (pixels != soft.vram) std::memcpy(soft.vram, pixels, kVramWidth * kVramHeight * 2);
    gpu_soft_mark_all_rows_dirty();
    return;
  }
  for (int i = 0; i < h; ++i) {
    uint16_t* row = row_of(y + i);
    const uint16_t* src = pixels + int64_t(i) * w;
    for (int j = 0; j < w; ++j) row[(x + j) & 1023] = src[j];
    if (gpu_soft_dirty_rows_enabled()) gpu_soft_mark_row_dirty((y + i) & 511);
  }
}

void gpu_soft_vram_transfer_out(int x, int y, int w, int h, uint16_t* out) {
  if (w <= 0 || h <= 0 || !out || !soft.vram) return;
  if (x == 0 && y == 0 && w == kVramWidth && h == kVramHeight) {
    std::memcpy(out, soft.vram, kVramWidth * kVramHeight * 2);
    return;
  }
  for (int i = 0; i < h; ++i) {
    const uint16_t* row = row_of(y + i);
    uint16_t* dst = out + int64_t(i) * w;
    for (int j = 0; j < w; ++j) dst[j] = row[(x + j) & 1023];
  }
}

int gpu_soft_render_display(uint32_t* out, int pitch, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return 0;
  for (int i = 0; i < h; ++i) {
    uint32_t* dst = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + int64_t(pitch) * i);
    const uint16_t* row = row_of(y + i);
    for (int j = 0; j < w; ++j) dst[j] = argb(row[(x + j) & 1023]);
  }
  return w * h;
}

// Without a high-resolution shadow the display is read at 1x.
int gpu_soft_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h) {
  return gpu_soft_render_display(out, pitch, x, y, w, h);
}
