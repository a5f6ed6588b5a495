/*
 * Works out which video-memory rectangles a textured primitive can fetch, and uses them to decide
 * when it may sample the surface and what must be drawn or fenced first. Queued surface reads live
 * in gl_textured_batch, drawn ones since the last barrier in gl_coh.surface_reads, and those of
 * the whole frame in surface_reads_frame. A writer settles the reads it overlaps before it draws.
 */
#include "render_gl/gl_surface_reads.h"

#include <algorithm>

#include "render_gl/gl_batches.h"
#include "render_gl/gl_coherency_ops.h"
#include "render_gl/gl_state.h"
#include "render_gl/render_gl.h"

namespace {

void unite(VramBounds* into, const VramBounds& b) {
  if (b.valid) gl_extend_dirty_bounds(into, b.x0, b.y0, b.x1, b.y1);
}

// Columns x0..x1 of one line range, the whole width where they wrap.
VramBounds columns(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  // A 16-bit page at column 960 reaches 960 + 255 = 1215, past the edge, so the whole width is
  // taken.
  if (x1 > 1023) return {0, y0, 1023, std::min(y1, 511), 1};
  return {x0, y0, x1, std::min(y1, 511), 1};
}

}  // namespace

TextureReads gl_texture_reads(int32_t page_x, int32_t page_y, int32_t depth, const UvLimits& limits,
                              uint32_t texture_window, int32_t clut_x, int32_t clut_y) {
  // Each non-zero five-bit mask can move coordinates outside the limits, so that axis counts as
  // the full 0..255.
  const bool window_u = (texture_window & 31) != 0, window_v = ((texture_window >> 5) & 31) != 0;
  const int32_t u0 = window_u ? 0 : limits.umin, u1 = window_u ? 255 : limits.umax;
  const int32_t v0 = window_v ? 0 : limits.vmin, v1 = window_v ? 255 : limits.vmax;
  // A 16-bit word holds four 4-bit or two 8-bit texels: u 255 lies in column 63, 127 or 255 of the
  // page.
  const int32_t shift = depth == 0 ? 2 : depth == 1 ? 1 : 0;
  TextureReads r{};
  r.page = columns(page_x + (u0 >> shift), page_x + (u1 >> shift), page_y + v0, page_y + v1);
  if (depth < 2) r.clut = columns(clut_x, clut_x + (depth == 0 ? 15 : 255), clut_y, clut_y);
  return r;
}

void gl_unite_reads(TextureReads* into, const TextureReads& reads) {
  unite(&into->page, reads.page);
  unite(&into->clut, reads.clut);
}

bool gl_bounds_meet(const VramBounds& a, const VramBounds& b) {
  // Both ends are inclusive, so rectangles sharing one edge pixel meet.
  return a.valid && b.valid && a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

bool gl_reads_meet(const TextureReads& reads, const VramBounds& bounds) {
  return gl_bounds_meet(reads.page, bounds) || gl_bounds_meet(reads.clut, bounds);
}

bool gl_surface_sampling_allowed() {
  return gl.TextureBarrier && !gl_cpu_authoritative() && !gl_device.hires_windows && !gl_wide_surface_active();
}

bool gl_sample_surface_for(const TextureReads& reads, const VramBounds& writes, bool stale) {
  if (!stale || !gl_surface_sampling_allowed() || gl_reads_meet(reads, writes)) return false;
  const GlTexturedBatch& b = gl_textured_batch;
  // A batch cannot read what it wrote itself, so the queued one is drawn first and the next starts
  // behind its own barrier.
  if (b.count > 0 && b.key.from_surface && gl_reads_meet(reads, b.writes)) {
    gl_note_batch_flush(kTexturedBatch, kSiteSurfaceRead);
    gl_flush_textured_batch();
  }
  return true;
}

void gl_settle_surface_reads(const VramBounds& writes) {
  if (gl_held_batches_meet(writes)) gl_release_held_batches();
  const GlTexturedBatch& b = gl_textured_batch;
  if (b.count > 0 && b.key.from_surface && gl_reads_meet(b.reads, writes)) {
    gl_note_batch_flush(kTexturedBatch, kSiteSurfaceRead);
    gl_flush_textured_batch();
  }
  if (gl_reads_meet(gl_coh.surface_reads, writes)) gl_surface_barrier();
}

void gl_surface_barrier() {
  gl.TextureBarrier();
  gl_coh.surface_reads = {};
  ++gl_coh.surface_barriers;
}

void gl_begin_surface_batch(const TextureReads& reads) {
  gl_surface_barrier();
  // Noted after the barrier, which empties this record.
  gl_coh.surface_reads = reads;
  gl_unite_reads(&gl_coh.surface_reads_frame, reads);
}

void gl_pack_surface_reads() {
  const TextureReads sampled = gl_coh.surface_reads_frame;
  gl_coh.surface_reads_frame = {};
  if (!sampled.page.valid && !sampled.clut.valid) return;
  gl_pack_mirror_for(sampled);
}
