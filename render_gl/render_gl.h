// OpenGL renderer: what other subsystems may use.
#pragma once

#include <cstdint>

#include "render_gl/capture_shots.h"        // present shots and the PNG writer
#include "render_gl/gl_coherency_state.h"  // CoherencyEvent, VramBounds
#include "render_gl/frame_capture.h"       // command lists for frame generation
#include "render_gl/frame_timing.h"        // frame-cost timing on the render worker
#include "render_gl/gl_scale_decision.h"   // the internal-scale decision
#include "render_gl/present_layout.h"       // output rectangle, overlay placement
#include "render_gl/present_probe.h"        // present records and timing
#include "render_gl/present_rect.h"         // the picture's place in the window
#include "render_gl/present_planning.h"     // present planning for frame generation
#include "render_gl/present_thread.h"       // the present thread and its slots
#include "render_gl/present_thread_gl.h"    // its slot framebuffers, swap and callbacks
#include "render_gl/preset_format.h"        // post-processing presets
#include "render_gl/render_ring.h"          // threaded rendering's command ring
#include "render_gl/scale_info.h"           // scale and surface report
#include "render_gl/warp_capture.h"         // pictures the warp method reprojects
#include "render_gl/threaded.h"             // threaded rendering and its barrier

struct RendererBackend;
struct SDL_Window;

// ---- Device ----

// Fills the GPU's table (gpu/hooks/render_gl.h) with this renderer's answers.
void render_gl_install_hooks();
// Turns the window into the OpenGL device: 1 when the pipeline is ready, 0
// when the caller must use the software renderer.
int gl_startup(SDL_Window* window);
// Undoes start-up; the CPU copy of video memory is current afterwards.
void gl_shutdown();
// The internal scale asked for (clamped to 1..32), decided at start-up.
void gl_set_scale(int scale);
// Whether dynamic resolution is asked for; the device reads the request
// when it starts.
void set_dynamic_resolution(int32_t on);
int32_t dynres_requested();
void set_swap_interval(int interval);
int get_swap_interval();
// The direct backend table while the device is ready, else null.
const RendererBackend* gl_select_ops();
// Whether the software rasteriser stays authoritative beside OpenGL.
int gl_hires_path_available();
// The scales in force: of the displayed area and of the full-VRAM surface.
int32_t gl_display_scale();
int32_t gl_surface_scale();
int32_t gl_high_resolution_windows();
// A high-resolution window holding VRAM columns x0 .. x1, created or merged
// on demand (windowed devices only); null when none fits.
struct GlHiresWindow;
const GlHiresWindow* gl_hires_window_for(int32_t x0, int32_t x1);
const char* gl_textured_batching_name();
// Width of the native-wide surfaces in native pixels (0: none).
int32_t gl_wide_width();
// Allocates a colour texture with a depth-stencil framebuffer of the
// native-wide size at a scale; 0 on failure (nothing kept).
int dynres_alloc_level_surface(int32_t scale, uint32_t* texture, uint32_t* depth_stencil, uint32_t* framebuffer);

// ---- Presentation ----

// The displayed VRAM area into the window; a present of an unchanged
// picture is skipped without a swap.
void gl_present_display(int32_t x, int32_t y, int32_t width, int32_t height, int32_t smooth, int32_t fixed_aspect);
// The native-wide surface whose display buffer starts at VRAM column x, rows
// y .. y + height; false when no such surface exists.
bool gl_present_wide_display(int32_t x, int32_t y, int32_t height, int32_t smooth);
// A CPU image of 32-bit BGRA pixels; crop_width > 0 shows only that many columns.
void present(const uint32_t* pixels, int32_t width, int32_t height, int32_t smooth, int32_t fixed_aspect,
             int32_t crop_width);
