#include "render_gl/gl_batches.h"

#include <algorithm>

#include "render_gl/gl_coherency_state.h"
#include "render_gl/gl_controls_state.h"
#include "render_gl/gl_hires_windows.h"
#include "render_gl/gl_wide.h"
#include "render_gl/gl_pgxp_depth.h"
#include "render_gl/gl_state.h"
#include "render_gl/gl_surface_reads.h"
#include "render_gl/gl_surface.h"

GlFlatBatch gl_flat_batch;
GlTexturedBatch gl_textured_batch;
GlBatchCounters gl_batch_counters;

namespace {

struct SiteSlot {
  int32_t id;
  uint64_t count;
};

SiteSlot site_tables[2][128];

// Stencil bit 1 marks bloom sources: 3D and additive pixels set it, opaque
// 2D pixels clear it. Colour, blending and the mask bit stay untouched.
void begin_bloom_marks() {
  gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  gl.Disable(GL_BLEND);
  gl.Enable(GL_STENCIL_TEST);
  gl.StencilMask(2);
  gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
}

// Readies a clearing (bcls 2, writes 0) or marking (bcls 1, writes 1) pass.
void bloom_pass(GLint bcls, bool marking) {
  gl.StencilFunc(GL_ALWAYS, marking ? 2 : 0, 2);
  gl.Uniform1i(bcls, marking ? 1 : 2);
}

void end_bloom_marks(GLint bcls) {
  gl.Uniform1i(bcls, 0);
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

bool bloom_marks_due(int32_t depth_mode) { return gl_controls.bloom_tagging && depth_mode != kDepthOnly; }

// The batch's vertices as triangles (or lines for a line batch); with a line
// list, runs of lines whose quads follow each other are drawn as lines and
// their quads skipped.
void draw_flat(int32_t count, bool line_batch, const GlLineList* lines) {
  if (!lines || lines->count == 0) {
    gl.DrawArrays(line_batch ? GL_LINES : GL_TRIANGLES, 0, count);
    return;
  }
  int32_t offset = 0;
  for (int32_t k = 0; k < lines->count;) {
    int32_t end = k + 1;
    while (end < lines->count && lines->at[end] == lines->at[end - 1] + 6) ++end;
    if (lines->at[k] > offset) gl.DrawArrays(GL_TRIANGLES, offset, lines->at[k] - offset);
    gl.DrawArrays(GL_LINES, count + 2 * k, 2 * (end - k));
    offset = lines->at[end - 1] + 6;
    k = end;
  }
  if (count > offset) gl.DrawArrays(GL_TRIANGLES, offset, count - offset);
}

void mark_flat_bloom(const GlFlatRecordState& st, int32_t count, const GlLineList* lines) {
  if (!bloom_marks_due(st.depth_mode)) return;
  const GlFlatProgram& p = gl_objects.flat;
  const bool listed = lines && lines->count > 0;
  begin_bloom_marks();
  // Additive modes glow whatever they draw; the others only where 3D.
  gl.Uniform1i(p.badd, st.semi == 1 || st.semi == 3 ? 1 : 0);
  const bool opaque_2d = st.semi < 0 && !st.is_3d;
  for (const bool marking : {false, true}) {
    if (marking ? !opaque_2d || listed : opaque_2d || listed) {
      bloom_pass(p.bcls, marking);
      draw_flat(count, st.lines, lines);
    }
  }
  gl.Uniform1i(p.badd, 0);
  end_bloom_marks(p.bcls);
  gl_apply_semi_blend(st.semi);
  gl_apply_mask_stencil(st.set_mask, st.check_mask);
}

// Direct flushes clear under opaque 2D batches and mark under
// semi-transparent or 3D ones; replays run both passes for opaque batches and
// the marking pass for all.
void mark_textured_bloom(const GlTexturedProgram& p, const GlTexturedKey& key, int32_t count, bool replay) {
  if (!bloom_marks_due(key.depth_tested ? kDepthTest : kDepthNone)) return;
  const bool opaque = key.blend_key < 0;
  begin_bloom_marks();
  gl.Uniform1i(p.semipass, 0);
  for (const bool marking : {false, true}) {
    if (marking ? replay || !opaque || key.is_3d : opaque && (replay || !key.is_3d)) {
      bloom_pass(p.bcls, marking);
      gl.DrawArrays(GL_TRIANGLES, 0, count);
    }
  }
  end_bloom_marks(p.bcls);
}

}  // namespace

void gl_set_placement(GLint shift, GLint xoff, GLint xhalf, GLint xscale, GLint xcenter, GLint zbias,
                      const GlPlacement& at) {
  gl.Uniform1f(shift, at.shift);
  gl.Uniform1f(xoff, at.x_offset);
  gl.Uniform1f(xhalf, at.half_width);
  gl.Uniform1f(xscale, at.x_scale);
  gl.Uniform1f(xcenter, at.x_centre);
  gl.Uniform1f(zbias, 0.0f);
}

GlPlacement gl_vram_placement() { return {gl_device.vram_shift, 0.0f, 512.0f}; }

void gl_note_batch_flush(int32_t index, int32_t site) {
  const int32_t held = index == kFlatBatch ? gl_flat_batch.count : gl_textured_batch.count;
  if (held == 0) return;
  SiteSlot* table = site_tables[index == kFlatBatch ? 1 : 0];
  for (int probe = 0; probe < 128; ++probe) {
    SiteSlot& slot = table[(site + probe) & 127];
    if (slot.id == 0) {
      slot = {site, 1};
      return;
    }
    if (slot.id == site) {
      ++slot.count;
      return;
    }
  }
}

int32_t gl_batch_sites(int32_t flat, int32_t* ids, uint64_t* counts, int32_t n) {
  int32_t copied = 0;
  for (const SiteSlot& slot : site_tables[flat ? 1 : 0]) {
    if (copied >= n) break;
    if (slot.id == 0) continue;
    ids[copied] = slot.id;
    counts[copied] = slot.count;
    ++copied;
  }
  return copied;
}

void gl_flush_batches(int32_t site) {
  gl_note_batch_flush(kFlatBatch, site);
  gl_flush_flat_batch();
  gl_note_batch_flush(kTexturedBatch, site);
  gl_flush_textured_batch();
}

void gl_draw_flat_record(const FlatVertex* vertices, int32_t count, const GlFlatRecordState& st,
                         const GlPlacement& at, const GlLineList* lines) {
  const GlFlatProgram& p = gl_objects.flat;
  const bool drawn_as_lines = st.lines || (lines && lines->count > 0);
  const int32_t uploaded = count + (lines ? 2 * lines->count : 0);
  gl_apply_semi_blend(st.semi);
  gl_apply_mask_stencil(st.set_mask, st.check_mask);
  if (drawn_as_lines) gl.LineWidth(float(gl_device.surface_scale));
  gl.UseProgram(p.id);
  gl_set_placement(p.shift, p.xoff, p.xhalf, p.xscale, p.xcenter, p.zbias, at);
  gl.BindVertexArray(gl_objects.flat_vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, gl_objects.flat_vbo);
  gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(uploaded * sizeof(FlatVertex)), vertices, GL_STREAM_DRAW);
  gl_depth_begin(st.depth_mode, p.zbias);
  draw_flat(count, st.lines, lines);
  mark_flat_bloom(st, count, lines);
  gl_depth_end(st.depth_mode, p.zbias, -1, count);
  if (drawn_as_lines) gl.LineWidth(1.0f);
  if (!st.check_mask && !st.set_mask) gl_coh.mask_stencil_valid = false;
}

