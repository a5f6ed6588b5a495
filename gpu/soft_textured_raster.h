// The textured rasteriser, compiled once per instruction set: rows are set
// up eight at a time and spans drawn sixteen pixels at a time in SIMD lanes
// (interpolated and addressed in two halves of eight 32-bit lanes, coloured
// and stored in sixteen 16-bit lanes), with the same results as
// interpolating pixel by pixel. Rows of kWideRowPixels or more run their
// chunks in one loop of their own, with the row's values held in registers.
// Included only by the soft_textured_<build>.cpp files, each of which first
// defines SOFT_TEXTURED_TARGET as its instruction set's function attribute
// (empty for the baseline) and SOFT_TEXTURED_WIDE_ROWS_APART (see
// raster_wide_rows_apart). Everything here has internal linkage, so that
// each build's instances stay its own.
#pragma once

#include <algorithm>
#include <cstring>

#include "gpu/soft_textured_triangle.h"
#include "gpu/soft_triangle_walk.h"

#if !defined(SOFT_TEXTURED_TARGET) || !defined(SOFT_TEXTURED_WIDE_ROWS_APART)
#error "define SOFT_TEXTURED_TARGET and SOFT_TEXTURED_WIDE_ROWS_APART before including this header"
#endif

namespace soft_textured {
namespace {

using namespace soft_triangle;

// Pixels of a span interpolated together, and drawn together.
constexpr int kLanes = 8;
constexpr int kChunkPixels = 2 * kLanes;

using Lanes16s = int16_t __attribute__((vector_size(32)));
using Lanes16us = uint16_t __attribute__((vector_size(32)));


// The attributes at the vertices in walk order, with their edge differences,
// so that a row's end values cost a few lane operations.
struct EdgeValues {
  Lanes8f top, middle, long_delta, upper_delta, lower_delta;

  EdgeValues(const Lanes8f (&vertex)[3], const int order[3])
      : top(vertex[order[0]]),
        middle(vertex[order[1]]),
        long_delta(vertex[order[2]] - top),
        upper_delta(middle - top),
        lower_delta(vertex[order[2]] - middle) {}
};

// Eight consecutive pixels of a span, as the fraction t of the span.
struct Span8 {
  Lanes8f t;

