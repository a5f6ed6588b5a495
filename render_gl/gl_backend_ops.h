// The direct "opengl" backend's operations, as the backend table holds them.
#pragma once

#include <cstdint>

// Declares the calls that drive the direct backend. Setters leave state that later draws use, draw
// calls hand over primitives in integer coordinates, and the rest move pixels in and out of video
// memory or produce the picture. Flat and textured primitives gather in batches, so the order of
// setters, draws and reads matters.
void gl_init(uint16_t* vram);
void gl_set_scale(int scale);
int gl_get_scale();
void gl_texture_filter(uint32_t mode);
int gl_get_texture_filter();
void gl_set_semi_transparency(int enabled, int mode);
// A batch keeps its own set_mask, but a flush reads check_mask from the current draw state, so
// queued primitives have to be drawn before check_mask changes.
void gl_set_mask_bits(int set_mask, int check_mask);
void gl_set_texture_window(uint32_t value);
// The sprite calls carry no colour argument, so it has to be set ahead of them.
void gl_set_sprite_color(int r, int g, int b, int raw);
// Input for one primitive: gl_end_primitive clears it along with perspective and depth, so it is
// set again before each draw that needs it.
void gl_set_precise_vertices(int enable, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2);
int gl_set_perspective_w(int enable, float w0, float w1, float w2);
void gl_set_dither(int enabled);
void gl_set_depth_z(int enable, float z0, float z1, float z2);
// Textured batches set aside keep the area in force when they were closed, and their release puts
// the current one back afterwards.
void gl_set_draw_area(int left, int top, int right, int bottom);
void gl_get_draw_area(int* left, int* top, int* right, int* bottom);
void gl_set_draw_offset(int x, int y);
void gl_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint32_t c15);
// One 15-bit colour per vertex; a shaded primitive is eligible for dithering.
void gl_draw_shaded_triangle(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2,
                             uint32_t c2);
void gl_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                               int u2, int v2, int clut_x, int clut_y, uint32_t texpage);
void gl_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1,
                                      int v1, uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2,
                                      int clut_x, int clut_y, uint32_t texpage, int raw);
void gl_draw_rect(int x, int y, int w, int h, uint32_t c15);
void gl_draw_sprite(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, uint32_t texpage);
// Takes both texture corners, so the texture area need not match w by h.
void gl_draw_sprite_uv(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                       uint32_t texpage);
void gl_draw_line(int x0, int y0, int x1, int y1, uint32_t c15);
void gl_draw_shaded_line(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1);
void gl_fill(int x, int y, int w, int h, uint32_t c15);
void gl_copy(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void gl_poke(int x, int y, uint16_t pixel);
void gl_upload(int x, int y, int w, int h, const uint16_t* pixels);
// Queued primitives reach the surface only when their batch is drawn, so reading fresh pixels
// depends on a flush first.
uint16_t gl_vram_read(int x, int y);
void gl_vram_transfer_out(int x, int y, int w, int h, uint16_t* out);
int gl_render_display(uint32_t* out, int pitch, int x, int y, int w, int h);
int gl_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h);
void gl_vram_write_notify(int kind, int a, int b, int c, int d, int e, int f);
// Whether an upload during the 24-bit display is a movie frame over the
// displayed area.
bool gl_is_movie_frame(int x, int y, int w, int h);
// Clears a rectangle of the surface to a colour, alpha 0 and stencil 0.
void gl_clear_vram_rect(int x, int y, int w, int h, float r, float g, float b);
// The wide operations of the backend table (native-wide surfaces).
void gl_wide_configure(int width, int extension);
int gl_set_wide_clip(int enable, int x_offset, int left, int right);
// The end call takes no key, so which surface it ends must come from the state left here.
void gl_wide_begin(int key);
void gl_wide_end();
void gl_wide_clear(int key, int y, int h, uint32_t colour);
void gl_wide_fill_margins(int key, int y, int h, uint32_t colour, int flags);
int gl_render_wide_display(uint32_t* out, int stride, int key, int y, int h);
int gl_wide_dump_full(uint32_t* out, int capacity, int* out_width, int* out_height, int key);
