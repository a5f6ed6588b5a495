// Software rasteriser: its state, setters and backend table.
#include "gpu/backend.h"
#include "gpu/gpu_state.h"
#include "gpu/soft_raster.h"

// The one state shared by setters and draw calls. Draws read it when called, so colour, blending,
// mask bits and clip must be set before the primitive they belong to.
SoftRasterState soft;

// Built afresh for each draw, so it carries the draw area and the dirty-row switch as they stand
// at that moment.
SoftDrawTarget soft_vram_target() {
  return SoftDrawTarget{soft.vram,       kVramWidth,      kVramHeight,
                        1,               soft.draw_left,  soft.draw_top,
                        soft.draw_right, soft.draw_bottom, gpu_soft_dirty_rows_enabled() != 0};
}

// Resets the drawing state only: scale, shadow, wide planes and authoritative mode keep their
// values.
void gpu_soft_init(uint16_t* vram) {
  gpu_soft_set_vram(vram);
  soft.draw_left = 0;
  soft.draw_top = 0;
  soft.draw_right = 1023;
  soft.draw_bottom = 511;
  soft.semi_transparent = 0;
  soft.blend_mode = 0;
  soft.set_mask = soft.check_mask = 0;
  soft.window_mask_x = soft.window_mask_y = soft.window_offset_x = soft.window_offset_y = 0;
  // 16 is the neutral modulation, which leaves texel colours unchanged.
  soft.sprite_red = soft.sprite_green = soft.sprite_blue = 16;
  soft.sprite_raw = 0;
  soft.filter_requested = soft.filter_active = 0;
}

// Keeps the pointer without copying the pixels, so the memory must outlive its use here.
void gpu_soft_set_vram(uint16_t* vram) {
  soft.vram = vram;
  // Relaxed order makes only the count itself atomic; seeing a new count does not guarantee that
  // another thread sees the new pointer.
  gpu_vram_view_changes.fetch_add(1, std::memory_order_relaxed);
}

// The request survives authoritative mode, which only keeps it inactive.
void gpu_soft_set_texture_filter(uint32_t mode) {
  soft.filter_requested = mode != 0;
  soft.filter_active = soft.filter_requested && !soft.authoritative;
}
// Reports the filter in effect, so it returns 0 in authoritative mode even when one was requested.
int gpu_soft_get_texture_filter() { return int(soft.filter_active); }

// Authoritative mode draws the 1x picture by the console's rules alone.
void gpu_soft_set_authoritative(int on) {
  soft.authoritative = on != 0;
  soft.filter_active = soft.filter_requested && !soft.authoritative;
  // Leaving the mode brings a requested filter back at once, but these two flags stay 0 until
  // their setters are called again.
  if (soft.authoritative) {
    soft.precise_flag = 0;
    soft.perspective_flag = 0;
  }
}
int gpu_soft_authoritative() { return int(soft.authoritative); }

void gpu_soft_set_semi_transparency(int semi, int mode) {
  soft.semi_transparent = semi;
  // Keeps the mode within 0..3: 5 becomes 1.
  soft.blend_mode = mode & 3;
}

void gpu_soft_set_mask_bits(int set_mask, int check_mask) {
  soft.set_mask = set_mask;
  soft.check_mask = check_mask;
}

// Unpacks four 5-bit fields from the low 20 bits and ignores the rest. 0xC21 gives masks 1 and 1,
// x offset 3 and y offset 0.
void gpu_soft_set_texture_window(uint32_t value) {
  soft.window_mask_x = uint8_t(value & 0x1F);
  soft.window_mask_y = uint8_t((value >> 5) & 0x1F);
  soft.window_offset_x = uint8_t((value >> 10) & 0x1F);
  soft.window_offset_y = uint8_t((value >> 15) & 0x1F);
}

void gpu_soft_set_sprite_color(int r, int g, int b, int raw) {
  // Eight bits become the five of a 15-bit colour channel: 0x80 to 0x87 all give the neutral 16,
  // and 0xFF gives 31.
  soft.sprite_red = uint8_t((r & 0xFF) >> 3);
  soft.sprite_green = uint8_t((g & 0xFF) >> 3);
  soft.sprite_blue = uint8_t((b & 0xFF) >> 3);
  soft.sprite_raw = raw;
}

