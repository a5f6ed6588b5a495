// Presentation state shared by the present paths, their controls and the
// post-processing chain; the renderer's own, used by nothing outside it.
#pragma once

#include <cstdint>

#include "render_gl/gl_functions.h"
#include "render_gl/present_layout.h"
#include "render_gl/render_gl.h"

enum PresentPath : int32_t {
  kPathNone = -1,
  kPathDisplay = 0,
  kPathWideDisplay = 1,
  kPathImage = 2,
  kPathBlank = 3,
  kPathBlend = 4,
};

struct GlPresentState {
  int32_t aspect_num = 4, aspect_den = 3;
  float post_gamma = 1.0f;
  bool scanlines_on;
  float scanline_strength = 0.5f;
  uint32_t fmv_filter;
  bool fmv_chroma_on, frame_is_24bit;
  uint64_t fmv_chroma_count;
  int32_t last_image_w, last_image_h;
  int32_t last_path = kPathNone;
  int32_t last_rect[4];
  // Columns the last display present asked a high-resolution window for.
  int32_t window_lookup_x0, window_lookup_x1;
  uint64_t presents_drawn, skipped_presents;
  // Path and image rectangle of the last launcher line.
  int32_t logged_path = -2;
  GlRect logged_rect;
  GLuint bezel_texture;
  // The last present: a window image (kind 1) or the source region at the
  // output size (kind 2) with its fixed-aspect and smooth flags.
  GLuint capture_texture, capture_fbo;
  int32_t capture_w, capture_h, capture_kind;
  bool capture_fixed_aspect, capture_smooth;
  // Temporal blending's ring of captured pictures (gl_objects.blend_history):
  // the newest and the one before (-1: none), their size, the source's size
  // in surface pixels and native lines, the fixed-aspect flag and whether the
  // newest capture was of a smooth present.
  GLuint blend_fbo;
  int32_t blend_newest = -1, blend_previous = -1;
  int32_t blend_w, blend_h, blend_source_w, blend_source_h, blend_lines;
  bool blend_fixed_aspect, blend_smooth;
  GlFrameStats last_frame;
  GLuint overlay_texture;
  int32_t overlay_w, overlay_h;
};

extern GlPresentState gl_present;

// Uniform locations of a present program variant, looked up once per device.
struct GlPresentUniforms {
  GLint tex, uv_rect, gamma, tex_size, sharp_scale;
  GLint scanline, scanline_strength, scanline_lines, scanline_scale;
};
// Makes the variant for a resample mode (0 plain, 1 sharp bilinear,
// 2 bicubic, 3 area mean), the FMV chroma step and the scanlines and gamma
// current; without scanlines a gamma of 1 (or 0 and below) leaves the
// colour alone, as the variant without the look does.
const GlPresentUniforms& gl_use_present_program(int resample, bool chroma, bool scanlines, float gamma);

// Draws a texture into the output rectangle of the window through the
// present program. vram_oriented: row 0 is the top; else GL's bottom row first.
void gl_draw_present_image(GLuint texture, float native_w, float native_h, float src_x, float src_y, float src_w,
                           float src_h, int smooth, int out_x, int out_y, int out_w, int out_h, int vram_oriented,
                           int apply_gamma, int scale);
// The bezel over the whole window, when one is set and the picture leaves bars.
void gl_draw_bezel(int window_w, int window_h, int x, int y, int w, int h);
// A BGRA image at a window position measured from the top-left.
void gl_draw_overlay_image(const uint32_t* pixels, int w, int h, int draw_w, int draw_h, int x, int y, int window_w,
                           int window_h);
// What a display present draws from: a texture covering native_w x native_h
// native pixels at scale, the source rectangle inside it.
struct GlPresentSource {
  GLuint texture, framebuffer;  // the framebuffer's stencil holds the bloom marks
  float native_w, native_h;
  float x, y, w, h;
  int scale;
};
// Output rectangle for the aspect, black bars, the bezel (when asked), the
// image, post-processing and the end of the present, counted.
void gl_present_source(int path, const GlPresentSource& source, int smooth, int aspect_num, int aspect_den,
                       bool bezel, const int32_t probe_source[4]);
// Launcher line, post-processing chain over the image rectangle.
void gl_present_postprocess(int path, int src_x, int src_y, int src_w, int src_h, int x, int y, int w, int h);
// Ends the frame's statistics: keeps and zeroes the frame's counters.
void gl_end_frame_stats();
// The GPU emulation's stretch counters into the frame statistics.
void gl_take_stretch_counters();
// Copies the window into the capture texture (kind 1).
void gl_capture_last_present();
// The source rectangle at the output size into the capture texture (kind 2).
void gl_capture_source_frame(const GlPresentSource& source, int fixed_aspect, int smooth);
// The capture texture and its framebuffer at w x h (at least 1 x 1).
void gl_ensure_capture_texture(int w, int h);
// Blits a rectangle of a framebuffer over the whole of a texture of
// target_w x target_h, attached to target_fbo; scissor off afterwards.
void gl_blit_into_texture(GLuint source_fbo, int x, int y, int w, int h, GLuint target_fbo, GLuint texture,
                          int target_w, int target_h, bool linear);
// Temporal blending's turn of a display present: when blending is active the
// source is captured into the ring, frame generation presents the blends, the
// source region is kept for hold-last and the present counts as made on
// path; true then, false (nothing drawn) otherwise.
bool gl_present_blended(int path, const GlPresentSource& source, int smooth, int fixed_aspect);
// Overlays, present shots, swap; the swap's result.
int gl_present_end();
// Whether an unchanged picture may go without a present: no present is
// forced and no swap paces the guest.
bool gl_present_skip_allowed();
// Whether any present tile of the inclusive VRAM rectangle is set (clamped).
bool gl_present_tiles_dirty(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// The drawable's size in pixels; false without a window.
bool gl_drawable_size(int* w, int* h);
// Deletes the presentation's and the chain's GL objects; settings stay.
void gl_present_release();
void gl_present_release_objects();
