// The software rasteriser, as its backend entry and the OpenGL renderer call
// it, and its record of the video-memory rows written.
#pragma once

#include <cstdint>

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
void gpu_soft_set_authoritative(int on);
int gpu_soft_authoritative();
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
const uint16_t* gpu_soft_vram_row(int y);
void gpu_soft_upload(int x, int y, int w, int h, const uint16_t* pixels);
void gpu_soft_vram_transfer_out(int x, int y, int w, int h, uint16_t* out);
int gpu_soft_render_display(uint32_t* out, int pitch, int x, int y, int w, int h);
int gpu_soft_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h);

// ---- Native-wide planes ----

// Width W (display plus both margins, 0 drops every plane) and extension.
void gpu_soft_wide_configure(int width, int extension);
// 1 when the clip changed.
int gpu_soft_set_wide_clip(int enable, int x_offset, int left, int right);
// The plane of a display buffer, made on first use; null when four other
// buffers have planes or memory runs out.
uint16_t* gpu_soft_wide_plane(int buffer_x);
void gpu_soft_wide_begin(int buffer_x);
void gpu_soft_wide_end();
void gpu_soft_wide_clear(int buffer_x, int first_row, int rows, uint32_t colour);
void gpu_soft_wide_fill_margins(int buffer_x, int first_row, int rows, uint32_t colour, int sides);
// Rows of a plane as 0xFFRRGGBB pixels; nothing when the buffer has no plane.
int gpu_soft_render_wide_display(uint32_t* out, int pitch, int buffer_x, int first_row, int rows);
int gpu_soft_wide_dump_full(uint32_t* out, int capacity, int* out_width, int* out_height, int buffer_x);
// The plane width W (0: no planes).
int gpu_soft_wide_width();
// One 16x16 backdrop tile into the current plane, across the whole plane
// width and the 240 rows from first_row; colour is 24-bit, blend mode 0..3.
void gpu_soft_wide_tile(int first_row, int x, int y, int u, int v, int clut_x, int clut_y, uint32_t texpage,
                        uint32_t colour, int semi, int blend_mode, int raw);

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