void gl_flush_flat_batch() {
  GlFlatBatch& b = gl_flat_batch;
  if (b.count == 0) return;
  // Line batches reach the wide surface at once unless windows queue them:
  // what waits in the queue lands first.
  if (b.lines && !(gl_device.hires_windows && gl_windows.count > 0)) gl_flush_hires_windows();
  const int32_t count = b.count;
  b.count = 0;
  const GlLineList lines{b.line_at, b.line_count};
  b.line_count = 0;
  std::copy(b.line_ends, b.line_ends + 2 * lines.count, b.vertices + count);
  const GlFlatRecordState st{b.semi, b.set_mask, gl_draw.check_mask, b.lines, b.depth_mode, b.is_3d};
  gl_rebuild_wide_stencil_if_needed();
  gl_bind_vram_surface(true);
  gl_draw_flat_record(b.vertices, count, st, gl_vram_placement(), &lines);
  gl_leave_surface();
  GlWideTarget wide;
  // A batch queued for the wide surface is queued for the windows with it.
  if (!gl_replicate_flat_to_wide(b.vertices, count, st, b.wide_class, &wide)) gl_queue_flat_for_windows(b.vertices, count, st, nullptr);
}

void gl_draw_textured_record(const TexturedVertex* vertices, int32_t count, const GlTexturedKey& key,
                             bool any_filter, bool check, const GlPlacement& at, bool replay) {
  const GlTexturedProgram& p =
      gl_objects.textured[(any_filter ? kTexturedFilters : 0) | (key.from_surface ? kTexturedFromSurface : 0)];
  gl.UseProgram(p.id);
  gl_set_placement(p.shift, p.xoff, p.xhalf, p.xscale, p.xcenter, p.zbias, at);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, gl_objects.vram_mirror);
  gl.ActiveTexture(GL_TEXTURE1);
  gl.BindTexture(GL_TEXTURE_2D, gl_objects.vram_mirror);
  gl.ActiveTexture(GL_TEXTURE2);
  gl.BindTexture(GL_TEXTURE_2D, gl_objects.vram_rgba);
  // The surface is bound only while sampled: a software rasteriser ends its
  // scene when a texture it is drawing into gets bound for reading.
  gl.ActiveTexture(GL_TEXTURE3);
  gl.BindTexture(GL_TEXTURE_2D, key.from_surface ? gl_objects.surface_colour : 0);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.Uniform1i(p.surface_scale, gl_device.surface_scale);
  gl.Uniform1i(p.maskset, key.set_mask ? 1 : 0);
  gl.Uniform1i(p.semimode, key.blend_key < 0 ? 0 : key.blend_key);
  gl.BindVertexArray(gl_objects.textured_vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, gl_objects.textured_vbo);
  gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(count * sizeof(TexturedVertex)), vertices, GL_STREAM_DRAW);
  const int32_t depth_mode = key.depth_tested ? kDepthTest : kDepthNone;
  if (key.blend_key < 0) {
    gl.Disable(GL_BLEND);
    gl_apply_mask_stencil(key.set_mask, check);
    gl.Uniform1i(p.semipass, 0);
    gl_depth_begin(depth_mode, p.zbias);
    gl.DrawArrays(GL_TRIANGLES, 0, count);
    mark_textured_bloom(p, key, count, replay);
    gl_apply_mask_stencil(key.set_mask, check);
    gl_depth_end(depth_mode, p.zbias, p.semipass, count);
    if (check) {
      // Texels with bit 15 set carry the mask into the stencil too.
      gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
      gl.StencilFunc(GL_EQUAL, 0, 1);
      gl.StencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
      gl.Uniform1i(p.semipass, 2);
      gl.DrawArrays(GL_TRIANGLES, 0, count);
      gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    } else if (!key.set_mask && !replay) {
      gl_coh.mask_stencil_valid = false;
    }
  } else if (key.blend_key == 4 && !check) {
    gl.Enable(GL_BLEND);
    gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    gl.BlendFuncSeparate(GL_ONE, GL_SRC1_ALPHA, GL_ONE, GL_ZERO);
    if (key.set_mask) {
      gl_apply_mask_stencil(true, false);
    } else {
      gl.Disable(GL_STENCIL_TEST);
      if (!replay) gl_coh.mask_stencil_valid = false;
    }
    gl.Uniform1i(p.semipass, 0);
    gl.DrawArrays(GL_TRIANGLES, 0, count);
    mark_textured_bloom(p, key, count, replay);
  } else {
    gl.Disable(GL_BLEND);
    gl_apply_mask_stencil(key.set_mask, check);
    gl.Uniform1i(p.semipass, 1);
    gl.DrawArrays(GL_TRIANGLES, 0, count);
    gl_apply_semi_blend(key.blend_key & 3);
    gl.Enable(GL_STENCIL_TEST);
    gl.StencilMask(1);
    if (check) {
      gl.StencilFunc(GL_EQUAL, 0, 1);
      gl.StencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
    } else {
      gl.StencilFunc(GL_ALWAYS, 1, 1);
      gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
    gl.Uniform1i(p.semipass, 2);
    gl.DrawArrays(GL_TRIANGLES, 0, count);
    mark_textured_bloom(p, key, count, replay);
  }
}

