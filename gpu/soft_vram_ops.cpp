// Software fill, copy, single pixels, uploads, read-out and the display
// conversion. These address video memory directly with wrap-around and
// ignore the draw area.
#include <cstring>
#include <memory>
#include <new>

#include "gpu/soft_raster.h"

namespace {
// Masking wraps rows both ways: y 512 gives row 0 and y -1 gives row 511.
uint16_t* row_of(int y) { return soft.vram + (y & 511) * kVramWidth; }
}  // namespace

void gpu_soft_fill(int x, int y, int w, int h, uint32_t colour) {
  if (w <= 0 || h <= 0) return;
  const uint16_t c = uint16_t(colour);
  const int x0 = x & 1023;
  // The first run stops at the right edge and the rest restarts at column 0: x 1000 with w 100
  // fills 24 pixels from column 1000, then 76 from column 0.
  const int first = std::min(w, 1024 - x0);
  for (int i = 0; i < h; ++i) {
    uint16_t* row = row_of(y + i);
    std::fill(row + x0, row + x0 + first, c);
    // A pass covers at most one row width, so a w above 1024 repaints columns and stays inside the
    // row.
    for (int j = first; j < w; j += 1024) std::fill(row, row + std::min(w - j, 1024), c);
  }
  gpu_soft_mark_rect_rows_dirty(x, y & 511, w, h);
  if (soft.shadow) soft_shadow_fill(x, y, w, h, c);
}

// The shadow blocks of a copy's source row, saved before its destination row
// is written; each block goes where its pixel goes.
class ShadowCopyRow {
 public:
  // A failed allocation leaves a null pointer instead of throwing, the same state as having no
  // shadow, and active() reports both.
  explicit ShadowCopyRow(int w)
      : s_(soft.scale),
        blocks_(soft.shadow ? new (std::nothrow) uint16_t[size_t(s_) * s_ * w] : nullptr) {}

  bool active() const { return blocks_ != nullptr; }

  // Block j holds the s_ by s_ shadow pixels of source pixel j, row after row: at scale 2, pixel 3
  // takes entries 12 to 15. The column wraps per pixel, so a source crossing the right edge needs
  // no special case.
  void save(int src_x, int sr, int w) {
    for (int j = 0; j < w; ++j) {
      uint16_t* block = blocks_.get() + j * s_ * s_;
      const int column = ((src_x + j) & 1023) * s_;
      for (int k = 0; k < s_; ++k) std::copy_n(pixel(column, sr * s_ + k), s_, block + k * s_);
    }
  }

  void put(int j, int dc, int dr, uint16_t set_bit) {
    const uint16_t* block = blocks_.get() + j * s_ * s_;
    for (int k = 0; k < s_; ++k) {
      uint16_t* dst = pixel(dc * s_, dr * s_ + k);
      for (int m = 0; m < s_; ++m) dst[m] = uint16_t(block[k * s_ + m] | set_bit);
    }
  }

 private:
  static uint16_t* pixel(int column, int row) {
    return soft.shadow + int64_t(row) * soft.shadow_width + column;
  }

  int s_;
  std::unique_ptr<uint16_t[]> blocks_;
};

// Each source row is read whole before its destination row is written, so a sideways copy onto the
// same row keeps its source. Rows go top to bottom, so a copy one row down reads rows it has
// already written.
void gpu_soft_copy(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
  if (w <= 0 || h <= 0) return;
  uint16_t line[kVramWidth];
  // The clamp bounds both `line` and the blocks allocated for the shadow, so it has to come before
  // either is used.
  w = std::min(w, kVramWidth);
  const uint16_t set_bit = soft.set_mask ? 0x8000 : 0;
  // Without room for the blocks the shadow stays out of the whole copy.
  ShadowCopyRow shadow(w);
  for (int i = 0; i < h; ++i) {
    const int sr = (src_y + i) & 511;
    const uint16_t* src = row_of(sr);
    for (int j = 0; j < w; ++j) line[j] = src[(src_x + j) & 1023];
    if (shadow.active()) shadow.save(src_x, sr, w);
    const int dr = (dst_y + i) & 511;
    uint16_t* dst = row_of(dr);
    for (int j = 0; j < w; ++j) {
      const int dc = (dst_x + j) & 1023;
      uint16_t& d = dst[dc];
      // A protected pixel is skipped before the shadow write too, so both keep their old contents
      // there.
      if (soft.check_mask && (d & 0x8000)) continue;
      d = uint16_t(line[j] | set_bit);
      if (shadow.active()) shadow.put(j, dc, dr, set_bit);
    }
    if (gpu_soft_dirty_rows_enabled()) gpu_soft_mark_row_dirty(dr);
  }
}

void gpu_soft_poke(int x, int y, uint16_t colour) {
  row_of(y)[x & 1023] = colour;
  if (gpu_soft_dirty_rows_enabled()) gpu_soft_mark_row_dirty(y & 511);
  if (soft.shadow) soft_shadow_put_row(x, y, &colour, 1);
}

uint16_t gpu_soft_vram_read(int x, int y) { return row_of(y)[x & 1023]; }

const uint16_t* gpu_soft_vram_row(int y) { return row_of(y); }

void gpu_soft_upload(int x, int y, int w, int h, const uint16_t* pixels) {
  if (w <= 0 || h <= 0 || !pixels || !soft.vram) return;
  if (x == 0 && y == 0 && w == kVramWidth && h == kVramHeight) {
    // The source may be video memory itself; then nothing is copied, but the rows are still marked
    // dirty and the shadow rebuilt.
    if (pixels != soft.vram) std::memcpy(soft.vram, pixels, kVramWidth * kVramHeight * 2);
    gpu_soft_mark_all_rows_dirty();
    // A whole-memory upload rebuilds the shadow from video memory.
    if (soft.shadow)
      for (int row = 0; row < kVramHeight; ++row)
        soft_shadow_put_row(0, row, row_of(row), kVramWidth);
    return;
  }
  for (int i = 0; i < h; ++i) {
    uint16_t* row = row_of(y + i);
    const uint16_t* src = pixels + int64_t(i) * w;
    for (int j = 0; j < w; ++j) row[(x + j) & 1023] = src[j];
    if (gpu_soft_dirty_rows_enabled()) gpu_soft_mark_row_dirty((y + i) & 511);
    if (soft.shadow) soft_shadow_put_row(x, y + i, src, w);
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
    // The pitch is in bytes, so the row address is formed on a byte pointer.
    uint32_t* dst = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + int64_t(pitch) * i);
    const uint16_t* row = row_of(y + i);
    for (int j = 0; j < w; ++j) dst[j] = soft_argb(row[(x + j) & 1023]);
  }
  return w * h;
}
