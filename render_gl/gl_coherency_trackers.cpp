// The trackers that need no GL: bounds, tiles, the event log and the pending
// upload list.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "core/exec/exec.h"
#include "render_gl/gl_coherency_ops.h"
#include "render_gl/gl_coherency_state.h"
#include "render_gl/gl_state.h"
#include "render_gl/threaded.h"

GlCoherencyState gl_coh;

namespace {
CoherencyEvent coh_log[kCoherencyLogSize];

// Equal rectangles count as inside, so an exact duplicate is absorbed.
bool inside(const VramDirtyRect& outer, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return x0 >= outer.x0 && y0 >= outer.y0 && x1 <= outer.x1 && y1 <= outer.y1;
}
}  // namespace

const char* gl_coherency_kind_name(int kind) {
  // Indexed by CoherencyKind, so the order must follow the enum; a new kind needs a name here and
  // a higher limit below.
  static const char* const kNames[] = {"?",    "flush",  "fill",    "copy_src", "copy", "draw",
                                       "pack", "ensure", "present", "upload",   "peek", "diff"};
  return kind >= 1 && kind <= 11 ? kNames[kind] : "?";
}

void gl_extend_pack(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  VramBounds r{std::max(x0, 0), std::max(y0, 0), std::min(x1, 1023), std::min(y1, 511), 1};
  if (r.x1 < r.x0 || r.y1 < r.y0) return;
  gl_extend_dirty_bounds(&gl_coh.pack, r.x0, r.y0, r.x1, r.y1);
  const auto unite = [](VramBounds& into, const VramBounds& b) {
    into = {std::min(into.x0, b.x0), std::min(into.y0, b.y0), std::max(into.x1, b.x1), std::max(into.y1, b.y1), 1};
  };
  // Regions the rectangle touches (or a region it has grown into) join it.
  VramBounds* regions = gl_coh.pack_regions;
  int32_t& count = gl_coh.pack_region_count;
  for (int32_t i = 0; i < count;) {
    const VramBounds& q = regions[i];
    // Regions that merely adjoin also join: one ending at column 9 takes in a rectangle starting
    // at 10, but not one starting at 11.
    if (r.x0 > q.x1 + 1 || r.x1 + 1 < q.x0 || r.y0 > q.y1 + 1 || r.y1 + 1 < q.y0) {
      ++i;
      continue;
    }
    unite(r, q);
    // The last region fills the gap, so order is not kept. The scan restarts because the grown
    // rectangle may now touch regions already passed; it ends since each join lowers the count.
    regions[i] = regions[--count];
    i = 0;
  }
  if (count < kPackRegionCapacity) {
    regions[count++] = r;
    return;
  }
  // With no room left, the region whose area grows least takes the rectangle. Joining columns 0-9
  // and 20-29 over ten lines gives 300 pixels, a growth of 200 over the region's 100.
  const auto area = [](const VramBounds& b) { return int64_t(b.x1 - b.x0 + 1) * int64_t(b.y1 - b.y0 + 1); };
  int32_t best = 0;
  int64_t best_growth = INT64_MAX;
  for (int32_t i = 0; i < count; ++i) {
    VramBounds u = regions[i];
    unite(u, r);
    if (area(u) - area(regions[i]) < best_growth) {
      best_growth = area(u) - area(regions[i]);
      best = i;
    }
  }
  // The widened region may overlap its neighbours; they are not joined here, so regions need not
  // be disjoint.
  unite(regions[best], r);
}

void gl_extend_dirty_bounds(VramBounds* b, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, 1023);
  y1 = std::min(y1, 511);
  if (x1 < x0 || y1 < y0) return;
  // While valid is 0 the old coordinates mean nothing and are replaced, not merged.
  if (!b->valid) {
    *b = {x0, y0, x1, y1, 1};
    return;
  }
  b->x0 = std::min(b->x0, x0);
  b->y0 = std::min(b->y0, y0);
  b->x1 = std::max(b->x1, x1);
  b->y1 = std::max(b->y1, y1);
}

void gl_present_dirty_mark(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int flag) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, 1023);
  y1 = std::min(y1, 511);
  if (x1 < x0 || y1 < y0) return;
  // A tile is 16 by 16 pixels: each array word is a row and each bit a column. Columns 16 to 47
  // are tiles 1 and 2, giving bits 0x6.
  const int c0 = x0 >> 4, c1 = x1 >> 4;
  // The full width needs 64 bits, and shifting a 64-bit value by 64 is undefined, so that case is
  // written out.
  const uint64_t bits = (c1 - c0 == 63 ? ~0ull : ((1ull << (c1 - c0 + 1)) - 1)) << c0;
  for (int r = y0 >> 4; r <= y1 >> 4; ++r) {
    if (flag) {
      gl_coh.present_tiles[r] |= bits;
    } else {
      gl_coh.present_tiles[r] &= ~bits;
    }
  }
}