  Lanes8i trunc(float a, float d) const { return __builtin_convertvector(a + t * d, Lanes8i); }
};

// The low 16 bits of two halves' lanes, as one chunk.
inline Lanes16us narrow(const Lanes8i& a, const Lanes8i& b) {
  return __builtin_shufflevector(Lanes16us(a), Lanes16us(b), 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24,
                                 26, 28, 30);
}

// Up to kRowBatch rows of a textured triangle, what their chunks read:
// attribute values at each span's left end and their change across it
// (attribute-major), the span's unclipped width (1 when empty), its left end,
// the end of its pixels in the clip, and the row in the target.
struct TexturedRows {
  float left[kAttrCount][kRowBatch], delta[kAttrCount][kRowBatch];
  float span[kRowBatch];
  int xl[kRowBatch], begin[kRowBatch], end[kRowBatch];
  uint16_t* pixels[kRowBatch];
};

// Sixteen pixels of a row from its pixel `chunk` on.
struct TexturedChunk {
  int16_t row;
  int16_t chunk;
};

// The state every chunk of a triangle reads.
struct TexturedSetup {
  int width;  // of the target's rows
  const SoftTexture* tex;
  int raw;
  uint16_t set_bit;
  bool plain;     // no blending and no mask test: a chunk is stored whole
  // Pixels fetched and written one by one, in order: the triangle may
  // overwrite its own texels or palette, or its 8-bit palette wraps.
  bool in_order;
  Lanes8i sprite_r, sprite_g, sprite_b;
  Lanes8i palette_lo, palette_hi;  // a 4-bit palette's entries 0-7 and 8-15
};

// The 32-bit pairs of video-memory words at eight indices. (An AVX2 gather
// is slower here than eight loads.)
inline Lanes8i load_pairs(const SoftTexture& tex, const Lanes8i& pair) {
  Lanes8i bits;
  for (int i = 0; i < kLanes; ++i) bits[i] = int32_t(tex.pair_bits(uint32_t(pair[i])));
  return bits;
}

// Eight 4-bit texels from their loaded pairs: the palette index is cut out
// on all lanes at once, and the palette is a lane permutation of its decoded
// entries.
inline Lanes8i palette_texels(const TexturedSetup& s, const Lanes8i& pair_bits, const Lanes8i& shift) {
  const Lanes8i bits = Lanes8i(Lanes8u(pair_bits) >> Lanes8u(shift));
#if defined(__clang__)
  // Clang has no variable two-vector shuffle; only the fuzz builds use it.
  const Lanes8i index = bits & 0xF;
  Lanes8i entries;
  for (int i = 0; i < 8; ++i) entries[i] = index[i] < 8 ? s.palette_lo[index[i]] : s.palette_hi[index[i] - 8];
  return entries;
#else
  // A lane permutation reads an index's low three bits; bit 3 picks the half.
  const Lanes8i lo = __builtin_shuffle(s.palette_lo, bits);
  const Lanes8i hi = __builtin_shuffle(s.palette_hi, bits);
  return Lanes8i(Lanes8u(bits) << 28) < 0 ? hi : lo;
#endif
}

// Eight 15-bit or 8-bit texels, one load (15-bit) or a byte and its palette
// entry (8-bit) each, straight into 16-bit lanes. The 8-bit palette is read
// from its first entry on: triangles whose palette wraps past column 1023
// are drawn in order.
template <int Depth>
inline Lanes8us direct_texels(const SoftTexture& tex, const Lanes8i& at) {
  Lanes8us texels;
  for (int i = 0; i < kLanes; ++i)
    texels[i] = Depth == 2 ? tex.vram[uint32_t(at[i])] : tex.clut[tex.byte(uint32_t(at[i]))];
  return texels;
}

// What a chunk needs from video memory and how it colours the texels: the
// texel addresses (as SoftTexture::address gives them) and the modulation.
struct ChunkLanes {
  Lanes8i at, shift, mr, mg, mb;
};

// One row's values as its chunks read them: the attributes the triangle
// interpolates at the span's left end and their change across it, the
// span's unclipped width, its left end and the end of its pixels in the clip.
struct RowValues {
  float left[kAttrCount], delta[kAttrCount];
  float span;
  int xl, end;
};

template <bool Shaded, bool Perspective>
inline RowValues row_values(const TexturedRows& r, int i_row) {
  RowValues v;
  const auto take = [&](int k) {
    v.left[k] = r.left[k][i_row];
    v.delta[k] = r.delta[k][i_row];
  };
  take(kU);
  take(kV);
  if constexpr (Shaded) {
    take(kR);
    take(kG);
    take(kB);
  }
  if constexpr (Perspective) {
    take(kW);
    take(kUW);
    take(kVW);
  }
  v.span = r.span[i_row];
  v.xl = r.xl[i_row];
  v.end = r.end[i_row];
  return v;
}

// How far the eight pixels from `chunk` on lie from the span's left end.
inline Lanes8f lane_offsets(const RowValues& row, int chunk) {
  const Lanes8i lane = {0, 1, 2, 3, 4, 5, 6, 7};
  return __builtin_convertvector(lane + (chunk - row.xl), Lanes8f);
}

// One chunk's interpolation and texel addressing on all eight lanes (lanes
// past the span are computed and dropped), the lanes `offsets` from the
// span's left end.
template <int Depth, bool Shaded, bool Perspective>
inline ChunkLanes textured_chunk_lanes(const TexturedSetup& s, const RowValues& row, int chunk,
                                       const Lanes8f& offsets) {
  const SoftTexture& tex = *s.tex;
  const auto left = [&](int k) { return row.left[k]; };
  const auto delta = [&](int k) { return row.delta[k]; };
  const Span8 f{offsets / row.span};
  ChunkLanes c{{}, {}, s.sprite_r, s.sprite_g, s.sprite_b};
  if constexpr (Perspective) {
    const int n = std::min(kLanes, row.end - chunk);
    for (int i = 0; i < n; ++i) {
      const float fi = f.t[i];
      float u = left(kU) + fi * delta(kU);
      float v = left(kV) + fi * delta(kV);
      const float w = left(kW) + fi * delta(kW);
      if (w > 1e-12f) {
        u = (left(kUW) + fi * delta(kUW)) / w;
        v = (left(kVW) + fi * delta(kVW)) / w;
      }
      int lane_at, lane_shift;
      tex.address<Depth>(int(u) & 255, int(v) & 255, &lane_at, &lane_shift);
      c.at[i] = lane_at;
      c.shift[i] = lane_shift;
    }
  } else {
    // The texture window's masks keep only the low 8 bits of u and v.
    tex.address<Depth>(f.trunc(left(kU), delta(kU)), f.trunc(left(kV), delta(kV)), &c.at,
                       &c.shift);
  }
  // Both ends of a colour channel lie in 0..31 and t in [0, 1), so the value
  // stays in 0..31 without a clamp (lanes past the span may leave it; they
  // are dropped).
  if constexpr (Shaded) {
    c.mr = f.trunc(left(kR), delta(kR));
    c.mg = f.trunc(left(kG), delta(kG));
    c.mb = f.trunc(left(kB), delta(kB));
  }
  return c;
}

// A chunk of a triangle drawn in order: each pixel is looked up after the
// pixels before it are written.
template <int Depth, bool Shaded, bool Perspective>
inline void raster_chunk_in_order(const TexturedSetup& s, const TexturedRows& r, int i_row,
                                  int chunk) {
  const SoftTexture& tex = *s.tex;
  const RowValues row = row_values<Shaded, Perspective>(r, i_row);
  const ChunkLanes c = textured_chunk_lanes<Depth, Shaded, Perspective>(s, row, chunk, lane_offsets(row, chunk));
  const int n = std::min(kLanes, r.end[i_row] - chunk);
  uint16_t* dst = r.pixels[i_row] + chunk;
  for (int i = 0; i < n; ++i) {
    const uint16_t texel = tex.lookup<Depth>(uint32_t(c.at[i]), uint32_t(c.shift[i]));
    if (texel == 0) continue;
    soft_store_texel(dst + i, texel,
                     s.raw ? uint16_t(texel & 0x7FFF) : soft_modulate(texel, c.mr[i], c.mg[i], c.mb[i]));
  }
}

// The texels of a chunk from its two halves' addresses; of the first half
// only when `one_half` (lanes 8 to 15 are then left 0).
template <int Depth>
inline Lanes16us chunk_texels(const TexturedSetup& s, const ChunkLanes (&c)[2], bool one_half) {
  if constexpr (Depth == 1 || Depth == 2) {
    const Lanes8us lo = direct_texels<Depth>(*s.tex, c[0].at);
    const Lanes8us hi = one_half ? Lanes8us{} : direct_texels<Depth>(*s.tex, c[1].at);
    return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  } else {
    const Lanes8i lo = load_pairs(*s.tex, c[0].at);
    const Lanes8i hi = one_half ? lo : load_pairs(*s.tex, c[1].at);
    return narrow(palette_texels(s, lo, c[0].shift), palette_texels(s, hi, c[1].shift));
  }
}

// Draws the sixteen lanes of a chunk from its texels, `n` of them inside the
// span; `inside` when the caller knows all sixteen lie inside the target's
// row. All are looked up (every address lies inside video memory) so that
// the chunk has no branch on its width.
template <bool Shaded>
inline void draw_chunk(const TexturedSetup& s, const ChunkLanes (&c)[2], const Lanes16us& texel,
                       uint16_t* row, int chunk, int n, bool inside) {
  uint16_t* dst = row + chunk;
  const Lanes16s lane = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  Lanes16us colour;
  if (s.raw) {
    colour = texel & 0x7FFF;
  } else if constexpr (Shaded) {
    colour = soft_modulate_lanes(texel, narrow(c[0].mr, c[1].mr), narrow(c[0].mg, c[1].mg),
                            narrow(c[0].mb, c[1].mb));
  } else {
    colour = soft_modulate_lanes(texel, Lanes16us{} + uint16_t(s.sprite_r[0]),
                            Lanes16us{} + uint16_t(s.sprite_g[0]), Lanes16us{} + uint16_t(s.sprite_b[0]));
  }
  if (s.plain && (inside || chunk + kChunkPixels <= s.width)) {
    Lanes16us old;
    std::memcpy(&old, dst, sizeof old);
    const Lanes16us out = (lane < int16_t(n)) & (texel != 0) ? (colour | s.set_bit) : old;
    std::memcpy(dst, &out, sizeof out);
  } else {
    for (int i = 0; i < n; ++i) soft_store_texel(dst + i, texel[i], colour[i]);
  }
}

// Chunks handed through the three stages together.
constexpr int kStagedChunks = 8;

// Chunks of a triangle drawn out of order, in three stages over a group of
// chunks: all addresses, then all texels, then modulation and stores. The loads of different chunks are independent, so
// the processor overlaps them instead of waiting on one chunk's chain.
template <int Depth, bool Shaded, bool Perspective>
inline void raster_chunks_staged(const TexturedSetup& s, const TexturedRows& r,
                                 const TexturedChunk* chunks, int count) {
  ChunkLanes lanes[kStagedChunks][2];
  Lanes16us texels[kStagedChunks];
  for (int first = 0; first < count; first += kStagedChunks) {
    const int m = std::min(kStagedChunks, count - first);
    // A chunk of at most eight pixels (all of a small triangle's rows) takes
    // its first half's lanes again instead of computing a second.
    for (int j = 0; j < m; ++j) {
      const TexturedChunk& ch = chunks[first + j];
      const RowValues row = row_values<Shaded, Perspective>(r, ch.row);
      const Lanes8f offsets = lane_offsets(row, ch.chunk);
      lanes[j][0] = textured_chunk_lanes<Depth, Shaded, Perspective>(s, row, ch.chunk, offsets);
      lanes[j][1] = row.end - ch.chunk > kLanes
                        ? textured_chunk_lanes<Depth, Shaded, Perspective>(s, row, ch.chunk + kLanes, offsets + kLanes)
                        : lanes[j][0];
    }
    for (int j = 0; j < m; ++j)
      texels[j] = chunk_texels<Depth>(s, lanes[j], r.end[chunks[first + j].row] - chunks[first + j].chunk <= kLanes);
    for (int j = 0; j < m; ++j) {
      const TexturedChunk& ch = chunks[first + j];
      draw_chunk<Shaded>(s, lanes[j], texels[j], r.pixels[ch.row], ch.chunk,
                         std::min(kChunkPixels, r.end[ch.row] - ch.chunk), false);
    }
  }
}

// Rows at least this many pixels long (inside the clip) run on their own.
constexpr int kWideRowPixels = 64;

// The rows of a batch at least kWideRowPixels long inside the clip, of a
// triangle drawn out of order: each row's whole chunks in one loop with the
// row's values read once and held in registers across it (they lie inside
// the target's row); a part chunk left at the end stays for the list of the
// batch's chunks.
template <int Depth, bool Shaded, bool Perspective>
inline void raster_wide_rows(const SoftDrawTarget& t, const TexturedSetup& setup, TexturedRows& r,
                             int batch, int count) {
  // Copies the stores cannot reach, so that the loop keeps them in registers.
  const SoftTexture tex = *setup.tex;
  TexturedSetup s = setup;
  s.tex = &tex;
  for (int i = 0; i < count; ++i) {
    const int begin = r.begin[i];
    if (r.end[i] - begin < kWideRowPixels) continue;
    const int end = begin + (r.end[i] - begin) / kChunkPixels * kChunkPixels;
    const RowValues row = row_values<Shaded, Perspective>(r, i);
    uint16_t* pixels = r.pixels[i];
    // The lanes' offsets step as floats: whole numbers this small are exact.
    Lanes8f offsets = lane_offsets(row, begin);
    for (int chunk = begin; chunk < end; chunk += kChunkPixels, offsets += kChunkPixels) {
      const ChunkLanes lanes[2] = {
          textured_chunk_lanes<Depth, Shaded, Perspective>(s, row, chunk, offsets),
          textured_chunk_lanes<Depth, Shaded, Perspective>(s, row, chunk + kLanes, offsets + kLanes)};
      draw_chunk<Shaded>(s, lanes, chunk_texels<Depth>(s, lanes, false), pixels, chunk, kChunkPixels, true);
    }
    if (t.marks_rows) gpu_soft_mark_row_dirty(batch + i);
    r.begin[i] = end;
  }
}

// The same as a function of its own, so that the loop has the general
// registers to itself: the 15-bit and 8-bit loops address each texel from
// them, and inlined they would share them with the whole triangle's loops.
// The 4-bit loop does best inlined, and so does every loop of a build that
// sets SOFT_TEXTURED_WIDE_ROWS_APART to 0 (apart, the baseline's take GCC's
// global common-subexpression pass half a minute to compile).
template <int Depth, bool Shaded, bool Perspective>
SOFT_TEXTURED_TARGET __attribute__((noinline, flatten)) void raster_wide_rows_apart(const SoftDrawTarget& t,
                                                                                    const TexturedSetup& setup,
                                                                                    TexturedRows& r, int batch,
                                                                                    int count) {
  raster_wide_rows<Depth, Shaded, Perspective>(t, setup, r, batch, count);
}

// Sets up eight consecutive rows from `first_row` on (index `at` in `rows`):
// edge positions, row fractions and attribute end values, one row per lane.
template <bool Shaded, bool Perspective>
inline void textured_rows8(const TriangleWalk& walk, const EdgeValues& values,
                           const Lanes8i& edge_long, const Lanes8i& edge_upper,
                           const Lanes8i& edge_lower, int first_row, int clip_l, int clip_r,
                           const SoftDrawTarget& t, TexturedRows& rows, int at) {
  const int* ys = walk.ys;
  const Lanes8i y = Lanes8i{0, 1, 2, 3, 4, 5, 6, 7} + first_row;
  const Lanes8i upper = y < ys[1];
  const Lanes8i x_short = upper ? edge_upper : edge_lower;
  const Lanes8i short_left = x_short < edge_long;
  const Lanes8i xl = short_left ? x_short : edge_long;
  const Lanes8i xr = short_left ? edge_long : x_short;
  Lanes8i begin = xl < clip_l ? clip_l : xl;
  Lanes8i end = xr > clip_r ? clip_r : xr;
  const Lanes8f f_long = __builtin_convertvector(y - ys[0], Lanes8f) / walk.long_rows;
  const Lanes8f f_upper = __builtin_convertvector(y - ys[0], Lanes8f) / walk.upper_rows;
  const Lanes8f f_lower = __builtin_convertvector(y - ys[1], Lanes8f) / walk.lower_rows;
  const Lanes8f f_short = upper ? f_upper : f_lower;
  const Lanes8f span = __builtin_convertvector(xr == xl ? 1 : xr - xl, Lanes8f);
  std::memcpy(rows.xl + at, &xl, sizeof xl);
  std::memcpy(rows.begin + at, &begin, sizeof begin);
  std::memcpy(rows.end + at, &end, sizeof end);
  std::memcpy(rows.span + at, &span, sizeof span);
  for (int i = 0; i < kLanes; ++i)
    rows.pixels[at + i] = t.pixels + std::min(first_row + i, t.height - 1) * t.width;
  const auto attribute = [&](int k) {
    const Lanes8f on_long = values.top[k] + f_long * values.long_delta[k];
    const Lanes8f on_short = upper ? values.top[k] + f_short * values.upper_delta[k]
                                   : values.middle[k] + f_short * values.lower_delta[k];
    const Lanes8f l = short_left ? on_short : on_long;
    const Lanes8f d = (short_left ? on_long : on_short) - l;
    std::memcpy(rows.left[k] + at, &l, sizeof l);
    std::memcpy(rows.delta[k] + at, &d, sizeof d);
  };
  attribute(kU);
  attribute(kV);
  if constexpr (Shaded) {
    attribute(kR);
    attribute(kG);
    attribute(kB);
  }
  if constexpr (Perspective) {
    attribute(kW);
    attribute(kUW);
    attribute(kVW);
  }
}

// Rows are set up eight at a time, one per lane; the chunks of a batch of
// rows then run as one list in a single loop, with no branch on a row's
// width inside it, so the processor keeps consecutive chunks in flight.
template <int Depth, bool Shaded, bool Perspective>
void raster_textured_rows(const SoftDrawTarget& t, const TriangleWalk& walk,
                          const EdgeValues& values, const TexturedSetup& setup) {
  if (walk.empty()) return;
  const int first = std::max({walk.ys[0], t.clip_top, 0});
  const int last = std::min({walk.ys[2] - 1, t.clip_bottom, t.height - 1});
  const int clip_l = std::max(t.clip_left, 0);
  const int clip_r = std::min(t.clip_right + 1, t.width);
  // Whether some rows may be wide enough to be drawn on their own (not when
  // the triangle must be drawn in order).
  const bool wide_rows = !setup.in_order && std::max({walk.xs[0], walk.xs[1], walk.xs[2]}) -
                                                  std::min({walk.xs[0], walk.xs[1], walk.xs[2]}) >=
                                              kWideRowPixels;
  // Edge positions of eight consecutive rows in 32.32 fixed point, stepping
  // eight rows at a time; the sums equal edge_fixed at each row.
  using Lanes4l = int64_t __attribute__((vector_size(32)));
  Lanes4l at[3][2];
  const int64_t steps[3] = {walk.step_long, walk.step_upper, walk.step_lower};
  const int64_t starts[3] = {edge_fixed(walk.xs[0], walk.ys[0], steps[0], first),
                             edge_fixed(walk.xs[0], walk.ys[0], steps[1], first),
                             edge_fixed(walk.xs[1], walk.ys[1], steps[2], first)};
  for (int e = 0; e < 3; ++e) {
    const int64_t a = starts[e], d = steps[e];
    at[e][0] = Lanes4l{a, a + d, a + 2 * d, a + 3 * d};
    at[e][1] = at[e][0] + 4 * d;
  }
  const auto edge_x = [&](int e) {
    // The upper halves of the eight sums: the edge X of each row.
    const Lanes8i lo = Lanes8i(at[e][0]), hi = Lanes8i(at[e][1]);
    return Lanes8i(__builtin_shufflevector(lo, hi, 1, 3, 5, 7, 9, 11, 13, 15));
  };
  // Room for every chunk of a batch: rows are at most a shadow row wide.
  constexpr int kChunkList = kRowBatch * (kVramWidth * kMaxShadowScale / kChunkPixels);
  TexturedRows rows;
  TexturedChunk chunks[kChunkList];
  for (int batch = first; batch <= last; batch += kRowBatch) {
    const int count = std::min(kRowBatch, last - batch + 1);
    for (int at8 = 0; at8 < count; at8 += kLanes) {
      textured_rows8<Shaded, Perspective>(walk, values, edge_x(0), edge_x(1), edge_x(2),
                                          batch + at8, clip_l, clip_r, t, rows, at8);
      for (int e = 0; e < 3; ++e)
        for (int h = 0; h < 2; ++h) at[e][h] += steps[e] * 8;
    }
    if (wide_rows) {
      if constexpr (SOFT_TEXTURED_WIDE_ROWS_APART && (Depth == 1 || Depth == 2)) {
        raster_wide_rows_apart<Depth, Shaded, Perspective>(t, setup, rows, batch, count);
      } else {
        raster_wide_rows<Depth, Shaded, Perspective>(t, setup, rows, batch, count);
      }
    }
    // Rows of up to two chunks, the common case, are listed without a branch.
    int listed = 0;
    for (int i = 0; i < count; ++i) {
      const int begin = rows.begin[i];
      const int chunk_count = std::max(rows.end[i] - begin + kChunkPixels - 1, 0) / kChunkPixels;
      chunks[listed] = TexturedChunk{int16_t(i), int16_t(begin)};
      chunks[listed + 1] = TexturedChunk{int16_t(i), int16_t(begin + kChunkPixels)};
      for (int c = 2; c < chunk_count; ++c)
        chunks[listed + c] = TexturedChunk{int16_t(i), int16_t(begin + c * kChunkPixels)};
      listed += chunk_count;
    }
    if (setup.in_order) {
      for (int j = 0; j < listed; ++j)
        for (int h = 0; h < kChunkPixels; h += kLanes)
          raster_chunk_in_order<Depth, Shaded, Perspective>(setup, rows, chunks[j].row,
                                                            chunks[j].chunk + h);
    } else {
      raster_chunks_staged<Depth, Shaded, Perspective>(setup, rows, chunks, listed);
    }
    if (t.marks_rows) {
      for (int i = 0; i < count; ++i)
        if (rows.begin[i] < rows.end[i]) gpu_soft_mark_row_dirty(batch + i);
    }
  }
}

template <bool Shaded, bool Perspective>
void raster_textured_depth(const SoftDrawTarget& t, const TriangleWalk& walk,
                           const EdgeValues& values, const TexturedSetup& setup) {
  switch (setup.tex->depth) {
    case 0:
      raster_textured_rows<0, Shaded, Perspective>(t, walk, values, setup);
      break;
    case 1:
      raster_textured_rows<1, Shaded, Perspective>(t, walk, values, setup);
      break;
    case 2:
      raster_textured_rows<2, Shaded, Perspective>(t, walk, values, setup);
      break;
    default:
      raster_textured_rows<3, Shaded, Perspective>(t, walk, values, setup);
      break;
  }
}


inline void raster_textured_body(const SoftDrawTarget& t, TexturedTriangle& tri, bool perspective,
                                 const float* weights) {
  if (perspective) {
    for (int i = 0; i < 3; ++i) {
      tri.vertex[i][kW] = weights[i];
      tri.vertex[i][kUW] = tri.vertex[i][kU] * weights[i];
      tri.vertex[i][kVW] = tri.vertex[i][kV] * weights[i];
    }
  }
  const TriangleWalk walk(tri.x, tri.y);
  const EdgeValues values(tri.vertex, walk.order);
  const SoftTexture tex(tri.clut_x, tri.clut_y, tri.texpage);
  const int left = std::max({std::min({tri.x[0], tri.x[1], tri.x[2]}), t.clip_left, 0});
  const int right = std::min({std::max({tri.x[0], tri.x[1], tri.x[2]}), t.clip_right, t.width - 1});
  const int top = std::max({std::min({tri.y[0], tri.y[1], tri.y[2]}), t.clip_top, 0});
  const int bottom = std::min({std::max({tri.y[0], tri.y[1], tri.y[2]}), t.clip_bottom, t.height - 1});
  Lanes8i palette_lo = {}, palette_hi = {};
  if (tex.depth == 0) {
    Lanes8us lo, hi;
    std::memcpy(&lo, tex.clut, sizeof lo);
    std::memcpy(&hi, tex.clut + kLanes, sizeof hi);
    palette_lo = __builtin_convertvector(lo, Lanes8i);
    palette_hi = __builtin_convertvector(hi, Lanes8i);
  } else if (tex.depth == 3) {
    for (int i = 0; i < kLanes; ++i) {
      palette_lo[i] = tex.clut_row[(tex.clut_x + i) & 1023];
      palette_hi[i] = tex.clut_row[(tex.clut_x + kLanes + i) & 1023];
    }
  }
  // Every member given, so that nothing is cleared first.
  const TexturedSetup setup{t.width,
                            &tex,
                            tri.raw,
                            uint16_t(soft.set_mask ? 0x8000 : 0),
                            !soft.semi_transparent && !soft.check_mask,
                            (t.pixels == soft.vram && tex.may_read_from(left, top, right, bottom)) ||
                                (tex.depth == 1 && tex.clut_x > kVramWidth - 256),
                            Lanes8i{} + soft.sprite_red,
                            Lanes8i{} + soft.sprite_green,
                            Lanes8i{} + soft.sprite_blue,
                            palette_lo,
                            palette_hi};
  if (tri.shaded) {
    if (perspective) {
      raster_textured_depth<true, true>(t, walk, values, setup);
    } else {
      raster_textured_depth<true, false>(t, walk, values, setup);
    }
  } else if (perspective) {
    raster_textured_depth<false, true>(t, walk, values, setup);
  } else {
    raster_textured_depth<false, false>(t, walk, values, setup);
  }
}

}  // namespace
}  // namespace soft_textured
