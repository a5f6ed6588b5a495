// GPU: the GP0/GP1 ports, display state and VBlank, the command executor,
// the renderer backend table and the software rasteriser. What other
// subsystems may use.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Video memory and reset ----

constexpr int kVramWidth = 1024;
constexpr int kVramHeight = 512;

void gpu_init();
void gpu_reset(bool clear_vram);
void gpu_set_video_standard(int pal);
uint16_t* gpu_vram();

// ---- GP0 port ----

void gpu_gp0_set_next_source_addr(uint32_t addr);
void gpu_gp0_write(uint32_t word);
int gpu_gp0_command_words(uint8_t opcode);
void gpu_gp0_end_vram_write();
uint32_t gpu_read_data();

// ---- GP1 port, status and display geometry ----

struct DisplayGeometry {
  int32_t vram_x;
  int32_t vram_y;
  int32_t width;
  int32_t height;
  int32_t frame_height;
  int32_t top_offset;
  int32_t top_cut;
  int32_t y_center_offset;
  uint32_t is_24bit;
  uint32_t disabled;
};

void gpu_gp1_write(uint32_t word);
uint32_t gpu_read_status();
void gpu_display_geometry(DisplayGeometry* out);
void gpu_display_ranges(uint32_t* x1, uint32_t* x2, uint32_t* y1, uint32_t* y2, uint32_t* hres1,
                        uint32_t* hres2);
int gpu_display_is_24bit();
uint32_t gpu_display_fmv_width(uint32_t vram_x, uint32_t width);
void gpu_display_reset_fmv_width();
int gpu_display_take_hold();
void gpu_display_clear_hold();

// ---- VBlank and the frame callback ----

using GpuFrameCallback = void (*)();

void gpu_vblank();
void gpu_set_frame_callback(GpuFrameCallback fn);
void gpu_vblank_clear_deferred();
void gpu_vblank_clear_guard();
void gpu_vblank_request_deferred();
uint8_t gpu_vblank_deferred_pending();
void gpu_vblank_run_deferred();

// ---- Widescreen engine, as the GTE uses it ----

// Counts projections per frame and says whether the current frame draws only
// 2D (answered neutrally until the widescreen engine exists).
void gpu_ws_count_gte_projections(int32_t n);
int gpu_ws_frame_is_2d();

// ---- Renderer backend table ----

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
  int (*set_perspective_w)(int enable, float w0, float w1, float w2);
  void (*set_dither)(int enabled);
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
  void (*draw_sprite_uv)(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x,
                         int clut_y, uint32_t texpage);
  void (*draw_line)(int x0, int y0, int x1, int y1, uint32_t c15);
  void (*draw_shaded_line)(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1);
  int (*render_display)(uint32_t* out, int pitch, int vram_x, int vram_y, int width, int height);
  int (*render_display_hires)(uint32_t* out, int pitch, int vram_x, int vram_y, int width,
                              int height);
  void (*poke)(int x, int y, uint16_t value);
  uint16_t (*vram_read)(int x, int y);
  void (*upload)(int x, int y, int w, int h, const uint16_t* pixels);
  void (*vram_transfer_out)(int x, int y, int w, int h, uint16_t* out);
  void (*set_draw_area)(int left, int top, int right, int bottom);
  void (*get_draw_area)(int* left, int* top, int* right, int* bottom);
  void (*set_draw_offset)(int x, int y);
  void (*wide_configure)(int width, int extension);
  int (*set_wide_clip)(int enable, int x_offset, int left, int right);
  void (*wide_begin)(int buffer_x);
  void (*wide_end)();
  void (*wide_clear)(int buffer_x, int y, int rows, uint32_t colour);
  void (*wide_fill_margins)(int buffer_x, int y, int rows, uint32_t colour, int sides);
  int (*render_wide_display)(uint32_t* out, int pitch, int buffer_x, int y, int rows);
  int (*wide_dump_full)(uint32_t* out, int capacity, int* out_width, int* out_height,
                        int buffer_x);
  void (*set_depth_z)(int enable, float z0, float z1, float z2);
  void (*vram_write_notify)(int kind, int a, int b, int c, int d, int e, int f);
  void (*hd_upload)(int begin);
};

extern const RendererBackend gpu_soft_backend;

