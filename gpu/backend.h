// The renderer backend table, its selection, and the wrappers through which
// the command executor reaches the active backend.
#pragma once

#include <atomic>
#include <cstdint>

// One renderer as a table of functions. The wrappers test some entries for null and then skip the
// call or answer 0: precise vertices, perspective w, dither, depth, the wide group,
// vram_write_notify and hd_upload. The other entries they use are called untested, so a new
// backend must fill them in.
struct RendererBackend {
  const char* name;
  void (*init)(uint16_t* vram);
  void (*set_scale)(int scale);
  int (*get_scale)();
  void (*texture_filter)(uint32_t mode);
  int (*get_texture_filter)();
  void (*set_semi_transparency)(int enabled, int mode);
  void (*set_mask_bits)(int set_mask, int check_mask);
  void (*set_texture_window)(uint32_t value);
  void (*set_sprite_color)(int r, int g, int b, int raw);
  void (*set_precise_vertices)(int enable, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                               int32_t x2, int32_t y2);
  // May be null; the wrapper then returns 0.
  int (*set_perspective_w)(int enable, float w0, float w1, float w2);
  void (*set_dither)(int enabled);
  // The wrapper reports the whole rectangle as written, without clipping it to the draw area as it
  // does for draws.
  void (*fill)(int x, int y, int w, int h, uint32_t c15);
  void (*copy)(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
  void (*draw_flat_triangle)(int x0, int y0, int x1, int y1, int x2, int y2, uint32_t c15);
  void (*draw_shaded_triangle)(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2,
                               int y2, uint32_t c2);
  void (*draw_textured_triangle)(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                                 int x2, int y2, int u2, int v2, int clut_x, int clut_y,
                                 uint32_t texpage);
  void (*draw_shaded_textured_triangle)(int x0, int y0, int u0, int v0, uint32_t c0, int x1,
                                        int y1, int u1, int v1, uint32_t c1, int x2, int y2,
                                        int u2, int v2, uint32_t c2, int clut_x, int clut_y,
                                        uint32_t texpage, int raw);
  void (*draw_rect)(int x, int y, int w, int h, uint32_t c15);
  void (*draw_sprite)(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                      uint32_t texpage);
  // u1 and v1 lie one past the last texel in the direction of travel, and may be below u0 and v0
  // for a mirrored sprite.
  void (*draw_sprite_uv)(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x,
                         int clut_y, uint32_t texpage);
  void (*draw_line)(int x0, int y0, int x1, int y1, uint32_t c15);
  void (*draw_shaded_line)(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1);
  int (*render_display)(uint32_t* out, int pitch, int vram_x, int vram_y, int width, int height);
  int (*render_display_hires)(uint32_t* out, int pitch, int vram_x, int vram_y, int width,
                              int height);
  void (*poke)(int x, int y, uint16_t value);
  uint16_t (*vram_read)(int x, int y);
  // pixels holds the new contents of the rectangle; the wrapper reports the upload only after this
  // returns.
  void (*upload)(int x, int y, int w, int h, const uint16_t* pixels);
  void (*vram_transfer_out)(int x, int y, int w, int h, uint16_t* out);
  void (*set_draw_area)(int left, int top, int right, int bottom);
  // The edges are inclusive: the wrappers compute a clipped width as right - left + 1.
  void (*get_draw_area)(int* left, int* top, int* right, int* bottom);
  void (*set_draw_offset)(int x, int y);
  void (*wide_configure)(int width, int extension);
  int (*set_wide_clip)(int enable, int x_offset, int left, int right);
  void (*wide_begin)(int buffer_x);
  void (*wide_end)();
  void (*wide_clear)(int buffer_x, int y, int rows, uint32_t colour);
  void (*wide_fill_margins)(int buffer_x, int y, int rows, uint32_t colour, int sides);
  // Its presence is also the test for wide display support, so leave it null unless the backend
  // can show a wide picture.
  int (*render_wide_display)(uint32_t* out, int pitch, int buffer_x, int y, int rows);
  int (*wide_dump_full)(uint32_t* out, int capacity, int* out_width, int* out_height,
                        int buffer_x);
  void (*set_depth_z)(int enable, float z0, float z1, float z2);
  // When set, it receives the video memory reports in place of the texture-pack hooks. Kind 0 is a
  // written rectangle, 1 a finished upload, 2 a started upload, 3 the start and 4 the end of a
  // copy. a to d are x, y, width and height; for kind 3 they describe the destination, and e and f
  // are the source position. Kind 4 carries zeros. The pixels of an upload are not passed.
  void (*vram_write_notify)(int kind, int a, int b, int c, int d, int e, int f);
  // Called with 1 when an upload begins and with 0 once it has been stored and reported.
  void (*hd_upload)(int begin);
  // Row y's pixels from column 0, read in place for as long as
  // gpu_vram_view_changes stays; null when every read needs the backend.
  const uint16_t* (*vram_row)(int y);
};

// Counts changes of the active backend and of the pixel array the software
// rasteriser reads, so a row kept from vram_row knows when it is stale.
// Relaxed: the OpenGL render worker names its own array from its thread.
extern std::atomic<uint32_t> gpu_vram_view_changes;

// The active table from start-up, and the fallback whenever another renderer cannot be had.
extern const RendererBackend gpu_soft_backend;

// 1 asks for OpenGL and 2 for Vulkan; other values select software. A request that cannot be met
// ends in software too, so ask gpu_renderer_type() for the outcome.
void gpu_select_renderer(int type);
// Draws through this table as the software renderer (null: the rasteriser
// itself); tests record the calls this way.
void gpu_select_backend_table(const RendererBackend* table);
// What gpu_renderer_type() answers while the OpenGL renderer draws (else 0).
constexpr int kGpuRendererOpenGL = 1;
int gpu_renderer_type();
// Fetches the OpenGL table again while OpenGL is selected; otherwise does nothing. If no table is
// returned, the current one stays.
void gpu_reselect_gl_backend();
// Nonzero only while OpenGL is selected and its high-resolution path is available.
int gpu_renderer_is_gl_dual();
// Never null. The answer changes with each selection, so fetch it anew instead of keeping it.
const RendererBackend* gpu_active_backend();

// Also attaches vram to the texture-pack session and clears the state the wrappers remember. It
// initialises the active backend only, so select the renderer first.
void gpu_backend_init(uint16_t* vram);
void gpu_backend_set_scale(int scale);
int gpu_backend_get_scale();
void gpu_backend_set_texture_filter(uint32_t mode);
int gpu_backend_get_texture_filter();
// The enabled flag is remembered as well, for later reports of texture use.
void gpu_backend_set_semi_transparency(int enabled, int mode);
void gpu_backend_set_mask_bits(int set_mask, int check_mask);
void gpu_backend_set_texture_window(uint32_t value);
void gpu_backend_set_sprite_color(int r, int g, int b, int raw);
void gpu_backend_set_precise_vertices(int enable, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                      int32_t x2, int32_t y2);
// Besides forwarding, this affects how the next triangle's texture range is reported; each
// triangle wrapper drops that state again.
int gpu_backend_set_perspective_w(int enable, float w0, float w1, float w2);
void gpu_backend_set_dither(int enabled);
void gpu_backend_set_depth_z(int enable, float z0, float z1, float z2);
void gpu_backend_fill(int x, int y, int w, int h, uint32_t c15);
// Reported as a start and an end around the backend's copy while anyone wants video memory
// reports.
void gpu_backend_copy(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void gpu_backend_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint32_t c15);
void gpu_backend_draw_shaded_triangle(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1,
                                      int x2, int y2, uint32_t c2);
void gpu_backend_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1,
                                        int v1, int x2, int y2, int u2, int v2, int clut_x,
                                        int clut_y, uint32_t texpage);
