// State and drawing operations of the direct backend. The software
// rasteriser keeps drawing beside OpenGL while the CPU copy is authoritative.
#include <algorithm>

#include "gpu/gpu.h"
#include "render_gl/gl_hires_windows.h"
#include "render_gl/gl_assembly.h"
#include "render_gl/gl_backend_ops.h"
#include "render_gl/gl_batches.h"
#include "render_gl/gl_coherency_ops.h"
#include "render_gl/gl_coherency_state.h"
#include "render_gl/gl_controls_state.h"
#include "render_gl/gl_pgxp_depth.h"
#include "render_gl/gl_state.h"
#include "render_gl/gl_wide.h"
#include "render_gl/render_gl.h"

// Takes the GPU's state changes and drawing commands and serves two rasterisers with them. Most
// setters record the value in gl_draw for OpenGL and pass it on to the software rasteriser, so
// both stay ready to draw. A drawing call first lets the software side draw if software_draws_too
// says so, then turns the shape into triangles or lines for the OpenGL batches. Since those
// batches draw later, a setter whose state they read at that point has to flush or close them
// before changing it.
GlDrawState gl_draw;

namespace {

// The software rasteriser must draw too when OpenGL cannot, or when the CPU
// copy is authoritative.
bool software_draws_too() {
  // The sync comes first, before the answer is worked out, and it runs even when OpenGL is
  // inactive.
  gl_sync_24bit_display_mode();
  return !gl_active() || gl_cpu_authoritative();
}

// Picks one byte of a 24-bit colour and scales it to 0..1: for 0x0080FF, shift 0 gives 1.0 and
// shift 8 gives about 0.502.
float byte_channel(uint32_t c24, int shift) { return float((c24 >> shift) & 255) / 255.0f; }

// The same colour goes to all three corners, in the layout that gl_add_textured_triangle takes:
// red, green, blue for each vertex.
void sprite_colours(float out[9]) {
  for (int i = 0; i < 3; ++i) {
    out[i * 3] = float(gl_draw.sprite_r) / 255.0f;
    out[i * 3 + 1] = float(gl_draw.sprite_g) / 255.0f;
    out[i * 3 + 2] = float(gl_draw.sprite_b) / 255.0f;
  }
}

// One number carries both facts: -1 for opaque, 0 to 3 for the blend mode.
int32_t semi_value() { return gl_draw.semi_enabled ? gl_draw.semi_mode : -1; }

// One axis of a sprite: mirrored ends move up one texel; the limits leave
// out the texel one past the rectangle.
void sprite_axis(int32_t a0, int32_t a1, int32_t* s0, int32_t* s1, int32_t* lo, int32_t* hi) {
  // From 10 down to 2 the ends become 11 and 3 with limits 3 to 10. From 0 up to 16 the ends stay
  // and the limits are 0 to 15. The std::max keeps the upper limit from falling below the lower
  // one when both ends are equal.
  if (a1 < a0) {
    *s0 = a0 + 1;
    *s1 = a1 + 1;
    *lo = a1 + 1;
    *hi = a0;
  } else {
    *s0 = a0;
    *s1 = a1;
    *lo = a0;
    *hi = std::max(a1 - 1, a0);
  }
  // Texture coordinates wrap at 256. If the limits lie in different blocks of 256, as with 250 to
  // 265, one range can't describe the wrap and the whole page is allowed. Within one block the
  // offset is just removed: 256 to 271 becomes 0 to 15.
  if ((*lo ^ *hi) > 255) {
    *lo = 0;
    *hi = 255;
  } else {
    *lo &= 255;
    *hi &= 255;
  }
}

// Splits the rectangle into two triangles that share the diagonal from upper right to lower left.
// Both get the same texel limits, so the halves sample alike along the seam.
void draw_sprite_quad(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                      uint32_t texpage) {
  int32_t su0, su1, sv0, sv1;
  UvLimits lim;
  sprite_axis(u0, u1, &su0, &su1, &lim.umin, &lim.umax);
  sprite_axis(v0, v1, &sv0, &sv1, &lim.vmin, &lim.vmax);
  float colours[9];
  sprite_colours(colours);
  // Raised only around the two triangles, so the shared triangle path can tell a sprite from a
  // polygon.
  gl_draw.sprite_in_progress = true;
  const int32_t xa[3] = {x, x + w, x}, ya[3] = {y, y, y + h};
  const int32_t ua[3] = {su0, su1, su0}, va[3] = {sv0, sv0, sv1};
  gl_add_textured_triangle(xa, ya, ua, va, colours, uint16_t(texpage), uint16_t(clut_x), uint16_t(clut_y),
                           gl_draw.sprite_raw, semi_value(), &lim);
  const int32_t xb[3] = {x + w, x, x + w}, yb[3] = {y, y + h, y + h};
  const int32_t ub[3] = {su1, su0, su1}, vb[3] = {sv0, sv1, sv1};
  gl_add_textured_triangle(xb, yb, ub, vb, colours, uint16_t(texpage), uint16_t(clut_x), uint16_t(clut_y),
                           gl_draw.sprite_raw, semi_value(), &lim);
  gl_draw.sprite_in_progress = false;
}

}  // namespace