void present_blank();
// RGBA pixels drawn behind the picture; no pixels removes it. 0 without a device.
int32_t set_bezel(const uint32_t* pixels, int32_t width, int32_t height);
// The displayed area at the internal scale as BGRA rows of stride bytes:
// from the scaled surface, or rendered by the software rasteriser from the
// CPU copy (24-bit display, no scaled read); the pixels written or 0.
int32_t capture_display_hires(uint32_t* out, int32_t stride, int32_t x, int32_t y, int32_t width, int32_t height);
// The scaled surface only, in tight rows; 0 when it cannot be read.
int32_t read_display_hires(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out, int32_t capacity,
                           int32_t* out_width, int32_t* out_height);
// Shows the last present again: the window image, or the source region a
// blended present captured, at the output aspect; 0 when there is none.
int32_t present_hold_last();
// The present image size of w x h fitted inside the window at the output
// aspect (fixed_aspect: a 4:3 picture); only high-resolution windows shrink it.
void gl_output_aspect_size(int32_t w, int32_t h, int32_t fixed_aspect, int32_t* out_w, int32_t* out_h);
// Temporal blending, driven by frame generation. Drops the captured pictures
// (the renderer does so itself whenever it presents something else).
void gl_temporal_reset();
// Textures of the previous and the newest captured picture (the newest twice
// after a single capture); 0 while nothing is captured.
int32_t gl_temporal_frames(uint32_t* previous, uint32_t* current);
// Mixes previous into current by alpha (0..1; kind 1 snaps pixels that
// changed much to the nearer picture) at the output aspect and ends the
// present; 0 when blending is not active or nothing is captured.
int32_t gl_present_temporal_blend(uint32_t previous, uint32_t current, float alpha, int32_t kind);
// What the last display present took of the frame before it: batches drawn
// stretched into a wide surface, and the GPU's sprite-tagged stretch count.
struct GlFrameStats {
  uint64_t stretched_batches, stretch_tagged;
};
GlFrameStats gl_last_frame_stats();
// Whether a present would show something new inside the VRAM rectangle.
int32_t present_rect_dirty(int32_t x, int32_t y, int32_t width, int32_t height);
void present_probe_reset();
// Returns and zeroes each counter asked for.
void present_probe_take(uint64_t* skipped, uint64_t* presents, uint64_t* tile_marks, int32_t* force_present_count);

// ---- Presentation controls ----

int32_t fmv_chroma(int32_t on);
int32_t gl_get_fmv_chroma();
uint64_t fmv_chroma_stats();
int32_t present_d24(int32_t is_24bit);
void set_fmv_filter(uint32_t mode);
int32_t set_display_aspect(int32_t numerator, int32_t denominator);
int32_t set_scanlines(int32_t on, float strength);
int32_t gl_get_scanlines(float* strength);
void set_post_gamma(float gamma);
// Narrows an aspect wider than 4:3 so the native-wide surface of a display
// width native pixels wide fits the GPU's largest dimension at the scale;
// 1 when it changed. The second reads the device's limits.
int gl_wide_aspect_limit(int32_t max_dimension, int32_t scale, int32_t width, int32_t* num, int32_t* den);
int32_t gl_limit_display_aspect(int32_t width, int32_t* num, int32_t* den);
float gl_get_post_gamma();
// Post-processing: the user preset (PSX_POST_SHADER wins) and bloom
// (PSX_BLOOM wins); both return whether primitives must mark bloom sources.
int32_t post_shader(const char* path);
int32_t gl_post_shader_active();
int32_t set_bloom(float strength);
// Post anti-aliasing passes run since start.
uint64_t post_aa_stats();
float gl_get_bloom();
struct BloomDebugInfo {
  float strength, threshold;
  uint64_t runs;
  uint64_t unused[4];
  uint64_t reused_passes;
};
// Sets strength (0..2, the environment not consulted) and a positive
// threshold directly; fills out when given.
void bloom_debug(float strength, float threshold, float unused, BloomDebugInfo* out);

// Selects a mod's texture bank for the textured primitives that follow (low
// 16 bits 0: video memory again); 1 when selected or cleared, 0 when refused.
int32_t select_texture_bank(uint32_t bank);
int32_t select_texture_bank_live_clut(int32_t bank);

