// Where the copies of video memory disagree: the pending upload list, the
// pack rectangle, the GPU-dirty state, the 24-bit display state, the present
// tile mask and the coherency event log.
#pragma once

#include <cstdint>

struct VramBounds {
  int32_t x0, y0, x1, y1;
  int32_t valid;
};

// What a textured primitive can fetch: its page columns within the sampling
// limits (the whole page under a texture window) and its CLUT line.
struct TextureReads {
  VramBounds page, clut;
};

struct VramDirtyRect {
  int32_t x0, y0, x1, y1;
  int32_t in_use;
};

constexpr int kPendingUploadCapacity = 16;
// Separate regions of the pack rectangle, so that a texture read packs only
// those it meets (a game that draws into a texture beside its display).
constexpr int kPackRegionCapacity = 8;
constexpr int kCoherencyLogSize = 65536;

struct CoherencyEvent {
  uint32_t frame;
  uint8_t kind;
  int16_t x0, y0, x1, y1;
};

enum CoherencyKind : uint8_t {
  kCohFlush = 1,
  kCohFill = 2,
  kCohCopySrc = 3,
  kCohCopy = 4,
  kCohDraw = 5,
  kCohPack = 6,
  kCohEnsure = 7,
  kCohPresent = 8,
  kCohUpload = 9,
  kCohPeek = 10,
  kCohDiff = 11,
};

struct GlCoherencyState {
  VramDirtyRect pending[kPendingUploadCapacity];
  int32_t pending_count;
  VramBounds pack;  // the bounding box of the pack regions
  VramBounds pack_regions[kPackRegionCapacity];
  int32_t pack_region_count;
  int32_t gpu_dirty;
  VramBounds gpu_dirty_bounds;
  VramBounds hires_dirty;
  int32_t display_24bit;
  VramBounds rect_24bit;
  uint64_t present_tiles[32];
  uint64_t tile_marks;
  int32_t force_present_count;
  bool dual_raster;
  bool mask_stencil_valid = true;
  uint64_t primitives_total, primitives_frame, textured_polygons;
  uint64_t coh_total;
  // Surface reads drawn since the last texture barrier, and in this frame.
  TextureReads surface_reads, surface_reads_frame;
  uint64_t surface_barriers;
};

extern GlCoherencyState gl_coh;

// Upload counters, kept while PSX_RUNTIME_PERF_DIAG is on; times in ticks of
// the host performance counter.
struct VramUploadStats {
  uint64_t calls, rectangles, pixels, convert_ticks, upload_ticks, redraw_ticks;
};

// The name the diagnostics print for an event kind.
const char* gl_coherency_kind_name(int kind);
// Grows bounds by a rectangle clamped to video memory; empty ones are ignored.
void gl_extend_dirty_bounds(VramBounds* bounds, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Grows the pack rectangle by a rectangle clamped to video memory: merged
// into the regions it touches, kept as a region of its own while there is
// room, else merged into the region it grows least.
void gl_extend_pack(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Forgets the pack regions `keep` refuses and recomputes the bounding box.
template <class Keep>
void gl_keep_pack_regions(Keep keep) {
  int32_t kept = 0;
  gl_coh.pack.valid = 0;
  for (int32_t i = 0; i < gl_coh.pack_region_count; ++i) {
    const VramBounds r = gl_coh.pack_regions[i];
    if (!keep(r)) continue;
    gl_coh.pack_regions[kept++] = r;
    gl_extend_dirty_bounds(&gl_coh.pack, r.x0, r.y0, r.x1, r.y1);
  }
  gl_coh.pack_region_count = kept;
}
// Sets (flag 1) or clears the present tiles an inclusive rectangle touches.
void gl_present_dirty_mark(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int flag);
void gl_coh_log(int kind, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Adds an inclusive rectangle to the pending upload list, merging it with
// the entries it touches.
void gl_queue_dirty_vram_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Queues a CPU-written rectangle, split where it wraps at the VRAM edges.
void gl_queue_upload_rect(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
// Whether the CPU copy is authoritative (dual raster, 24-bit display).
bool gl_cpu_authoritative();
// Forgets every tracker; the whole of video memory becomes pending.
void gl_coherency_reset();
