/*
 * Turns a textured triangle into three vertices of the shared textured batch. It first plans the
 * range of texels the triangle may fetch, then brings the texture up to date or chooses to sample
 * the surface, flushes the flat batch to keep draw order, and closes the textured batch if its key
 * does not fit. Precise positions, perspective and depth come from gl_draw, not from arguments, so
 * they must be set before the call.
 */
#include <algorithm>
#include <cmath>

#include "render_gl/gl_assembly.h"
#include "render_gl/gl_batches.h"
#include "render_gl/gl_coherency_ops.h"
#include "render_gl/gl_coherency_state.h"
#include "render_gl/gl_controls_state.h"
#include "render_gl/gl_pgxp_depth.h"
#include "render_gl/gl_pgxp_seams.h"
#include "render_gl/gl_pgxp_tri_log.h"
#include "render_gl/gl_state.h"
#include "render_gl/gl_surface_reads.h"
#include "render_gl/gl_wide.h"

namespace {

// Wraps a range into 0..255. Ends in different blocks of 256 open the whole range: 250 and 260
// give 0..255, while 260 and 270 give 4..14.
void narrow(int32_t* lo, int32_t* hi) {
  if ((*lo ^ *hi) > 255) {
    *lo = 0;
    *hi = 255;
  } else {
    *lo &= 255;
    *hi &= 255;
  }
}

// Sign of the texture gradient along the one screen axis it follows, 0 when
// it follows both or none; positive when the coordinate grows with the walk.
int gradient_sign(const int32_t xs[3], const int32_t ys[3], const int32_t t[3], int64_t area) {
  if (area == 0) return 0;
  // gx and gy are the horizontal and vertical gradients multiplied by the signed area. Only the
  // sign is wanted, so there is no division, and a negative area flips the result instead.
  const int64_t gx =
      int64_t(t[0]) * (ys[1] - ys[2]) + int64_t(t[1]) * (ys[2] - ys[0]) + int64_t(t[2]) * (ys[0] - ys[1]);
  const int64_t gy =
      int64_t(t[0]) * (xs[2] - xs[1]) + int64_t(t[1]) * (xs[0] - xs[2]) + int64_t(t[2]) * (xs[1] - xs[0]);
  int64_t g = 0;
  if (gy == 0) {
    g = gx;
  } else if (gx == 0) {
    g = gy;
  }
  if (area < 0) g = -g;
  return g > 0 ? 1 : g < 0 ? -1 : 0;
}

// The far vertex lies one texel past the last one fetched, so that end is trimmed. A coordinate
// running 0 to 16 over 16 pixels gives 0..15, and one running 16 to 0 gives 1..16. A sign of 0
// keeps both ends, and so does a constant coordinate.
void axis_limits(const int32_t t[3], int sign, int32_t* lo, int32_t* hi) {
  *lo = std::min({t[0], t[1], t[2]});
  *hi = std::max({t[0], t[1], t[2]});
  if (*lo < *hi) {
    if (sign > 0) --*hi;
    if (sign < 0) ++*lo;
  }
  narrow(lo, hi);
}

// Widens a depth-tested triangle over its neighbours' seams and carries its
// texture coordinates, colours, perspective weights and depths to the new
// corners; returns the corner depths.
void close_seams(TexturedVertex* v, float depth[3]) {
  const GlDrawState& d = gl_draw;
  const float distance = gl_pgxp_seam_distance(gl_controls.pgxp_seam, gl_device.surface_scale);
  if (distance <= 0) return;
  float xs[3] = {v[0].pos[0], v[1].pos[0], v[2].pos[0]}, ys[3] = {v[0].pos[1], v[1].pos[1], v[2].pos[1]};
  // Three weights for each new corner, saying how much of each old corner it takes.
  float w[9];
  if (!gl_pgxp_seam_expand(xs, ys, distance, w)) return;
  constexpr int kStride = sizeof(TexturedVertex) / sizeof(float);
  // Copied before the loop below overwrites the vertices, since each new corner needs all three
  // old values.
  const float q[3] = {v[0].q, v[1].q, v[2].q};
  const float inv_z[3] = {1.0f / depth[0], 1.0f / depth[1], 1.0f / depth[2]};
  gl_pgxp_reinterpolate(w, v[0].uv, kStride, 2, d.persp_on ? q : nullptr);
  const float* colour_weights = gl_controls.pgxp_color_perspective ? (d.persp_on ? q : inv_z) : nullptr;
  gl_pgxp_reinterpolate(w, v[0].col, kStride, 3, colour_weights);
  for (int k = 0; k < 3; ++k) {
    v[k].pos[0] = xs[k];
    v[k].pos[1] = ys[k];
    const float* b = w + k * 3;
    if (d.persp_on) {
      // The reciprocal of w is linear across the screen, so a plain weighted sum is right. A
      // corner pushed so far that the sum is no longer positive keeps its old value.
      const float nq = b[0] * q[0] + b[1] * q[1] + b[2] * q[2];
      if (nq > 1e-9f) v[k].q = nq;
    }
  }
  float new_depth[3];
  for (int k = 0; k < 3; ++k) {
    const float* b = w + k * 3;
    // Depth is not linear on screen but its reciprocal is. Halfway between depths 100 and 300 the
    // sum is about 0.00667, which gives 150 and not 200.
    const float sum = b[0] * inv_z[0] + b[1] * inv_z[1] + b[2] * inv_z[2];
    new_depth[k] = sum > 1e-9f ? std::clamp(1.0f / sum, 1.0f, 65535.0f) : depth[k];
  }
  std::copy(new_depth, new_depth + 3, depth);
}

}  // namespace

