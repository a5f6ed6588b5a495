/*
 * Turns flat and shaded triangles and lines into vertices of the shared flat batch. The textured
 * batch is closed first to keep draw order, then make_room flushes the flat batch if the new
 * primitive cannot join it, and the vertices go in at the current count. Mask, dither and depth
 * are packed into one number per vertex. Precise positions and depth are read from gl_draw, and
 * gl_end_primitive switches them off again.
 */
#include <algorithm>
#include <cmath>

#include "render_gl/gl_assembly.h"
#include "render_gl/gl_batches.h"
#include "render_gl/gl_coherency_ops.h"
#include "render_gl/gl_controls_state.h"
#include "render_gl/gl_pgxp_depth.h"
#include "render_gl/gl_pgxp_seams.h"
#include "render_gl/gl_pgxp_tri_log.h"
#include "render_gl/gl_state.h"
#include "render_gl/gl_wide.h"
#include "render_gl/render_gl.h"

namespace {

float channel(uint32_t c15, int shift) { return float((c15 >> shift) & 31) * 8.0f / 255.0f; }

FlatVertex flat_vertex(float x, float y, uint32_t c15, float code) {
  return {x, y, channel(c15, 0), channel(c15, 5), channel(c15, 10), code};
}

// Opens room for n vertices of one kind, flushing a batch of another key or
// one that would pass the limit.
void make_room(bool lines, int32_t semi, int n, int32_t wide_class, int32_t depth_mode = kDepthNone,
               bool is_3d = false) {
  GlFlatBatch& b = gl_flat_batch;
  // Each of these holds for a whole draw, so a batch can have only one value of it. Room for all n
  // vertices is checked here, and callers write without a further test.
  if (b.count > 0 && (b.lines != lines || b.semi != semi || b.set_mask != gl_draw.set_mask ||
                      b.depth_mode != depth_mode || b.is_3d != is_3d || b.wide_class != wide_class ||
                      b.count + n > kBatchVertexLimit)) {
    gl_note_batch_flush(kFlatBatch, kSiteUntextured);
    gl_flush_flat_batch();
  }
  if (b.count == 0) {
    b.lines = lines;
    b.semi = semi;
    b.set_mask = gl_draw.set_mask;
    b.depth_mode = depth_mode;
    b.is_3d = is_3d;
    b.wide_class = wide_class;
    b.line_count = 0;
  }
}

// A line at scale 2 and above: a quad one native pixel thick, through the
// pixel centres of its ends.
void append_line_quad(const int32_t xs[3], const int32_t ys[3], const uint32_t colours[3], float code) {
  const float px0 = float(xs[0]) + 0.5f, py0 = float(ys[0]) + 0.5f;
  const float px1 = float(xs[1]) + 0.5f, py1 = float(ys[1]) + 0.5f;
  const float dx = px1 - px0, dy = py1 - py0;
  // Ties count as horizontal, so an exact diagonal steps along x.
  const bool x_major = std::fabs(dy) <= std::fabs(dx);
  float tx = 0, ty = 0;
  if (dx != 0 || dy != 0) {
    if (x_major) {
      // Each end is moved half a pixel outward along the longer axis, the other axis following the
      // slope. A line from 0, 0 to 4, 2 has centres 0.5, 0.5 and 4.5, 2.5, and t is 0.5, 0.25, so
      // the quad runs from 0, 0.25 to 5, 2.75.
      tx = dx > 0 ? 0.5f : -0.5f;
      ty = tx * dy / dx;
    } else {
      ty = dy > 0 ? 0.5f : -0.5f;
      tx = ty * dx / dy;
    }
  }
  // Thickness is measured along the shorter axis, not at right angles to the line.
  const float nx = x_major ? 0.0f : 0.5f, ny = x_major ? 0.5f : 0.0f;
  const float sx = px0 - tx, sy = py0 - ty, ex = px1 + tx, ey = py1 + ty;
  FlatVertex* v = gl_flat_batch.vertices + gl_flat_batch.count;
  // Two triangles share a diagonal, with the first colour on the start corners and the second on
  // the end corners.
  v[0] = flat_vertex(sx - nx, sy - ny, colours[0], code);
  v[1] = flat_vertex(ex - nx, ey - ny, colours[1], code);
  v[2] = flat_vertex(sx + nx, sy + ny, colours[0], code);
  v[3] = flat_vertex(sx + nx, sy + ny, colours[0], code);
  v[4] = flat_vertex(ex - nx, ey - ny, colours[1], code);
  v[5] = flat_vertex(ex + nx, ey + ny, colours[1], code);
  gl_flat_batch.count += 6;
}

}  // namespace

