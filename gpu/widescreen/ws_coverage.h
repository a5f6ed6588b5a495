// The sprite coverage grid: in native-wide frames, how much of the picture
// the textured rectangles cover and whether they also reach into the side
// margins. A screen built from tiles that fill the 4:3 picture but leave the
// margins empty, twice within a few frames, is taken for a 2D screen.
#pragma once

#include <cstdint>

struct WsCoverageResult {
  uint32_t frame;
  uint32_t marks;
  int32_t min_x, max_x;
  int32_t ext;
  int32_t full_layer, margin_gap;
  int32_t coverage_pct, left_pct, right_pct;
  int32_t gap_seen, gap_confirmed;
  uint32_t last_gap_frame, confirmed_gap_frame;
  uint64_t evaluations, gap_events;
};

// Starts the grid for a frame (evaluating the previous frame's pending run
// first): base width w, height h (240 when 0), native-wide extension ext.
void gpu_coverage_setup(uint32_t frame, int32_t w, int32_t h, int32_t ext);
// Whether the grid was set up for this frame.
int gpu_coverage_is_for(uint32_t frame);
// Marks the half-open screen box [x0, x1) x [y0, y1) (before the draw offset).
void gpu_coverage_mark(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Evaluates the run of marks since the last evaluation, if one is pending.
void gpu_coverage_evaluate();
void gpu_coverage_results(WsCoverageResult* out);
// A confirmed gap that was the latest gap, less than 7 frames before `frame`.
int gpu_coverage_gap_recent(uint32_t frame);
// Back to no grid and no results (reset, state load).
void gpu_coverage_clear();