void gl_init(uint16_t* vram) {
  // A reset GPU starts from the power-on drawing state, as the rasteriser does.
  gl_draw = GlDrawState{};
  gl_draw.vram_buffer = vram;
  gpu_soft_init(vram);
  // Without OpenGL the software side alone is reset; the batches and the tracking are set up by
  // gl_startup.
  if (!gl_active()) return;
  // Whatever was queued belongs to the old contents; all of video memory
  // comes up from the CPU copy again.
  gl_flat_batch.count = 0;
  gl_textured_batch.count = 0;
  gl_forget_held_batches();
  gl_drop_hires_queue();
  gl_coherency_reset();
}

// Only records the wish, limited to 1..32; gl_startup decides what is really used, and
// gl_get_scale reports that result. The software rasteriser stays at 1x because it draws into the
// native-size CPU copy.
void gl_set_scale(int scale) {
  gl_device.requested_scale = std::clamp(scale, 1, 32);
  gpu_soft_set_scale(1);
}

int gl_get_scale() { return gl_device.display_scale; }

void gl_texture_filter(uint32_t mode) {
  gl_draw.texture_filter_mode = mode < 4 ? int32_t(mode) : 0;
  gpu_soft_set_texture_filter(mode);
}

int gl_get_texture_filter() { return gl_draw.texture_filter_mode; }

void gl_set_semi_transparency(int enabled, int mode) {
  gl_draw.semi_enabled = enabled;
  gl_draw.semi_mode = mode & 3;
  gpu_soft_set_semi_transparency(enabled, mode);
}

void gl_set_mask_bits(int set_mask, int check_mask) {
  const bool check = check_mask != 0;
  // Queued primitives were issued under the old mask test, so they draw before it changes.
  if (check != gl_draw.check_mask) gl_flush_batches(kSiteMaskBits);
  // The stencil is needed only while the test is on, so it is rebuilt at the moment of switching
  // on. Pending uploads go first, because their mask bits have to be in it.
  if (check && !gl_draw.check_mask && gl_active()) {
    gl_upload_dirty_vram();
    gl_rebuild_mask_stencil();
  }
  gl_draw.set_mask = set_mask != 0;
  gl_draw.check_mask = check;
  gpu_soft_set_mask_bits(set_mask, check_mask);
}

// Unpacks four 5-bit fields, lowest first: 0x421 gives 1 for mask x, mask y and offset x, and 0
// for offset y.
void gl_set_texture_window(uint32_t value) {
  gl_draw.texwin_mask_x = value & 31;
  gl_draw.texwin_mask_y = (value >> 5) & 31;
  gl_draw.texwin_off_x = (value >> 10) & 31;
  gl_draw.texwin_off_y = (value >> 15) & 31;
  gpu_soft_set_texture_window(value);
}

