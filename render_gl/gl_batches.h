// The flat (untextured) and textured batches, and their flushes.
#pragma once

#include <cstdint>

#include "render_gl/gl_coherency_state.h"
#include "render_gl/gl_functions.h"

struct FlatVertex {
  float x, y, r, g, b, code;
};

struct TexturedVertex {
  float pos[2];
  float uv[2];
  float col[4];
  float tpage[2];
  float clut[2];
  float depth;
  float raw;
  float limits[4];
  float semi;
  float q;
  float twin;
  float hd_source[4];
  float hd_mode;
  float filter;
};

static_assert(sizeof(FlatVertex) == 24);
static_assert(sizeof(TexturedVertex) == 108);

constexpr int kBatchVertexLimit = 8190;
constexpr int kLineListLimit = 1365;

enum GlBatchIndex { kTexturedBatch = 0, kFlatBatch = 1 };

// Flush call sites, counted per batch.
enum GlFlushSite : int32_t {
  kSiteUpload = 1,
  kSiteStaleTexture,
  kSiteDownload,
  kSite24bit,
  kSiteMaskBits,
  kSiteDrawArea,
  kSiteDrawOffset,
  kSiteUntextured,
  kSiteTexturedJoin,
  kSiteTexturedFull,
  kSiteTexturedIsolated,
  kSiteTexturedFlat,
  kSiteFill,
  kSiteCopy,
  kSiteControls,
  kSiteReadScaled,
  kSiteFlushCpu,
  kSiteDepthClear,
  kSiteLineBatch,
  kSiteBackdrop,
  kSiteSurfaceRead,
};

// How a batch uses the precision depth: none, tested (and written after the
// colour), or written alone (the far clear).
enum GlDepthMode : int32_t { kDepthNone = 0, kDepthTest = 1, kDepthOnly = 2 };

struct GlFlatBatch {
  // Room for the line list's ends behind the batch's own vertices.
  FlatVertex vertices[kBatchVertexLimit + 2 * kLineListLimit];
  int32_t count;
  int32_t semi = -2;
  bool set_mask;
  bool lines;
  int32_t depth_mode;
  bool is_3d;  // bloom tagging on and the primitives carry precise depth
  int32_t wide_class;
  // While windows are on, lines are quads one native pixel thick for the
  // windows and 1x lines for the surface: where each quad starts among the
  // vertices, and the line's two ends.
  int32_t line_count;
  int32_t line_at[kLineListLimit];
  FlatVertex line_ends[2 * kLineListLimit];
};

struct GlTexturedKey {
  int32_t blend_key;
  bool set_mask;
  int32_t filter;
  uint32_t texture_window;
  bool depth_tested;
  bool is_3d;  // bloom tagging on and the primitives carry precise depth
  int32_t wide_class;
  bool from_surface;  // samples the surface, not the mirror
};

struct GlTexturedBatch {
  TexturedVertex vertices[kBatchVertexLimit];
  int32_t count;
  GlTexturedKey key;
  bool any_filter;  // a queued primitive asks for a filter or LOD
  // What a surface batch fetches and draws, kept apart within one draw.
  TextureReads reads;
  VramBounds writes;
};

extern GlFlatBatch gl_flat_batch;
extern GlTexturedBatch gl_textured_batch;

struct GlBatchCounters {
  uint64_t textured_flushes;
  uint64_t breaks[8];
};

extern GlBatchCounters gl_batch_counters;

// Counts a flush of a batch under a site, only when the batch holds vertices.
void gl_note_batch_flush(int32_t index, int32_t site);
void gl_flush_flat_batch();
// Closes the textured batch where nothing is about to read what it draws
// (a new draw area, a key break, a flat primitive): a batch that samples
// the surface is set aside, to be drawn with the others set aside behind
// one texture barrier; any other batch is drawn. Everything queued after a
// batch set aside was kept apart from it, so the order holds.
void gl_close_textured_batch();
// Flushes the flat batch and closes the textured batch, counted under a site.
void gl_close_batches(int32_t site);
// Draws the batches set aside, behind one barrier.
void gl_release_held_batches();
// Drops them with the device.
void gl_forget_held_batches();
// Whether a batch set aside reads or draws where `writes` draws, or draws
// where `reads` fetches.
bool gl_held_batches_meet(const VramBounds& writes);
bool gl_held_batches_feed(const TextureReads& reads);
void gl_flush_textured_batch();
// Counts and flushes both batches, flat first.
void gl_flush_batches(int32_t site);
// The pairs of one site table in slot order, at most n.
int32_t gl_batch_sites(int32_t flat, int32_t* ids, uint64_t* counts, int32_t n);

// Where a draw lands on its target: the position shift of the target's
// scale, the x offset and half width of its columns.
struct GlPlacement {
  float shift, x_offset, half_width;
  // Backdrop stretch about x_centre; a negative scale stretches only what
  // lies beyond the band of half width half_width / -x_scale.
  float x_scale = 1.0f, x_centre = 0.0f;
};
// The video-memory surface's placement.
GlPlacement gl_vram_placement();
void gl_set_placement(GLint shift, GLint xoff, GLint xhalf, GLint xscale, GLint xcenter, GLint zbias,
                      const GlPlacement& at);

// A wide surface a batch is drawn again into: its framebuffer and pixel
// size, where the batch lands and the scissor in surface pixels.
struct GlWideTarget {
  GLuint framebuffer;
  int32_t width, height;
  GlPlacement at;
  int32_t scissor_x, scissor_y, scissor_w, scissor_h;
};

// What a flat batch draws with, kept with it when it is replayed elsewhere.
struct GlFlatRecordState {
  int32_t semi;
  bool set_mask, check_mask, lines;
  int32_t depth_mode;
  bool is_3d;
};
// Draw batch vertices into the bound target (viewport and scissor set),
// bloom sources marked in stencil bit 1 while bloom tagging is on. A replay
// redraws a batch already drawn into the video-memory surface.
// A flat batch with a line list (its ends stored after the count vertices)
// draws the lines in place of their quads.
struct GlLineList {
  const int32_t* at;
  int32_t count;
};
void gl_draw_flat_record(const FlatVertex* vertices, int32_t count, const GlFlatRecordState& state,
                         const GlPlacement& at, const GlLineList* lines = nullptr);
void gl_draw_textured_record(const TexturedVertex* vertices, int32_t count, const GlTexturedKey& key,
                             bool any_filter, bool check_mask, const GlPlacement& at, bool replay);
