// Textured primitives that sample the drawing surface itself where the
// mirror lags it. Packing the mirror between a draw and a read costs two
// render-target switches, and a software rasteriser ends a whole scene at
// each; a texture barrier ends one. The surface's texels hold the same
// 16-bit words the pack would encode, so the pixels do not change.
#pragma once

#include <cstdint>

#include "render_gl/gl_assembly.h"
#include "render_gl/gl_coherency_state.h"

// The texels a primitive with these fields can fetch.
TextureReads gl_texture_reads(int32_t page_x, int32_t page_y, int32_t depth, const UvLimits& limits,
                              uint32_t texture_window, int32_t clut_x, int32_t clut_y);
void gl_unite_reads(TextureReads* into, const TextureReads& reads);
bool gl_bounds_meet(const VramBounds& a, const VramBounds& b);
bool gl_reads_meet(const TextureReads& reads, const VramBounds& bounds);
// Whether a stale read may take the surface: a barrier to order it, and no
// other target (wide surface, high-resolution windows) that replays the
// batch from the mirror; the CPU copy not authoritative.
bool gl_surface_sampling_allowed();
// Whether a textured primitive reading `reads` and writing `writes` samples
// the surface: its texture is stale in the mirror, sampling is allowed and
// it does not read what it writes. A queued surface batch that wrote what
// it reads is flushed first.
bool gl_sample_surface_for(const TextureReads& reads, const VramBounds& writes, bool stale);
// Before `writes` of the surface is drawn: surface reads queued or drawn
// since the last barrier that it meets are drawn and fenced off first.
void gl_settle_surface_reads(const VramBounds& writes);
// Orders every surface write so far before the reads that follow.
void gl_surface_barrier();
// Before a surface batch is drawn: the barrier, and its reads noted.
void gl_begin_surface_batch(const TextureReads& reads);
// At the end of a frame: packs the mirror where batches drawn at once (not
// set aside) sampled the surface, so a texture drawn once is read from the
// mirror from the next frame on instead of costing a barrier a batch.
void gl_pack_surface_reads();