// ---- Projected triangles ----

// One vertex of a projected triangle: homogeneous position (screen x = x/w,
// y = y/w), texture coordinates in texels and colour 0..1.
struct ProjectedVertex {
  double x, y, w, u, v, r, g, b;
};
static_assert(sizeof(ProjectedVertex) == 64);
// Clips a triangle that exceeds the console's coordinate range against
// w >= 1 and the draw area, and draws the rest; the triangles drawn.
int projected_oversize(const ProjectedVertex vertices[3], uint16_t texpage, uint16_t clut_x, uint16_t clut_y,
                       int32_t semi, int32_t raw, int32_t perspective);

// ---- Coherency controls and diagnostics ----

void sync_cpu();
void invalidate_present();
int32_t restage_vram_after_savestate();
int32_t set_cpu_auth_dual(int32_t on);
void flush_cpu_uploads();
int32_t fbo_peek(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* out);
int32_t vram_diff(uint32_t* mismatches, int32_t bbox[4], int32_t sample_xy[8][2],
                  uint16_t sample_values[8][2]);
struct GlDiagPending {
  int32_t count, x0, y0, x1, y1;
};
struct GlDiagPack {
  int32_t valid, x0, y0, x1, y1;
};
void diag(int32_t* gpu_dirty, GlDiagPending* pending, GlDiagPack* pack);
uint64_t coh_total();
int32_t coh_get(uint64_t index, CoherencyEvent* out);
// A rectangle of the scaled surface as BGRA pixels; the pixel count or 0.
int32_t gl_read_scaled_vram(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* out, int32_t stride,
                            int32_t capacity, int32_t* out_width, int32_t* out_height);
void gl_get_vram_upload_stats(VramUploadStats* out);
// Rebuilds stencil bit 0 from the mask bits held in colour alpha.
void gl_rebuild_mask_stencil();

// ---- Rasteriser controls ----

int32_t gl_post_aa(uint32_t mode);
uint32_t gl_get_post_aa();
int32_t set_wide_fast(int32_t on);
int32_t gl_get_wide_fast();
int32_t set_pgxp_depth(uint32_t on);
int32_t gl_get_pgxp_depth();
int32_t gl_pgxp_depth_active();
int32_t set_pgxp_color_perspective(int32_t on);
int32_t gl_get_pgxp_color_perspective();
int32_t set_pgxp_seam(int32_t mode);
int32_t gl_get_pgxp_seam();
void set_pgxp_depth_threshold(float threshold);
int32_t set_texture_window_batching(int32_t on);
int32_t gl_get_texture_window_batching();
void gl_texture_lod(int32_t on, int32_t anisotropy);
int32_t gl_get_texture_lod();
int32_t gl_get_anisotropy();
void gl_accurate_blending(int32_t on);
int32_t gl_get_accurate_blending();
void gl_dithering(uint32_t mode);
int32_t gl_get_dithering();
int32_t set_ws_ablate(uint32_t mode);
int32_t gl_get_ws_ablate();
// Textured flushes, then the eight batch-break counters.
void batch_diag(uint64_t out[9]);
int32_t batch_sites(int32_t flat, int32_t* ids, uint64_t* counts, int32_t n);
uint64_t perf_prim_split(double* ratio);
// Depth clears per reason: config, area, fill, threshold, present.
void pgxp_depth_clear_reasons(uint64_t out[5]);
void pgxp_render_stats(uint64_t* depth_tris, uint64_t* clears, uint64_t* seam_tris);
// Draws go to a wide surface as well: one is current and the GPU copy is
// authoritative.
int32_t gl_wide_surface_active();
// Flushes the flat batch when it holds lines.
void gl_flush_line_batch();

// Stretch classes of the backdrop stretch (gpu/backdrop_stretch.h) come from
// the widescreen engine's backdrop classing (1, the default) or from where a
// primitive lies against the display band.
extern int32_t gl_backdrop_by_class;
