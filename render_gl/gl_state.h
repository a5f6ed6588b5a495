// The renderer's own state, shared by its files and by nothing else: the
// device, its GL objects and programs, and the drawing state of the direct
// backend.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>

#include "render_gl/gl_functions.h"
#include "render_gl/gl_programs.h"

struct GlDeviceState {
  SDL_Window* window;
  SDL_GLContext context;
  bool pipeline_ready;
  int32_t swap_interval = 1;
  uint32_t swap_interval_generation;
  int32_t requested_scale = 1;
  int32_t max_dimension;
  uint64_t vram_budget;
  int32_t clamp_reasons;
  int32_t display_scale = 1;
  int32_t surface_scale = 1;
  int32_t allocated_scale;
  int32_t surface_retries;
  bool hires_windows;
  int32_t dynres_ceiling;
  float vram_shift;
  float display_shift;
  uint8_t* staging_buffer;
};

extern GlDeviceState gl_device;

struct GlFlatProgram {
  GLuint id;
  GLint shift, xoff, xhalf, xscale, xcenter, zbias, bcls, badd, dither, accurate;
};

struct GlTexturedProgram {
  GLuint id;
  GLint vram, palette, hd_texture, semipass, semimode, maskset, aniso, bcls, dither, accurate;
  GLint shift, xoff, xhalf, xscale, xcenter, zbias;
  GLint surface, surface_scale;
};

struct GlCopyProgram {
  GLuint id;
  GLint src, stp_pass, maskset, src_div, src_off, shift, xoff, xhalf;
};

struct GlObjects {
  GLuint present_texture, present_vao, blend_history[3];
  GLuint present_programs[kPresentVariants], blend_program;
  GLuint vram_rgba, vram_mirror;
  GLuint surface_colour, surface_depth_stencil, surface_fbo;
  GLuint scratch_texture, scratch_fbo;
  int32_t scratch_width, scratch_height;
  bool scratch_refusal_told;
  GLuint mirror_fbo;
  // The high-resolution copy scratch: window pixels of a copy's source.
  GLuint window_texture, window_fbo;
  int32_t window_width, window_height;
  bool window_refusal_told;
  GLuint flat_vao, flat_vbo, textured_vao, textured_vbo, copy_vao, copy_vbo, empty_vao;
  GlFlatProgram flat;
  GlTexturedProgram textured[kTexturedVariants];
  GlCopyProgram copy, copy_wide;
  GLuint encode_program;
  GLint encode_hr, encode_scale;
  GLuint mask_program;
  GLint mask_src, mask_off;
};

extern GlObjects gl_objects;

// Drawing state of the direct backend, set by the state operations before
// each primitive.
struct GlDrawState {
  int32_t semi_enabled, semi_mode;
  bool set_mask, check_mask;
  uint32_t texwin_mask_x, texwin_mask_y, texwin_off_x, texwin_off_y;
  int32_t sprite_r = 128, sprite_g = 128, sprite_b = 128;
  bool sprite_raw;
  bool precise_on;
  float precise_x[3], precise_y[3];
  bool persp_on;
  float persp_w[3];
  bool depth_on;
  float depth_sz[3];
  bool dither_eligible;
  bool sprite_in_progress;
  // While a projected triangle is drawn: its fractional texture coordinates
  // (u, v per vertex).
  const float* projected_uv;
  int32_t draw_left, draw_top, draw_right = 1023, draw_bottom = 511;
  int32_t draw_offset_x, draw_offset_y;
  int32_t texture_filter_mode;
  uint16_t* vram_buffer;
};

extern GlDrawState gl_draw;

// The renderer is active: a device exists and its pipeline is ready.
inline bool gl_active() { return gl_device.context && gl_device.pipeline_ready; }

// The video memory the renderer reads and writes on the CPU side.
uint16_t* gl_vram_view();
