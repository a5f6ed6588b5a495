// Software flat and Gouraud-shaded triangles.
#include <algorithm>
#include <cstring>

#include "gpu/soft_triangle_walk.h"
#include "gpu/soft_vector_build.h"

namespace {

using namespace soft_triangle;

// Pixels of a Gouraud span interpolated together.
constexpr int kSpanChunk = 16;

int channel(uint32_t c15, int shift) { return int(c15 >> shift) & 0x1F; }

// Sixteen pixels of a span in SIMD lanes: the fraction t in 32-bit float
// lanes, the packed colour built in 32-bit integer lanes and stored from
// 16-bit ones.
using SpanF = float __attribute__((vector_size(4 * kSpanChunk)));
using SpanI = int32_t __attribute__((vector_size(4 * kSpanChunk)));
using SpanS = int16_t __attribute__((vector_size(2 * kSpanChunk)));
using SpanUs = uint16_t __attribute__((vector_size(2 * kSpanChunk)));

// The three channels of a triangle, one per lane (the fourth unused): their
// values at the top and middle vertices and their changes along the long,
// upper and lower edges, converted once for every row.
using Channels = int32_t __attribute__((vector_size(16)));
using ChannelsF = float __attribute__((vector_size(16)));

struct ShadedEdges {
  Channels top, middle;
  ChannelsF long_delta, upper_delta, lower_delta;
  // No row's channels step more often than their ranges over the vertices.
  int most_steps;

  ShadedEdges(const TriangleWalk& walk, const uint32_t* c) {
    Channels v[3];
    for (int i = 0; i < 3; ++i) {
      const uint32_t c15 = c[walk.order[i]];
      v[i] = Channels{channel(c15, 0), channel(c15, 5), channel(c15, 10), 0};
    }
    top = v[0];
    middle = v[1];
    long_delta = __builtin_convertvector(v[2] - v[0], ChannelsF);
    upper_delta = __builtin_convertvector(v[1] - v[0], ChannelsF);
    lower_delta = __builtin_convertvector(v[2] - v[1], ChannelsF);
    const Channels lowest = v[0] < v[1] ? (v[0] < v[2] ? v[0] : v[2]) : (v[1] < v[2] ? v[1] : v[2]);
    const Channels highest = v[0] > v[1] ? (v[0] > v[2] ? v[0] : v[2]) : (v[1] > v[2] ? v[1] : v[2]);
    const Channels range = highest - lowest;
    most_steps = range[0] + range[1] + range[2];
  }
};

// A channel's change along a row, trunc(t * delta) with t = (x - xl) / span,
// is monotone in x: a plain row whose channels change only a few times is
// filled run by run, each step found from an estimate checked against the
// same arithmetic the chunks do.
struct ShadedRuns {
  const RowEdges& e;
  float span;
  Channels step_count;
  ChannelsF delta;

  int change(int k, int x) const {
    const float f = float(x - e.xl) / span;
    return int(f * delta[k]);
  }

  // The first pixel after `x` whose change in channel k differs from the one
  // at x, or the row's end.
  int next_step(int k, int x, int at_x) const {
    if (step_count[k] == 0) return e.end;
    // Where t * |delta| reaches the next whole number, give or take a pixel.
    const int to_reach = (at_x < 0 ? -at_x : at_x) + 1;
    const int estimate = (to_reach * (e.xr - e.xl) + step_count[k] - 1) / step_count[k];
    int next = std::clamp(e.xl + estimate, x + 1, e.end);
    while (next > x + 1 && change(k, next - 1) != at_x) --next;
    while (next < e.end && change(k, next) == at_x) ++next;
    return next;
  }

  // Chunks stored from one splat, the last of a long run overlapping the one
  // before it; a short run a pixel at a time.
  static void fill_run(uint16_t* row, int x, int stop, uint16_t colour) {
    if (stop - x < kSpanChunk) {
      for (; x < stop; ++x) row[x] = colour;
      return;
    }
    const SpanUs splat = SpanUs{} + colour;
#pragma GCC unroll 4
    for (; x + kSpanChunk <= stop; x += kSpanChunk) std::memcpy(row + x, &splat, sizeof splat);
    if (x < stop) std::memcpy(row + stop - kSpanChunk, &splat, sizeof splat);
  }