UvPlan gl_plan_uv_limits(const int32_t xs[3], const int32_t ys[3], const int32_t us[3], const int32_t vs[3],
                         bool perspective) {
  UvPlan plan{};
  // Under perspective the step between pixels varies, so the limits stay untrimmed and the
  // coordinates unshifted.
  if (perspective) {
    plan.limits = {std::min({us[0], us[1], us[2]}), std::min({vs[0], vs[1], vs[2]}),
                   std::max({us[0], us[1], us[2]}), std::max({vs[0], vs[1], vs[2]})};
    narrow(&plan.limits.umin, &plan.limits.umax);
    narrow(&plan.limits.vmin, &plan.limits.vmax);
    return plan;
  }
  const int64_t area = int64_t(xs[1] - xs[0]) * (ys[2] - ys[0]) - int64_t(xs[2] - xs[0]) * (ys[1] - ys[0]);
  const int su = gradient_sign(xs, ys, us, area), sv = gradient_sign(xs, ys, vs, area);
  axis_limits(us, su, &plan.limits.umin, &plan.limits.umax);
  axis_limits(vs, sv, &plan.limits.vmin, &plan.limits.vmax);
  // Matches the trimmed limits of a falling coordinate: 16 to 0 over 16 pixels becomes 17 to 1,
  // which at the pixel centres runs from 16.5 to 1.5, so the whole parts are 16..1.
  plan.shift_u = area != 0 && su < 0;
  plan.shift_v = area != 0 && sv < 0;
  return plan;
}