namespace {

// Surface batches set aside: their vertices one after another, and per
// batch what its draw needs of the state in force when it was closed.
struct HeldBatch {
  int32_t first, count;
  GlTexturedKey key;
  bool any_filter, check_mask;
  int32_t left, top, right, bottom;
  TextureReads reads;
  VramBounds writes;
};

constexpr int kHeldBatchLimit = 64;

struct HeldBatches {
  TexturedVertex vertices[kBatchVertexLimit];
  int32_t vertex_count;
  HeldBatch batches[kHeldBatchLimit];
  int32_t count;
  TextureReads reads;  // of them all
};

HeldBatches held;

void draw_textured(const TexturedVertex* vertices, int32_t count, const GlTexturedKey& key, bool any_filter,
                   bool check_mask) {
  gl_bind_vram_surface(true);
  gl_draw_textured_record(vertices, count, key, any_filter, check_mask, gl_vram_placement(), false);
  gl_leave_surface();
}

// Sets the current surface batch aside; false when it must be drawn now.
bool hold_textured_batch() {
  const GlTexturedBatch& b = gl_textured_batch;
  if (!b.key.from_surface || b.key.depth_tested || b.key.is_3d || !gl_surface_sampling_allowed() ||
      held.count == kHeldBatchLimit || held.vertex_count + b.count > kBatchVertexLimit)
    return false;
  const GlDrawState& d = gl_draw;
  held.batches[held.count++] = {held.vertex_count, b.count,      b.key,        b.any_filter, d.check_mask,
                                d.draw_left,       d.draw_top,   d.draw_right, d.draw_bottom, b.reads,
                                b.writes};
  std::copy(b.vertices, b.vertices + b.count, held.vertices + held.vertex_count);
  held.vertex_count += b.count;
  // Not packed at the present: batches set aside cost one barrier a frame
  // however often they sample the surface.
  gl_unite_reads(&held.reads, b.reads);
  return true;
}

void draw_textured_batch() {
  GlTexturedBatch& b = gl_textured_batch;
  const int32_t count = b.count;
  const GlTexturedKey key = b.key;
  const bool any_filter = b.any_filter;
  b.count = 0;
  b.any_filter = false;
  ++gl_batch_counters.textured_flushes;
  gl_rebuild_wide_stencil_if_needed();
  if (key.from_surface) gl_begin_surface_batch(b.reads);
  draw_textured(b.vertices, count, key, any_filter, gl_draw.check_mask);
  GlWideTarget wide;
  if (!gl_replicate_textured_to_wide(b.vertices, count, key, any_filter, gl_draw.check_mask, &wide))
    gl_queue_textured_for_windows(b.vertices, count, key, any_filter, gl_draw.check_mask, nullptr);
}

}  // namespace