  void fill(uint16_t* row, int left_packed, uint16_t mask) const {
    int x = e.begin;
    // The three channels' changes at the first pixel in one go: lane by
    // lane the same products as change(); none at the row's own left end.
    int at[3] = {0, 0, 0};
    if (x != e.xl) {
      const Channels first = __builtin_convertvector(float(x - e.xl) / span * delta, Channels);
      for (int k = 0; k < 3; ++k) at[k] = first[k];
    }
    int next[3];
    for (int k = 0; k < 3; ++k) next[k] = next_step(k, x, at[k]);
    // Each channel stays in 0..31, so a step adds to its place alone.
    int packed = left_packed + at[0] + at[1] * 32 + at[2] * 1024;
    for (;;) {
      const int stop = std::min({next[0], next[1], next[2]});
      fill_run(row, x, stop, uint16_t(uint16_t(packed) | mask));
      x = stop;
      if (x == e.end) return;
      for (int k = 0; k < 3; ++k) {
        if (next[k] != x) continue;
        const int now = change(k, x);
        packed += (now - at[k]) << (5 * k);
        at[k] = now;
        next[k] = next_step(k, x, now);
      }
    }
  }
};

// Runs pay when a row has fewer steps than sixteenths of its pixels; a row
// of one or two chunks is not worth asking.
constexpr int kPixelsPerRunStep = 16;
constexpr int kRunsFrom = 2 * kSpanChunk;

[[gnu::always_inline]] inline void raster_shaded_row(const SoftDrawTarget& t, const ShadedEdges& edges, bool plain,
                                                     bool runs_may_pay, uint16_t mask, const RowEdges& e) {
  // Each edge's colour is its start plus the truncated change to the row.
  const Channels on_long = edges.top + __builtin_convertvector(e.f_long * edges.long_delta, Channels);
  const Channels on_short = e.upper ? edges.top + __builtin_convertvector(e.f_short * edges.upper_delta, Channels)
                                    : edges.middle + __builtin_convertvector(e.f_short * edges.lower_delta, Channels);
  const Channels left = e.short_is_left ? on_short : on_long;
  const Channels change_across = (e.short_is_left ? on_long : on_short) - left;
  const ChannelsF delta = __builtin_convertvector(change_across, ChannelsF);
  const float span = float(e.xr - e.xl);
  // Both ends of a channel lie in 0..31 and t in [0, 1], so left +
  // trunc(t * delta) stays between them: no clamp is needed, and the changes
  // of the three channels add to the packed left colour at their own places
  // to give the packed colour itself.
  const SpanI left_packed = SpanI{} + (left[0] | left[1] << 5 | left[2] << 10);
  const SpanF lane = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const auto colours = [&](int chunk) __attribute__((always_inline)) {
    // Whole numbers below 2^24 add exactly: t is float(x - xl) / span.
    const SpanF f = (lane + float(chunk - e.xl)) / span;
    const auto change = [&](int k) { return __builtin_convertvector(f * delta[k], SpanI); };
    return __builtin_convertvector(left_packed + change(0) + (change(1) << 5) + (change(2) << 10), SpanUs);
  };
  uint16_t* row = t.pixels + e.y * t.width;
  const SpanS lane16 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  int chunk = e.begin;
  if (runs_may_pay && e.end - e.begin >= kRunsFrom) {
    const Channels steps = change_across < 0 ? -change_across : change_across;
    const int step_sum = steps[0] + steps[1] + steps[2];
    if (step_sum == 0) {
      // One colour from edge to edge.
      ShadedRuns::fill_run(row, e.begin, e.end, uint16_t(left_packed[0] | mask));
      return;
    }
    if (step_sum * kPixelsPerRunStep <= e.end - e.begin) {
      ShadedRuns{e, span, steps, delta}.fill(row, left_packed[0], mask);
      return;
    }
  }
  if (plain) {
    // Without blending or the mask test a whole chunk is stored as computed.
    for (; chunk + kSpanChunk <= e.end; chunk += kSpanChunk) {
      const SpanUs out = colours(chunk) | mask;
      std::memcpy(row + chunk, &out, sizeof out);
    }
    if (chunk == e.end) return;
    const int n = e.end - chunk;
    const SpanUs colour = colours(chunk);
    uint16_t* dst = row + chunk;
    if (chunk + kSpanChunk <= t.width) {
      SpanUs old;
      std::memcpy(&old, dst, sizeof old);
      const SpanUs out = lane16 < int16_t(n) ? (colour | mask) : old;
      std::memcpy(dst, &out, sizeof out);
    } else {
      for (int i = 0; i < n; ++i) dst[i] = uint16_t(colour[i] | mask);
    }
    return;
  }
  for (; chunk < e.end; chunk += kSpanChunk) {
    const int n = std::min(kSpanChunk, e.end - chunk);
    const SpanUs colour = colours(chunk);
    for (int i = 0; i < n; ++i) soft_write_pixel(row + chunk + i, colour[i]);
  }
}

[[gnu::always_inline]] inline void raster_shaded_body(const SoftDrawTarget& t, const int* x, const int* y,
                                                      const uint32_t* c) {
  const bool plain = !soft.semi_transparent && !soft.check_mask;
  const uint16_t mask = soft.set_mask ? 0x8000 : 0;
  const TriangleWalk walk(x, y);
  const ShadedEdges edges(walk, c);
  const auto [left_x, right_x] = std::minmax({walk.xs[0], walk.xs[1], walk.xs[2]});
  const bool runs_may_pay = plain && edges.most_steps * kPixelsPerRunStep <= right_x - left_x;
  walk.walk_batches(t, [&](const RowEdges* rows, int count) __attribute__((always_inline)) {
    for (int i = 0; i < count; ++i) {
      raster_shaded_row(t, edges, plain, runs_may_pay, mask, rows[i]);
      soft_row_written(t, rows[i].y);
    }
  });
}

// The Gouraud path is built for AVX2 and the baseline instruction set,
// everything it calls inlined into each build (an AVX-512 build drew wide
// spans no faster).
__attribute__((target("avx2"), flatten)) void raster_shaded_avx2(const SoftDrawTarget& t, const int* x,
                                                                  const int* y, const uint32_t* c) {
  raster_shaded_body(t, x, y, c);
}

__attribute__((flatten)) void raster_shaded_baseline(const SoftDrawTarget& t, const int* x, const int* y,
                                                     const uint32_t* c) {
  raster_shaded_body(t, x, y, c);
}

// The per-pass converters, inlined into each pass of their operation: the
// 1x pass keeps the cost it had alone.
[[gnu::always_inline]] inline void gpu_soft_raster_flat(const SoftDrawTarget& t, int x0, int y0, int x1, int y1,
                                                        int x2, int y2, uint32_t c15) {
  const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
  const uint16_t c = uint16_t(c15 & 0x7FFF);
  const uint16_t opaque = soft.set_mask ? uint16_t(c | 0x8000) : c;
  const bool plain = !soft.semi_transparent && !soft.check_mask;
  TriangleWalk(x, y).walk(t, [&](const RowEdges& e, int begin, int end) {
    uint16_t* row = t.pixels + e.y * t.width;
    if (plain) {
      std::fill(row + begin, row + end, opaque);
    } else {
      for (int px = begin; px < end; ++px) soft_write_pixel(row + px, c);
    }
  });
}

[[gnu::always_inline]] inline void gpu_soft_raster_shaded(const SoftDrawTarget& t, int x0, int y0, uint32_t c0,
                                                          int x1, int y1, uint32_t c1, int x2, int y2, uint32_t c2) {
  const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
  const uint32_t c[3] = {c0, c1, c2};
  if (soft_vector_build() == SoftVectorBuild::kBaseline) {
    raster_shaded_baseline(t, x, y, c);
  } else {
    raster_shaded_avx2(t, x, y, c);
  }
}

}  // namespace

void gpu_soft_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint32_t c15) {
  const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
  draw_passes(x, y, [&](const SoftDrawTarget& t, const int* px, const int* py) {
    gpu_soft_raster_flat(t, px[0], py[0], px[1], py[1], px[2], py[2], c15);
  });
  end_triangle();
}

void gpu_soft_draw_shaded_triangle(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2,
                                   int y2, uint32_t c2) {
  const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
  draw_passes(x, y, [&](const SoftDrawTarget& t, const int* px, const int* py) {
    gpu_soft_raster_shaded(t, px[0], py[0], c0, px[1], py[1], c1, px[2], py[2], c2);
  });
  end_triangle();
}