void gl_draw_untextured(int vertex_count, const int32_t xs[3], const int32_t ys[3], const uint32_t colours[3],
                        bool shaded) {
  const GlDrawState& d = gl_draw;
  const int32_t semi = d.semi_enabled ? d.semi_mode : -1;
  gl_note_batch_flush(kTexturedBatch, kSiteUntextured);
  gl_close_textured_batch();
  gl_upload_dirty_vram();
  gl_note_draw_bounds(xs, ys, vertex_count);
  const bool dither = shaded && d.dither_eligible && gl_controls.dithering;
  // Bit 0 holds the mask and 262144, bit 18, holds dithering. Depth fits between them: its largest
  // share is 2 * (65535 + 65536) = 262142. The total stays under 2^24, so a float keeps it exact.
  const float base_code = (d.set_mask ? 1.0f : 0.0f) + (dither ? 262144.0f : 0.0f);
  const int32_t wide_class = gl_wide_class(xs, vertex_count, false);
  if (vertex_count == 2) {
    if (gl_device.display_scale == 1) {
      make_room(true, semi, 2, wide_class);
      FlatVertex* v = gl_flat_batch.vertices + gl_flat_batch.count;
      // Through the pixel centres, the last pixel included.
      v[0] = flat_vertex(float(xs[0]) + 0.5f, float(ys[0]) + 0.5f, colours[0], base_code);
      v[1] = flat_vertex(float(xs[1]) + 0.5f, float(ys[1]) + 0.5f, colours[1], base_code);
      gl_flat_batch.count += 2;
    } else {
      GlFlatBatch& b = gl_flat_batch;
      const bool listed = gl_device.hires_windows;
      // The line list has its own limit, which can be reached before the vertex limit and which
      // make_room does not test.
      if (listed && b.line_count >= kLineListLimit) {
        gl_note_batch_flush(kFlatBatch, kSiteUntextured);
        gl_flush_flat_batch();
      }
      make_room(false, semi, 6, wide_class);
      if (listed) {
        // Recorded after make_room, which may restart the batch and its list, and before
        // append_line_quad moves the count: the entry must point at the first vertex of the quad.
        b.line_at[b.line_count] = b.count;
        b.line_ends[2 * b.line_count] = flat_vertex(float(xs[0]) + 0.5f, float(ys[0]) + 0.5f, colours[0], base_code);
        b.line_ends[2 * b.line_count + 1] =
            flat_vertex(float(xs[1]) + 0.5f, float(ys[1]) + 0.5f, colours[1], base_code);
        ++b.line_count;
      }
      append_line_quad(xs, ys, colours, base_code);
    }
    return;
  }
  const bool depth_tested = gl_pgxp_depth_triangle(semi, d.depth_sz);
  make_room(false, semi, 3, wide_class, depth_tested ? kDepthTest : kDepthNone,
            gl_controls.bloom_tagging && d.precise_on && d.depth_on);
  FlatVertex* v = gl_flat_batch.vertices + gl_flat_batch.count;
  for (int i = 0; i < 3; ++i) {
    const float x = d.precise_on ? d.precise_x[i] : float(xs[i]);
    const float y = d.precise_on ? d.precise_y[i] : float(ys[i]);
    v[i] = flat_vertex(x, y, colours[i], base_code);
  }
  if (d.precise_on && d.depth_on) {
    float depth[3] = {d.depth_sz[0], d.depth_sz[1], d.depth_sz[2]};
    const float distance = gl_pgxp_seam_distance(gl_controls.pgxp_seam, gl_device.surface_scale);
    float px[3] = {v[0].x, v[1].x, v[2].x}, py[3] = {v[0].y, v[1].y, v[2].y};
    float w[9];
    // Only depth-tested triangles are widened; others with depth keep their shape and still carry
    // their depth in the code.
    if (depth_tested && distance > 0 && gl_pgxp_seam_expand(px, py, distance, w)) {
      const float inv_z[3] = {1.0f / depth[0], 1.0f / depth[1], 1.0f / depth[2]};
      constexpr int kStride = sizeof(FlatVertex) / sizeof(float);
      // The stride in floats steps from one vertex's r to the next, so three channels are
      // rewritten in place.
      gl_pgxp_reinterpolate(w, &v[0].r, kStride, 3, gl_controls.pgxp_color_perspective ? inv_z : nullptr);
      for (int k = 0; k < 3; ++k) {
        v[k].x = px[k];
        v[k].y = py[k];
        const float sum = w[k * 3] * inv_z[0] + w[k * 3 + 1] * inv_z[1] + w[k * 3 + 2] * inv_z[2];
        // Reciprocal depths are blended and inverted back, then rounded, because a fraction would
        // spill into the mask bit of the code.
        depth[k] = sum > 1e-9f ? std::clamp(std::round(1.0f / sum), 1.0f, 65535.0f) : depth[k];
      }
    }
    const float cp = gl_controls.pgxp_color_perspective ? 65536.0f : 0.0f;
    // Doubling keeps depth clear of the mask bit: depth 1000 adds 2000, or 133072 with perspective
    // colours.
    for (int i = 0; i < 3; ++i) v[i].code += 2.0f * (std::round(depth[i]) + cp);
  }
  const float lx[3] = {v[0].x, v[1].x, v[2].x}, ly[3] = {v[0].y, v[1].y, v[2].y};
  gl_pgxp_tri_log_write('G', depth_tested, semi, d.depth_on, lx, ly, d.depth_sz);
  gl_flat_batch.count += 3;
}

void gl_flush_line_batch() {
  // A queue of triangles is left alone.
  if (gl_flat_batch.count == 0 || !gl_flat_batch.lines) return;
  gl_note_batch_flush(kFlatBatch, kSiteLineBatch);
  gl_flush_flat_batch();
}

// These switches apply to one primitive. Left on, the next one would take stale precise positions,
// weights and depths.
void gl_end_primitive() {
  gl_draw.precise_on = false;
  gl_draw.persp_on = false;
  gl_draw.depth_on = false;
}
