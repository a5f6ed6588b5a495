// Rows of video memory written since the last clear, for consumers that
// keep a copy of video memory.
#include <bit>

#include "gpu/soft_raster_api.h"

namespace {
// Tracks written rows as 512 bits in eight words. Enabling starts with everything dirty and valid
// at 0, so a consumer copies the full memory once, then clears, and from then on sees only new
// writes. While tracking is off or not valid, the queries report all rows dirty, which costs a
// full copy but never misses a change.
uint64_t bitmap[8];
int enabled = 0;
uint8_t valid = 0;

void set_all(uint64_t v) {
  for (uint64_t& w : bitmap) w = v;
}
void set_row(int row) {
  // Rows wrap at 512, so 513 marks row 1. Row 70 is bit 6 of word 1.
  row &= 511;
  bitmap[row >> 6] |= uint64_t(1) << (row & 63);
}
}  // namespace

int gpu_soft_dirty_rows_set_enabled(int on) {
  set_all(on ? ~uint64_t(0) : 0);
  enabled = on != 0;
  valid = on == 0;
  return enabled;
}

int gpu_soft_dirty_rows_enabled() { return enabled != 0; }

void gpu_soft_mark_row_dirty(int row) { set_row(row); }

void gpu_soft_mark_rows_dirty(int first, int count) {
  if (count <= 0 || !enabled) return;
  // A span this tall covers every row, and dropping valid lets queries answer without scanning the
  // bitmap.
  if (count >= 512) {
    set_all(~uint64_t(0));
    valid = 0;
    return;
  }
  for (int k = 0; k < count; ++k) set_row(first + k);
}

void gpu_soft_mark_rect_rows_dirty(int, int y, int w, int h) {
  if (h <= 0 || w <= 0 || !enabled) return;
  if (h >= 512) {
    set_all(~uint64_t(0));
    valid = 0;
    return;
  }
  for (int k = 0; k < h; ++k) set_row(y + k);
}

void gpu_soft_mark_all_rows_dirty() {
  if (!enabled) return;
  set_all(~uint64_t(0));
  valid = 0;
}

void gpu_soft_dirty_rows_clear() {
  if (!enabled) return;
  set_all(0);
  valid = 1;
}

int gpu_soft_any_rows_dirty() {
  if (!enabled || !valid) return 1;
  for (uint64_t w : bitmap)
    if (w) return 1;
  return 0;
}

int gpu_soft_dirty_row_count() {
  if (!enabled || !valid) return 512;
  int n = 0;
  for (uint64_t w : bitmap) n += std::popcount(w);
  return n;
}

const uint64_t* gpu_soft_dirty_rows() { return bitmap; }