void gl_coh_log(int kind, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // coh_total never wraps to the log size; only the slot does, so the newest event overwrites the
  // oldest.
  CoherencyEvent& e = coh_log[gl_coh.coh_total % kCoherencyLogSize];
  e = {uint32_t(shell_frame_counter), uint8_t(kind), int16_t(x0), int16_t(y0), int16_t(x1), int16_t(y1)};
  ++gl_coh.coh_total;
}

uint64_t coh_total() {
  gl_sync_render_thread("coh_total");
  return gl_coh.coh_total;
}

int32_t coh_get(uint64_t index, CoherencyEvent* out) {
  gl_sync_render_thread("coh_get");
  // Only the last 65536 events can still be read: with a total of 70000, indexes 4464 to 69999.
  // Otherwise out is left untouched.
  if (index >= gl_coh.coh_total || gl_coh.coh_total - index > kCoherencyLogSize) return 0;
  *out = coh_log[index % kCoherencyLogSize];
  return 1;
}

void gl_queue_dirty_vram_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // Limited to video memory before the emptiness test, so a rectangle past
  // the right or bottom edge can never reach the upload inverted.
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, 1023);
  y1 = std::min(y1, 511);
  if (x1 < x0 || y1 < y0) return;
  // The first entry that fits absorbs the rectangle. Joins happen only where the union is itself a
  // rectangle, so no extra pixels are uploaded. A grown entry is not compared with the others
  // again, so entries may overlap.
  for (int i = 0; i < gl_coh.pending_count; ++i) {
    VramDirtyRect& e = gl_coh.pending[i];
    if (inside(e, x0, y0, x1, y1)) return;
    const VramDirtyRect fresh{x0, y0, x1, y1, 1};
    if (inside(fresh, e.x0, e.y0, e.x1, e.y1)) {
      e = fresh;
      return;
    }
    if (e.y0 == y0 && e.y1 == y1 && x0 <= e.x1 + 1 && x1 + 1 >= e.x0) {
      e.x0 = std::min(e.x0, x0);
      e.x1 = std::max(e.x1, x1);
      return;
    }
    if (e.x0 == x0 && e.x1 == x1 && y0 <= e.y1 + 1 && y1 + 1 >= e.y0) {
      e.y0 = std::min(e.y0, y0);
      e.y1 = std::max(e.y1, y1);
      return;
    }
  }
  // A full list is uploaded, which empties it, when GL is active. Otherwise all sixteen entries
  // and the new one collapse into a single bounding box, which may cover unwritten pixels but
  // loses none.
  if (gl_coh.pending_count == kPendingUploadCapacity) {
    if (gl_active()) {
      gl_upload_dirty_vram();
    } else {
      VramDirtyRect all{x0, y0, x1, y1, 1};
      for (const VramDirtyRect& e : gl_coh.pending) {
        all.x0 = std::min(all.x0, e.x0);
        all.y0 = std::min(all.y0, e.y0);
        all.x1 = std::max(all.x1, e.x1);
        all.y1 = std::max(all.y1, e.y1);
      }
      gl_coh.pending[0] = all;
      gl_coh.pending_count = 1;
      return;
    }
  }
  gl_coh.pending[gl_coh.pending_count++] = {x0, y0, x1, y1, 1};
}

void gl_queue_upload_rect(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  // The signed casts also reject sizes above the int32 range, such as a negative width passed as
  // unsigned.
  if (int32_t(w) <= 0 || int32_t(h) <= 0) return;
  x &= 1023;
  y &= 511;
  w = std::min(w, 1024u);
  h = std::min(h, 512u);
  const int32_t xi = int32_t(x), yi = int32_t(y), wi = int32_t(w), hi = int32_t(h);
  // A rectangle at x 1000 with width 100 is queued as columns 1000 to 1023, then 0 to 75 for the
  // rest; wrapping both ways makes four pieces.
  const int32_t right = std::min(xi + wi, 1024) - 1, bottom = std::min(yi + hi, 512) - 1;
  gl_queue_dirty_vram_rect(xi, yi, right, bottom);
  const bool wraps_x = xi + wi > 1024, wraps_y = yi + hi > 512;
  if (wraps_x) gl_queue_dirty_vram_rect(0, yi, xi + wi - 1025, bottom);
  if (wraps_y) gl_queue_dirty_vram_rect(xi, 0, right, yi + hi - 513);
  if (wraps_x && wraps_y) gl_queue_dirty_vram_rect(0, 0, xi + wi - 1025, yi + hi - 513);
}

bool gl_cpu_authoritative() { return gl_coh.dual_raster || gl_coh.display_24bit; }

void gl_coherency_reset() {
  // The raster mode and the event total outlive the reset, so log indexes keep counting up.
  const bool dual = gl_coh.dual_raster;
  const uint64_t total = gl_coh.coh_total;
  gl_coh = GlCoherencyState{};
  gl_coh.dual_raster = dual;
  gl_coh.coh_total = total;
  gl_queue_dirty_vram_rect(0, 0, 1023, 511);
  std::fill(std::begin(gl_coh.present_tiles), std::end(gl_coh.present_tiles), ~0ull);
}