void gpu_backend_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1,
                                               int y1, int u1, int v1, uint32_t c1, int x2, int y2,
                                               int u2, int v2, uint32_t c2, int clut_x, int clut_y,
                                               uint32_t texpage, int raw);
void gpu_backend_draw_rect(int x, int y, int w, int h, uint32_t c15);
void gpu_backend_draw_sprite(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                             uint32_t texpage);
void gpu_backend_draw_sprite_uv(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                int clut_x, int clut_y, uint32_t texpage);
void gpu_backend_draw_line(int x0, int y0, int x1, int y1, uint32_t c15);
void gpu_backend_draw_shaded_line(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1);
int gpu_backend_render_display(uint32_t* out, int pitch, int vram_x, int vram_y, int width,
                               int height);
int gpu_backend_render_display_hires(uint32_t* out, int pitch, int vram_x, int vram_y, int width,
                                     int height);
void gpu_backend_poke(int x, int y, uint16_t value);
uint16_t gpu_backend_vram_read(int x, int y);
// Opens an upload that gpu_backend_upload closes: between the two the backend's hd_upload flag
// stays at 1.
void gpu_backend_upload_begin(int x, int y, int w, int h);
void gpu_backend_upload(int x, int y, int w, int h, const uint16_t* pixels);
// Stores and reports pixels like gpu_backend_upload but leaves the hd_upload flag alone, so it
// needs no matching begin.
void gpu_backend_upload_restore(int x, int y, int w, int h, const uint16_t* pixels);
void gpu_backend_vram_transfer_out(int x, int y, int w, int h, uint16_t* out);
void gpu_backend_set_draw_area(int left, int top, int right, int bottom);
void gpu_backend_get_draw_area(int* left, int* top, int* right, int* bottom);
void gpu_backend_set_draw_offset(int x, int y);
void gpu_backend_wide_configure(int width, int extension);
int gpu_backend_set_wide_clip(int enable, int x_offset, int left, int right);
void gpu_backend_wide_begin(int buffer_x);
void gpu_backend_wide_end();
void gpu_backend_wide_clear(int buffer_x, int y, int rows, uint32_t colour);
void gpu_backend_wide_fill_margins(int buffer_x, int y, int rows, uint32_t colour, int sides);
int gpu_backend_render_wide_display(uint32_t* out, int pitch, int buffer_x, int y, int rows);
int gpu_backend_wide_dump_full(uint32_t* out, int capacity, int* out_width, int* out_height,
                               int buffer_x);
int gpu_backend_has_wide_display();
void gpu_backend_hd_upload(int flag);
// Takes inclusive corners, clips them to the draw area and reports what remains as written.
void gpu_backend_note_drawn_rect(int x0, int y0, int x1, int y1);