void gl_set_sprite_color(int r, int g, int b, int raw) {
  gl_draw.sprite_r = r;
  gl_draw.sprite_g = g;
  gl_draw.sprite_b = b;
  gl_draw.sprite_raw = raw != 0;
  gpu_soft_set_sprite_color(r, g, b, raw);
}

void gl_set_precise_vertices(int enable, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2) {
  gl_draw.precise_on = enable != 0;
  if (enable) {
    const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    for (int i = 0; i < 3; ++i) {
      // The coordinates arrive as 16.16 fixed point, so 98304 becomes 1.5. When the call switches
      // the feature off, the old values stay but precise_on hides them.
      gl_draw.precise_x[i] = float(xs[i]) / 65536.0f;
      gl_draw.precise_y[i] = float(ys[i]) / 65536.0f;
    }
  }
  gpu_soft_set_precise_vertices(enable, x0, y0, x1, y1, x2, y2);
}

int gl_set_perspective_w(int enable, float w0, float w1, float w2) {
  // All three values must be positive, because perspective correction divides by them; one bad
  // vertex turns it off for the whole triangle.
  gl_draw.persp_on = enable && w0 > 0 && w1 > 0 && w2 > 0;
  gl_draw.persp_w[0] = w0;
  gl_draw.persp_w[1] = w1;
  gl_draw.persp_w[2] = w2;
  return gpu_soft_set_perspective_w(enable, w0, w1, w2);
}

void gl_set_dither(int enabled) { gl_draw.dither_eligible = enabled != 0; }

void gl_set_depth_z(int enable, float z0, float z1, float z2) {
  // The same all-or-nothing rule holds for depth. Nothing is passed on here, as this state is kept
  // for OpenGL alone.
  gl_draw.depth_on = enable && z0 > 0 && z1 > 0 && z2 > 0;
  gl_draw.depth_sz[0] = z0;
  gl_draw.depth_sz[1] = z1;
  gl_draw.depth_sz[2] = z2;
}

void gl_set_draw_area(int left, int top, int right, int bottom) {
  const GlDrawState& d = gl_draw;
  // The comparison must come before the fields are overwritten. An unchanged area doesn't arm a
  // depth clear, though the batches are closed either way.
  if (gl_controls.pgxp_active &&
      (left != d.draw_left || top != d.draw_top || right != d.draw_right || bottom != d.draw_bottom))
    gl_pgxp_arm_clear(kClearArea);
  gl_close_batches(kSiteDrawArea);
  gl_draw.draw_left = left;
  gl_draw.draw_top = top;
  gl_draw.draw_right = right;
  gl_draw.draw_bottom = bottom;
  gpu_soft_set_draw_area(left, top, right, bottom);
}

void gl_get_draw_area(int* left, int* top, int* right, int* bottom) {
  gpu_soft_get_draw_area(left, top, right, bottom);
}

void gl_set_draw_offset(int x, int y) {
  // The flush comes before the new offset is stored, so primitives already queued draw with the
  // old one.
  gl_flush_batches(kSiteDrawOffset);
  gl_draw.draw_offset_x = x;
  gl_draw.draw_offset_y = y;
  gpu_soft_set_draw_offset(x, y);
}

void gl_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint32_t c15) {
  if (software_draws_too()) gpu_soft_draw_flat_triangle(x0, y0, x1, y1, x2, y2, c15);
  if (gl_active()) {
    const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const uint32_t cs[3] = {c15, c15, c15};
    // The last argument tells flat from shaded; a flat triangle repeats its one colour for each
    // vertex.
    gl_draw_untextured(3, xs, ys, cs, false);
  }
  // Called even when OpenGL is inactive, so each triangle command ends the same way. Rectangles,
  // sprites and lines don't call it.
  gl_end_primitive();
}

void gl_draw_shaded_triangle(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2,
                             uint32_t c2) {
  if (software_draws_too()) gpu_soft_draw_shaded_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
  if (gl_active()) {
    const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const uint32_t cs[3] = {c0, c1, c2};
    gl_draw_untextured(3, xs, ys, cs, true);
  }
  gl_end_primitive();
}