void gl_release_held_batches() {
  if (held.count == 0) return;
  gl_surface_barrier();
  GlDrawState& d = gl_draw;
  const int32_t left = d.draw_left, top = d.draw_top, right = d.draw_right, bottom = d.draw_bottom;
  for (int32_t i = 0; i < held.count; ++i) {
    const HeldBatch& h = held.batches[i];
    d.draw_left = h.left;
    d.draw_top = h.top;
    d.draw_right = h.right;
    d.draw_bottom = h.bottom;
    gl_bind_vram_surface(true);
    gl_draw_textured_record(held.vertices + h.first, h.count, h.key, h.any_filter, h.check_mask,
                            gl_vram_placement(), false);
    gl_reset_surface_state();
  }
  gl_leave_surface();
  d.draw_left = left;
  d.draw_top = top;
  d.draw_right = right;
  d.draw_bottom = bottom;
  gl_coh.surface_reads = held.reads;
  gl_forget_held_batches();
}

void gl_forget_held_batches() {
  held.count = held.vertex_count = 0;
  held.reads = {};
}

// Each batch apart: a game's tiles lie side by side, and their bounding box
// would take in the next tile drawn.
bool gl_held_batches_meet(const VramBounds& writes) {
  for (int32_t i = 0; i < held.count; ++i)
    if (gl_reads_meet(held.batches[i].reads, writes) || gl_bounds_meet(held.batches[i].writes, writes)) return true;
  return false;
}

bool gl_held_batches_feed(const TextureReads& reads) {
  for (int32_t i = 0; i < held.count; ++i)
    if (gl_reads_meet(reads, held.batches[i].writes)) return true;
  return false;
}

void gl_close_textured_batch() {
  GlTexturedBatch& b = gl_textured_batch;
  if (b.count == 0) return;
  if (!hold_textured_batch()) {
    draw_textured_batch();
    return;
  }
  ++gl_batch_counters.textured_flushes;
  b.count = 0;
  b.any_filter = false;
}

// A surface batch joins those set aside, so one barrier serves them all.
void gl_flush_textured_batch() {
  if (gl_textured_batch.count > 0 && held.count > 0) gl_close_textured_batch();
  gl_release_held_batches();
  if (gl_textured_batch.count > 0) draw_textured_batch();
}

void gl_close_batches(int32_t site) {
  gl_note_batch_flush(kFlatBatch, site);
  gl_flush_flat_batch();
  gl_note_batch_flush(kTexturedBatch, site);
  gl_close_textured_batch();
}
