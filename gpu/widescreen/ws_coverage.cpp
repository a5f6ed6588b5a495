// The sprite coverage grid: 8-pixel columns by up to 32 row bands, one bit
// per cell, and its evaluation into coverage and margin-gap results.
#include "gpu/widescreen/ws_coverage.h"

#include <algorithm>
#include <cstring>

#include "gpu/widescreen/ws_state.h"

// Textured rectangles set bits in a grid whose columns span the picture and both side margins, and
// an evaluation then asks whether they fill the picture yet leave the margins bare.
// gpu_coverage_setup has to run before marks count; it first evaluates a run still pending from
// the grid before it. The armed flag ties the steps together: setup and marks raise it and an
// evaluation lowers it, so a run is judged once. The results outlive the grid, which lets a second
// gap confirm an earlier one.
WsCoverage ws_coverage;

namespace {

constexpr int32_t kMaxSpan = kWsCoverageColumns * 8;
constexpr uint32_t kGapWindow = 6;

WsCoverageGrid& grid = ws_coverage.grid;
WsCoverageResult& result = ws_coverage.result;

// The column of screen X: its 8-pixel cell, biased towards the cell centre.
int32_t column_of(int32_t x) {
  // Box edges round so that a cell is marked when the box holds its pixel 4: offsets -3 to 4 give
  // column 0, 5 to 12 give column 1. The other branch keeps the same rounding below -3, where /
  // alone would round towards zero.
  const int32_t d = x - grid.origin;
  return d >= -3 ? (d + 3) >> 3 : -((grid.origin - x + 4) / 8);
}

// Rounds like the columns: a band counts when its middle line lies in the box. With 8-line bands,
// y0 = 4 still gives row 0 and y0 = 5 gives row 1.
int32_t first_row_of(int32_t y0) {
  const int32_t h = grid.row_height;
  const int32_t m = y0 + h - h / 2;
  return m > 0 ? (m - 1) / h : -((h / 2 - y0) / h);
}

int32_t end_row_of(int32_t y1) {
  const int32_t h = grid.row_height;
  const int32_t d = y1 - h / 2;
  const int32_t e = d + h;
  return e > 0 ? (e - 1) / h : -(-d / h);
}

// Bits r0 to r1 - 1, so (2, 5) gives 0b11100. A shift by 32 is undefined, hence the case for r1;
// r0 must stay below 32, which the callers' clipping ensures.
uint32_t row_mask(int32_t r0, int32_t r1) {
  const uint32_t upto = r1 >= 32 ? ~0u : (1u << r1) - 1;
  return upto & ~((1u << r0) - 1);
}

void note_gap() {
  ++result.gap_events;
  // The earlier gap must be at most 6 frames old, so last_gap_frame may only be overwritten after
  // this test. Two gaps in the same frame also confirm, as their distance is 0.
  if (result.gap_seen && grid.frame - result.last_gap_frame <= kGapWindow) {
    result.gap_confirmed = 1;
    result.confirmed_gap_frame = grid.frame;
  }
  result.last_gap_frame = grid.frame;
  result.gap_seen = 1;
}

// Whether the layer stops short of the outer edges of the margins.
bool short_of_outer_edges() {
  const int32_t ext = grid.ext, w = grid.width;
  if (-ext < grid.origin && -ext < grid.min_x) return true;
  return grid.origin + grid.columns * 8 < ext + w && grid.max_x < ext + w;
}

}  // namespace

void gpu_coverage_setup(uint32_t frame, int32_t w, int32_t h, int32_t ext) {
  if (grid.active) {
    // The frame number went backwards, so the old results, gap history included, no longer apply.
    // The signed difference keeps the test right when the counter wraps.
    if (int32_t(frame - grid.frame) < 0) {
      const WsCoverageResult cleared{};
      result = cleared;
    } else if (grid.armed) {
      gpu_coverage_evaluate();
    }
  }
  grid.active = grid.armed = true;
  grid.frame = frame;
  grid.width = w;
  grid.height = h > 0 ? h : 240;
  grid.ext = ext;
  const int32_t span = w + 2 * ext;
  if (span <= kMaxSpan) {
    grid.origin = -ext;
    grid.columns = std::max(0, (span + 7) / 8);
  } else {
    // Too wide for the grid: centre it on the picture and lose the same amount on both sides.
    grid.origin = (w - kMaxSpan) / 2;
    grid.columns = kWsCoverageColumns;
  }
  // Rounding up keeps the bands within the 32 bits of a cell: 240 lines give 8-line bands and 30
  // rows, 480 give 15 and 32.
  grid.row_height = (grid.height + 31) >> 5;
  grid.rows = (grid.height + grid.row_height - 1) / grid.row_height;
  grid.marks = 0;
  grid.min_x = 0x7FFFFFFF;
  grid.max_x = int32_t(0x80000000u);
  std::memset(grid.cells, 0, sizeof grid.cells);
}