void gpu_soft_set_precise_vertices(int enable, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                   int32_t x2, int32_t y2) {
  // The flag alone decides whether the positions count; they are stored even when it is 0.
  soft.precise_flag = enable != 0 && !soft.authoritative;
  soft.precise_x[0] = x0;
  soft.precise_y[0] = y0;
  soft.precise_x[1] = x1;
  soft.precise_y[1] = y1;
  soft.precise_x[2] = x2;
  soft.precise_y[2] = y2;
}

int gpu_soft_set_perspective_w(int enable, float w0, float w1, float w2) {
  // Counted in authoritative mode too, where the weights are not used.
  const bool valid = enable && w0 > 0 && w1 > 0 && w2 > 0;
  // One weight that is zero, negative or NaN turns perspective off for all three vertices.
  soft.perspective_flag = valid && !soft.authoritative;
  soft.weights[0] = w0;
  soft.weights[1] = w1;
  soft.weights[2] = w2;
  if (valid) soft.perspective_count++;
  // In authoritative mode this is 0 even for valid weights, although the count has gone up.
  return soft.perspective_flag;
}

// Edges are inclusive and clamped one by one, not sorted: a left edge beyond the right one is kept
// and makes an empty clip, in which rectangles and sprites draw nothing.
void gpu_soft_set_draw_area(int left, int top, int right, int bottom) {
  soft.draw_left = std::clamp(left, 0, 1023);
  soft.draw_top = std::clamp(top, 0, 511);
  soft.draw_right = std::clamp(right, 0, 1023);
  soft.draw_bottom = std::clamp(bottom, 0, 511);
}

void gpu_soft_get_draw_area(int* left, int* top, int* right, int* bottom) {
  *left = soft.draw_left;
  *top = soft.draw_top;
  *right = soft.draw_right;
  *bottom = soft.draw_bottom;
}

// Coordinates arrive with the drawing offset already added.
void gpu_soft_set_draw_offset(int, int) {}

// Coordinates wrap at 256, so u 256 reads column 0. A SoftTexture is built for each call, which
// suits single lookups rather than loops.
uint16_t gpu_soft_fetch_texel(int u, int v, uint32_t texpage, int clut_x, int clut_y) {
  return SoftTexture(clut_x, clut_y, texpage).fetch(u & 255, v & 255);
}

// Filled by position, so the order must match RendererBackend's fields and the null entries must
// stay to hold their places. Swapping neighbours of the same signature, such as the two display
// renderers, would still compile.
const RendererBackend gpu_soft_backend = {
    "software",
    gpu_soft_init,
    gpu_soft_set_scale,
    gpu_soft_get_scale,
    gpu_soft_set_texture_filter,
    gpu_soft_get_texture_filter,
    gpu_soft_set_semi_transparency,
    gpu_soft_set_mask_bits,
    gpu_soft_set_texture_window,
    gpu_soft_set_sprite_color,
    gpu_soft_set_precise_vertices,
    gpu_soft_set_perspective_w,
    nullptr,  // set_dither: the software path never dithers
    gpu_soft_fill,
    gpu_soft_copy,
    gpu_soft_draw_flat_triangle,
    gpu_soft_draw_shaded_triangle,
    gpu_soft_draw_textured_triangle,
    gpu_soft_draw_shaded_textured_triangle,
    gpu_soft_draw_rect,
    gpu_soft_draw_sprite,
    gpu_soft_draw_sprite_uv,
    gpu_soft_draw_line,
    gpu_soft_draw_shaded_line,
    gpu_soft_render_display,
    gpu_soft_render_display_hires,
    gpu_soft_poke,
    gpu_soft_vram_read,
    gpu_soft_upload,
    gpu_soft_vram_transfer_out,
    gpu_soft_set_draw_area,
    gpu_soft_get_draw_area,
    gpu_soft_set_draw_offset,
    gpu_soft_wide_configure,
    gpu_soft_set_wide_clip,
    gpu_soft_wide_begin,
    gpu_soft_wide_end,
    gpu_soft_wide_clear,
    gpu_soft_wide_fill_margins,
    gpu_soft_render_wide_display,
    gpu_soft_wide_dump_full,
    nullptr,  // set_depth_z
    nullptr,  // vram_write_notify
    nullptr,  // hd_upload
    gpu_soft_vram_row,
};

// A running total of calls with valid weights, authoritative mode included; gpu_soft_init does not
// reset it.
int32_t gpu_soft_perspective_count() { return soft.perspective_count; }