void gpu_select_renderer(int type);
int gpu_renderer_type();
void gpu_reselect_gl_backend();
int gpu_renderer_is_gl_dual();
const RendererBackend* gpu_active_backend();

void gpu_backend_init(uint16_t* vram);
void gpu_backend_set_scale(int scale);
int gpu_backend_get_scale();
void gpu_backend_set_texture_filter(uint32_t mode);
int gpu_backend_get_texture_filter();
void gpu_backend_set_semi_transparency(int enabled, int mode);
void gpu_backend_set_mask_bits(int set_mask, int check_mask);
void gpu_backend_set_texture_window(uint32_t value);
void gpu_backend_set_sprite_color(int r, int g, int b, int raw);
void gpu_backend_set_precise_vertices(int enable, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                      int32_t x2, int32_t y2);
int gpu_backend_set_perspective_w(int enable, float w0, float w1, float w2);
void gpu_backend_set_dither(int enabled);
void gpu_backend_set_depth_z(int enable, float z0, float z1, float z2);
void gpu_backend_fill(int x, int y, int w, int h, uint32_t c15);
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
void gpu_backend_upload_begin(int x, int y, int w, int h);
void gpu_backend_upload(int x, int y, int w, int h, const uint16_t* pixels);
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
void gpu_backend_note_drawn_rect(int x0, int y0, int x1, int y1);

// ---- State record, checkpoint and hash ----

uint32_t gpu_state_size();
void gpu_state_save(uint8_t* out);
int gpu_state_load(const uint8_t* buf, size_t size);
void gpu_state_text(char* buf, size_t size);
int gpu_state_snapshot();
int gpu_state_restore_snapshot();
uint64_t gpu_state_hash();
int gpu_net_vram_dirty_verify_enabled();

// ---- Display readout and screen colour model ----

struct ScreenColourParams {
  int32_t model;
  double strength;
  int32_t gamut;
};

// 32768 entries of R, G, B bytes indexed by the 15-bit colour, then a flag
// byte set when the table is the plain bit expansion.
struct ScreenColourTable {
  uint8_t rgb[32768 * 3];
  uint8_t identity;
};

void gpu_set_screen_model(uint32_t model);
void gpu_display_pixel_rgb(const uint16_t* vram, const DisplayGeometry* g, int x, int y, uint8_t* r,
                           uint8_t* gr, uint8_t* b);
void gpu_display_pixel_rgb_vram(const DisplayGeometry* g, int x, int y, uint8_t* r, uint8_t* gr,
                                uint8_t* b);
uint32_t gpu_display_pixel_argb(const DisplayGeometry* g, int x, int y);
void gpu_display_row_24bit(const DisplayGeometry* g, int line, uint32_t* out, int count);
int gpu_screen_model_parse(const char* name, int* model);
ScreenColourTable* gpu_screen_table_build(const ScreenColourParams* params);
void gpu_screen_table_free(ScreenColourTable* table);
uint8_t gpu_screen_table_is_identity(const ScreenColourTable* table);
void gpu_screen_table_lookup(const ScreenColourTable* table, uint16_t colour, uint8_t* r,
                             uint8_t* g, uint8_t* b);

// ---- Debug counters, histories and precision switches ----

struct GpuQuadCapture {
  int32_t x[4];
  int32_t y[4];
  uint32_t c[4];
};

uint64_t gpu_gp0_write_count();
int32_t gpu_opcode_count(uint8_t opcode);
void gpu_command_class_counts(uint64_t* misc, uint64_t* fill, uint64_t* draw, uint64_t* environment,
                              uint64_t* transfer);
void gpu_get_draw_area(int32_t out[6]);
uint16_t gpu_vram_peek(int x, int y);
uint64_t gpu_poll_hack_count();
void gpu_set_projection_correction(int on);
int gpu_projection_correction(uint64_t* count);
void gpu_set_perspective_texturing(int on);
int gpu_perspective_texturing();
int32_t gpu_perspective_prim_count();
void gpu_geom_correction_counters(uint64_t* seen, uint64_t* applied, uint64_t* off,
                                  uint64_t* no_source, uint64_t* missing);