int gpu_coverage_is_for(uint32_t frame) { return grid.active && grid.frame == frame; }

void gpu_coverage_mark(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (y0 >= y1 || x0 >= x1 || !grid.active) return;
  // A run of marks after an evaluation adds to the same grid.
  grid.armed = true;
  ++grid.marks;
  // Taken before clipping, so that boxes outside the columns still count for the outer edge test.
  grid.min_x = std::min(grid.min_x, x0);
  grid.max_x = std::max(grid.max_x, x1);
  const int32_t c0 = std::max(column_of(x0), 0), c1 = std::min(column_of(x1), grid.columns);
  const int32_t r0 = std::max(first_row_of(y0), 0), r1 = std::min(end_row_of(y1), grid.rows);
  if (c0 >= c1 || r0 >= r1) return;
  const uint32_t mask = row_mask(r0, r1);
  for (int32_t c = c0; c < c1; ++c) grid.cells[c] |= mask;
}

void gpu_coverage_evaluate() {
  if (!grid.active || !grid.armed) return;
  grid.armed = false;
  if (grid.marks == 0 || grid.ext < 1 || grid.width < 1 || grid.height < 1) return;
  // The columns of the unwidened picture are [g, h). With w = 320 and ext = 53 the origin is -53,
  // so g = 7 and h = 47: 40 columns, with the margins on either side.
  const int32_t g = std::max(column_of(0), 0), h = std::min(column_of(grid.width), grid.columns);
  const int32_t picture_columns = std::max(0, h - g);
  const uint32_t rows_mask = row_mask(0, grid.rows);
  int32_t covered = 0;
  int32_t per_row[32] = {};
  for (int32_t c = g; c < h; ++c) {
    const uint32_t cell = grid.cells[c] & rows_mask;
    covered += __builtin_popcount(cell);
    for (int32_t r = 0; r < grid.rows; ++r) per_row[r] += (cell >> r) & 1;
  }
  const int32_t total = grid.rows * picture_columns;
  ++result.evaluations;
  result.frame = grid.frame;
  result.marks = grid.marks;
  result.min_x = grid.min_x;
  result.max_x = grid.max_x;
  result.ext = grid.ext;
  result.full_layer = result.margin_gap = 0;
  result.coverage_pct = result.left_pct = result.right_pct = 0;
  if (total == 0) return;
  result.coverage_pct = covered * 100 / total;
  result.full_layer = int64_t(covered) * 100 >= int64_t(total) * 90;
  if (!result.full_layer) return;
  // Only rows at least 90% filled inside the picture are held against the margins, so a row the
  // layer leaves open there is not taken for a gap. Of 40 columns, 36 must be set.
  uint32_t full_rows = 0;
  for (int32_t r = 0; r < grid.rows; ++r)
    if (per_row[r] * 100 >= picture_columns * 90) full_rows |= 1u << r;
  const int32_t full_count = __builtin_popcount(full_rows);
  int32_t left_hit = 0, left_all = 0, right_hit = 0, right_all = 0;
  for (int32_t c = 0; c < grid.columns; ++c) {
    if (c >= g && c < h) continue;
    const int32_t hit = __builtin_popcount(grid.cells[c] & full_rows);
    (c < g ? left_hit : right_hit) += hit;
    (c < g ? left_all : right_all) += full_count;
  }
  // A side without columns in the grid counts as fully covered.
  result.left_pct = left_all ? left_hit * 100 / left_all : 100;
  result.right_pct = right_all ? right_hit * 100 / right_all : 100;
  // One missing margin cell in a full row is enough.
  const bool gap = left_hit < left_all || right_hit < right_all || short_of_outer_edges();
  result.margin_gap = gap;
  if (gap) note_gap();
}

void gpu_coverage_results(WsCoverageResult* out) {
  if (out) *out = result;
}

int gpu_coverage_gap_recent(uint32_t frame) {
  // A newer gap that was not confirmed itself makes this false. The unsigned difference also
  // rejects frames before the gap.
  return result.gap_confirmed && result.confirmed_gap_frame == result.last_gap_frame &&
         frame - result.confirmed_gap_frame < 7;
}

void gpu_coverage_clear() { ws_coverage = WsCoverage{}; }