void gl_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                               int u2, int v2, int clut_x, int clut_y, uint32_t texpage) {
  if (software_draws_too())
    gpu_soft_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
  if (gl_active()) {
    const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    float colours[9];
    sprite_colours(colours);
    // The null limits mark a polygon, which has no texel rectangle of its own as a sprite does.
    gl_add_textured_triangle(xs, ys, us, vs, colours, uint16_t(texpage), uint16_t(clut_x), uint16_t(clut_y),
                             gl_draw.sprite_raw, semi_value(), nullptr);
  }
  gl_end_primitive();
}

void gl_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1,
                                      int v1, uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2,
                                      int clut_x, int clut_y, uint32_t texpage, int raw) {
  if (software_draws_too())
    gpu_soft_draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x,
                                           clut_y, texpage, raw);
  if (gl_active()) {
    const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    const uint32_t cs[3] = {c0, c1, c2};
    float colours[9];
    for (int i = 0; i < 3; ++i) {
      colours[i * 3] = byte_channel(cs[i], 0);
      colours[i * 3 + 1] = byte_channel(cs[i], 8);
      colours[i * 3 + 2] = byte_channel(cs[i], 16);
    }
    // Unlike the sprite and flat-coloured paths, raw comes from the argument here, not from
    // gl_draw.
    gl_add_textured_triangle(xs, ys, us, vs, colours, uint16_t(texpage), uint16_t(clut_x), uint16_t(clut_y),
                             raw, semi_value(), nullptr);
  }
  gl_end_primitive();
}

void gl_draw_rect(int x, int y, int w, int h, uint32_t c15) {
  if (w < 1 || h < 1) return;
  if (software_draws_too()) gpu_soft_draw_rect(x, y, w, h, c15);
  // If gl_draw_wide_backdrop returns true, it has taken the rectangle over, and drawing the two
  // triangles as well would paint it twice.
  if (!gl_active() || gl_draw_wide_backdrop(x, y, w, h, c15)) return;
  const uint32_t cs[3] = {c15, c15, c15};
  const int32_t xa[3] = {x, x + w, x}, ya[3] = {y, y, y + h};
  gl_draw_untextured(3, xa, ya, cs, false);
  const int32_t xb[3] = {x + w, x, x + w}, yb[3] = {y, y + h, y + h};
  gl_draw_untextured(3, xb, yb, cs, false);
}

void gl_draw_sprite(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, uint32_t texpage) {
  if (w <= 0 || h <= 0) return;
  if (software_draws_too()) gpu_soft_draw_sprite(x, y, w, h, u, v, clut_x, clut_y, texpage);
  // The far texture corner is one past the last texel, u + w and v + h; sprite_axis takes that
  // extra texel off the limits.
  if (gl_active()) draw_sprite_quad(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, texpage);
}

void gl_draw_sprite_uv(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                       uint32_t texpage) {
  if (w <= 0 || h <= 0) return;
  if (software_draws_too()) gpu_soft_draw_sprite_uv(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
  // The caller's corners may run backwards, which draws the sprite mirrored; sprite_axis handles
  // that.
  if (gl_active()) draw_sprite_quad(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
}

void gl_draw_line(int x0, int y0, int x1, int y1, uint32_t c15) {
  if (software_draws_too()) gpu_soft_draw_line(x0, y0, x1, y1, c15);
  if (!gl_active()) return;
  // The arrays always hold three vertices, so the end point is repeated; the count of 2 marks a
  // line.
  const int32_t xs[3] = {x0, x1, x1}, ys[3] = {y0, y1, y1};
  const uint32_t cs[3] = {c15, c15, c15};
  gl_draw_untextured(2, xs, ys, cs, false);
}

void gl_draw_shaded_line(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1) {
  if (software_draws_too()) gpu_soft_draw_shaded_line(x0, y0, c0, x1, y1, c1);
  if (!gl_active()) return;
  const int32_t xs[3] = {x0, x1, x1}, ys[3] = {y0, y1, y1};
  const uint32_t cs[3] = {c0, c1, c1};
  gl_draw_untextured(2, xs, ys, cs, true);
}