void gpu_ws_set_precise_nclip(int on);
int gpu_update_precision_tracking();
void gpu_capture_quads_start();
int gpu_capture_quads_take(GpuQuadCapture out[32]);
int gpu_a0_history_count();
int gpu_a0_history_rect(int i, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h, uint32_t* word0,
                        uint32_t* word1, uint32_t* count);
int gpu_a0_history_words(int i, uint32_t* function, uint32_t* sp, uint32_t* ra, uint32_t* r17,
                         uint32_t stack[10]);
int gpu_a0_history_tail(int i, uint32_t* r18, uint32_t* r4, uint32_t* r5, uint32_t* frame);
uint64_t gpu_c0_history_total();
int gpu_c0_history_count();
int gpu_c0_history_entry(int i, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h,
                         uint32_t* function, uint32_t* sp, uint32_t* r17, uint32_t* read0,
                         uint32_t* read1, uint32_t* count);
uint32_t gpu_c0_history_frame(int i);
uint64_t gpu_ring_stats_total();
uint64_t gpu_ring_stats_depth();
uint32_t gpu_ring_stats_version();
void gpu_ring_stats_pair(uint64_t* a, uint64_t* b);
void gpu_prim_x_range(uint8_t opcode, int32_t* min_x, int32_t* max_x);

// ---- Software rasteriser (also called directly by the OpenGL renderer) ----

void gpu_soft_init(uint16_t* vram);
void gpu_soft_set_vram(uint16_t* vram);
void gpu_soft_set_scale(int scale);
int gpu_soft_get_scale();
void gpu_soft_set_texture_filter(uint32_t mode);
int gpu_soft_get_texture_filter();
void gpu_soft_set_semi_transparency(int semi, int mode);
void gpu_soft_set_mask_bits(int set_mask, int check_mask);
void gpu_soft_set_texture_window(uint32_t value);
void gpu_soft_set_sprite_color(int r, int g, int b, int raw);
void gpu_soft_set_precise_vertices(int enable, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                   int32_t x2, int32_t y2);
int gpu_soft_set_perspective_w(int enable, float w0, float w1, float w2);
void gpu_soft_set_draw_area(int left, int top, int right, int bottom);
void gpu_soft_get_draw_area(int* left, int* top, int* right, int* bottom);
void gpu_soft_set_draw_offset(int x, int y);
void gpu_soft_fill(int x, int y, int w, int h, uint32_t colour);
void gpu_soft_copy(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void gpu_soft_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint32_t c15);
void gpu_soft_draw_shaded_triangle(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2,
                                   int y2, uint32_t c2);
void gpu_soft_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                                     int x2, int y2, int u2, int v2, int clut_x, int clut_y,
                                     uint32_t texpage);
void gpu_soft_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1,
                                            int y1, int u1, int v1, uint32_t c1, int x2, int y2,
                                            int u2, int v2, uint32_t c2, int clut_x, int clut_y,
                                            uint32_t texpage, int raw);
void gpu_soft_draw_rect(int x, int y, int w, int h, uint32_t c15);
void gpu_soft_draw_sprite(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                          uint32_t texpage);
void gpu_soft_draw_sprite_uv(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                             int clut_x, int clut_y, uint32_t texpage);
void gpu_soft_draw_line(int x0, int y0, int x1, int y1, uint32_t c15);
void gpu_soft_draw_shaded_line(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1);
void gpu_soft_poke(int x, int y, uint16_t colour);
uint16_t gpu_soft_vram_read(int x, int y);
void gpu_soft_upload(int x, int y, int w, int h, const uint16_t* pixels);
void gpu_soft_vram_transfer_out(int x, int y, int w, int h, uint16_t* out);
int gpu_soft_render_display(uint32_t* out, int pitch, int x, int y, int w, int h);
int gpu_soft_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h);

// ---- VRAM dirty rows ----

int gpu_soft_dirty_rows_set_enabled(int on);
int gpu_soft_dirty_rows_enabled();
void gpu_soft_mark_row_dirty(int row);
void gpu_soft_mark_rows_dirty(int first, int count);
void gpu_soft_mark_rect_rows_dirty(int x, int y, int w, int h);
void gpu_soft_mark_all_rows_dirty();
void gpu_soft_dirty_rows_clear();
int gpu_soft_any_rows_dirty();
int gpu_soft_dirty_row_count();
const uint64_t* gpu_soft_dirty_rows();
