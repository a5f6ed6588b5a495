// The high-resolution shadow of video memory: its scale and storage, the
// block writes of fills, pokes and uploads, and its read-out.
#include <cstdlib>

#include "gpu/soft_raster.h"

namespace {

// Folds a coordinate into 0..size-1 (negative ones included).
int wrap(int64_t v, int size) {
  // C++ gives % the sign of the dividend: -3 % 1024 is -3, and adding size lands on 1021.
  const int r = int(v % size);
  return r < 0 ? r + size : r;
}

uint16_t* shadow_row(int row) { return soft.shadow + int64_t(row) * soft.shadow_width; }

}  // namespace

SoftDrawTarget soft_shadow_target() {
  const int s = soft.scale;
  // The draw area's edges are inclusive, so the far edges take in the whole last block: a right
  // edge of 319 at scale 2 becomes 639, not 638.
  return SoftDrawTarget{soft.shadow,
                        soft.shadow_width,
                        soft.shadow_height,
                        s,
                        s * soft.draw_left,
                        s * soft.draw_top,
                        s * soft.draw_right + s - 1,
                        s * soft.draw_bottom + s - 1,
                        false};
}

// A new shadow starts black: nothing copies video memory into it, drawing,
// fills, copies and uploads bring it up to date.
void gpu_soft_set_scale(int s) {
  // Wide planes are drawn at the current scale, so they are dropped before it changes.
  soft_wide_drop_planes();
  std::free(soft.shadow);
  // Back to a consistent 1x state first, so that a scale below 2 or a failed allocation can simply
  // return.
  soft.shadow = nullptr;
  soft.scale = 1;
  soft.shadow_width = kVramWidth;
  soft.shadow_height = kVramHeight;
  if (s < 2) return;
  const int scale = std::min(s, kMaxShadowScale);
  auto* pixels = static_cast<uint16_t*>(
      std::calloc(size_t(kVramWidth * scale) * size_t(kVramHeight * scale), sizeof(uint16_t)));
  if (!pixels) return;
  soft.shadow = pixels;
  soft.scale = scale;
  soft.shadow_width = kVramWidth * scale;
  soft.shadow_height = kVramHeight * scale;
}

int gpu_soft_get_scale() { return soft.scale; }

// Position and size are in 1x units; rows and columns both wrap. At scale 2, in a 2048-wide row, x
// 1020 and w 8 fill columns 2040 to 2047, then 0 to 7.
void soft_shadow_fill(int x, int y, int w, int h, uint16_t colour) {
  const int s = soft.scale;
  const int width = soft.shadow_width;
  const int first_column = (x & 1023) * s;
  const int columns = w * s;
  const int first_run = std::min(columns, width - first_column);
  for (int i = 0; i < h * s; ++i) {
    uint16_t* row = shadow_row(wrap(int64_t(y & 511) * s + i, soft.shadow_height));
    std::fill(row + first_column, row + first_column + first_run, colour);
    for (int j = first_run; j < columns; j += width)
      std::fill(row, row + std::min(columns - j, width), colour);
  }
}

// Each pixel becomes an s x s block. The column is masked per pixel, so a run past 1023 continues
// at column 0 of the same row.
void soft_shadow_put_row(int x, int y, const uint16_t* pixels, int n) {
  const int s = soft.scale;
  for (int k = 0; k < s; ++k) {
    uint16_t* row = shadow_row((y & 511) * s + k);
    for (int j = 0; j < n; ++j) {
      uint16_t* block = row + ((x + j) & 1023) * s;
      std::fill(block, block + s, pixels[j]);
    }
  }
}

int gpu_soft_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h) {
  // Without a shadow the 1x picture is delivered, so the caller must size its work by the scale in
  // force, not the one it asked for.
  if (!soft.shadow) return gpu_soft_render_display(out, pitch, x, y, w, h);
  const int s = soft.scale;
  const int64_t rows = int64_t(h) * s, columns = int64_t(w) * s;
  if (rows <= 0 || columns <= 0) return 0;
  for (int64_t i = 0; i < rows; ++i) {
    // The pitch counts bytes, hence the step through a byte pointer.
    auto* dst = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + int64_t(pitch) * i);
    const uint16_t* row = shadow_row(wrap(int64_t(y) * s + i, soft.shadow_height));
    const int first = wrap(int64_t(x) * s, soft.shadow_width);
    for (int64_t j = 0; j < columns; ++j) dst[j] = soft_argb(row[(first + j) % soft.shadow_width]);
  }
  // The count is in scaled pixels: 320x240 at scale 2 returns 307200.
  return int(rows * columns);
}