void gl_add_textured_triangle(const int32_t xs[3], const int32_t ys[3], const int32_t us[3],
                              const int32_t vs[3], const float colours[9], uint16_t texpage, uint16_t clut_x,
                              uint16_t clut_y, int32_t raw, int32_t semi, const UvLimits* limits) {
  const GlDrawState& d = gl_draw;
  const bool dither = !raw && gl_controls.dithering && d.dither_eligible && !d.sprite_in_progress;
  // True for a triangle with ready-made limits and no projected coordinates, and for one with
  // neither precise positions nor perspective. Such triangles lose filter mode 2 and the 16 added
  // for texture_lod.
  const bool flat_2d = (limits != nullptr && !d.projected_uv) || (!d.precise_on && !d.persp_on);
  int32_t filter = d.texture_filter_mode;
  if (filter == 2 && flat_2d) filter = 0;
  if (gl_controls.texture_lod && !flat_2d) filter += 16;
  UvLimits lim;
  int32_t u[3] = {us[0], us[1], us[2]}, v[3] = {vs[0], vs[1], vs[2]};
  // Limits from the caller are taken as they are, and the coordinates are then left unshifted.
  if (limits) {
    lim = *limits;
  } else {
    const UvPlan plan = gl_plan_uv_limits(xs, ys, us, vs, d.persp_on);
    lim = plan.limits;
    for (int i = 0; i < 3; ++i) {
      u[i] += plan.shift_u;
      v[i] += plan.shift_v;
    }
  }
  // Page columns step by 64 and the single row bit by 256, so low bits 0x1F give page 960, 256.
  // Colour value 3 is treated as 2, the 16-bit depth.
  const int32_t page_x = (texpage & 15) * 64, page_y = (texpage & 16) * 16;
  const int32_t colour_bits = (texpage >> 7) & 3;
  const int32_t depth = colour_bits == 3 ? 2 : colour_bits;
  const uint32_t twin = d.texwin_mask_x | d.texwin_mask_y << 5 | d.texwin_off_x << 10 | d.texwin_off_y << 15;
  // Pending CPU pixels go up before the texture is judged stale. Held batches feeding this texture
  // are then released, and the mirror is packed only if the surface is not sampled directly.
  gl_upload_dirty_vram();
  const TextureReads reads = gl_texture_reads(page_x, page_y, depth, lim, twin, clut_x, clut_y);
  if (gl_held_batches_feed(reads)) gl_release_held_batches();
  const VramBounds writes = gl_draw_footprint(xs, ys, 3);
  const bool from_surface =
      gl_sample_surface_for(reads, writes, gl_texture_stale(page_x, page_y, depth, clut_x, clut_y));
  if (!from_surface) gl_pack_if_texture_stale(page_x, page_y, depth, clut_x, clut_y);
  gl_note_draw_bounds(xs, ys, 3);
  ++gl_coh.textured_polygons;
  gl_note_batch_flush(kFlatBatch, kSiteTexturedFlat);
  // Flat triangles queued earlier must land first. The untextured path closes this batch in the
  // same way, so the two kinds keep their order.
  gl_flush_flat_batch();

  // Modes 0, 1 and 3 share key 4 while check_mask is off. Mode 2, and every mode under check_mask,
  // keeps its own number.
  const int32_t blend_key = semi < 0 ? -1 : (d.check_mask || semi == 2) ? semi : 4;
  const bool isolated = semi >= 0;
  const bool depth_tested = gl_pgxp_depth_triangle(semi, d.depth_sz);
  GlTexturedBatch& b = gl_textured_batch;
  const GlTexturedKey key{blend_key, d.set_mask, filter, twin, depth_tested,
                          gl_controls.bloom_tagging && d.precise_on && d.depth_on, gl_wide_class(xs, 3, true),
                          from_surface};
  if (b.count > 0) {
    // Index into the break counters. Only the first mismatch found is counted, and 6 is left for a
    // full batch below.
    int reason = -1;
    if (isolated || b.key.from_surface != from_surface) {
      reason = 0;
    } else if (b.key.blend_key != key.blend_key) {
      reason = 1;
    } else if (b.key.set_mask != key.set_mask) {
      // Filter and texture window travel with each vertex, so without check_mask triangles that
      // differ in filter can share a batch, and those that differ in window can too if
      // texture_window_batching is on.
      reason = 2;
    } else if (d.check_mask && b.key.filter != key.filter) {
      reason = 3;
    } else if (b.key.wide_class != key.wide_class) {
      reason = 4;
    } else if ((d.check_mask || !gl_controls.texture_window_batching) && b.key.texture_window != twin) {
      reason = 5;
    } else if (b.key.depth_tested != depth_tested || b.key.is_3d != key.is_3d) {
      reason = 7;
    }
    if (reason >= 0) {
      ++gl_batch_counters.breaks[reason];
      gl_note_batch_flush(kTexturedBatch, kSiteTexturedJoin);
      gl_close_textured_batch();
    }
  }
  // Three more vertices must fit: a count of limit - 3 fills the batch exactly, while limit - 2
  // would pass it by one.
  if (b.count >= kBatchVertexLimit - 2) {
    ++gl_batch_counters.breaks[6];
    gl_note_batch_flush(kTexturedBatch, kSiteTexturedFull);
    gl_close_textured_batch();
  }
  // The key comes from the first triangle. Later ones may differ in the fields let through above,
  // which is why any_filter gathers over the whole batch.
  if (b.count == 0) {
    b.key = key;
    b.reads = {};
    b.writes = {};
  }
  if (from_surface) {
    gl_unite_reads(&b.reads, reads);
    if (writes.valid) gl_extend_dirty_bounds(&b.writes, writes.x0, writes.y0, writes.x1, writes.y1);
  }
  b.any_filter |= filter != 0;
  // Opaque is 0 and modes 0..3 become 1..4, with 8 added for dithering: mode 2 dithered gives 11.
  const float semi_code = float(semi < 0 ? 0 : semi + 1) + (dither ? 8.0f : 0.0f);
  for (int i = 0; i < 3; ++i) {
    TexturedVertex& out = b.vertices[b.count + i];
    out.pos[0] = d.precise_on ? d.precise_x[i] : float(xs[i]);
    out.pos[1] = d.precise_on ? d.precise_y[i] : float(ys[i]);
    out.uv[0] = d.projected_uv ? d.projected_uv[i * 2] : float(u[i]);
    out.uv[1] = d.projected_uv ? d.projected_uv[i * 2 + 1] : float(v[i]);
    out.col[0] = colours[i * 3];
    out.col[1] = colours[i * 3 + 1];
    out.col[2] = colours[i * 3 + 2];
    out.col[3] = 1.0f;
    out.tpage[0] = float(page_x);
    out.tpage[1] = float(page_y);
    out.clut[0] = float(clut_x);
    out.clut[1] = float(clut_y);
    out.depth = float(depth);
    out.raw = raw ? 1.0f : 0.0f;
    out.limits[0] = float(lim.umin);
    out.limits[1] = float(lim.vmin);
    out.limits[2] = float(lim.umax);
    out.limits[3] = float(lim.vmax);
    out.semi = semi_code;
    out.q = d.persp_on ? 1.0f / d.persp_w[i] : 0.0f;
    out.twin = float(twin);
    out.hd_source[0] = out.hd_source[1] = out.hd_source[2] = out.hd_source[3] = 0.0f;
    out.hd_mode = 0.0f;
    out.filter = float(filter);
  }
  if (d.precise_on && d.depth_on) {
    TexturedVertex* added = b.vertices + b.count;
    float vertex_depth[3] = {d.depth_sz[0], d.depth_sz[1], d.depth_sz[2]};
    if (depth_tested && gl_controls.pgxp_seam) close_seams(added, vertex_depth);
    const float c = gl_controls.pgxp_color_perspective ? 65536.0f : 0.0f;
    // A negative value carries depth, while 1.0 means none. Depth 1000 is stored as -1000, or as
    // -66536 with perspective colours; depths stay below 65536, so the two ranges do not overlap.
    for (int i = 0; i < 3; ++i) added[i].col[3] = -(vertex_depth[i] + c);
  }
  {
    const TexturedVertex* added = b.vertices + b.count;
    const float lx[3] = {added[0].pos[0], added[1].pos[0], added[2].pos[0]},
                ly[3] = {added[0].pos[1], added[1].pos[1], added[2].pos[1]};
    gl_pgxp_tri_log_write('T', depth_tested, semi, d.depth_on, lx, ly, d.depth_sz);
  }
  // Advanced only now, because the seam and log steps find the new triangle at the old count.
  b.count += 3;
  if (isolated) {
    gl_note_batch_flush(kTexturedBatch, kSiteTexturedIsolated);
    gl_close_textured_batch();
  }
}
