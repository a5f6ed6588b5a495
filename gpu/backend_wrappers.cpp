// Thin wrappers over the active backend table. Besides forwarding they tell
// the texture-pack session about every change of video memory and every
// texture use.
#include <algorithm>

#include "gpu/backend.h"
#include "gpu/gpu_services.h"

namespace {
// The last texture window and blend switch sent to the backend. Reports of texture use need them,
// and the table has no getters for them.
uint32_t remembered_texture_window = 0;
int remembered_semi_enabled = 0;
// Nonzero while the next triangle is drawn with perspective; the triangle wrappers clear it after
// use.
int perspective_w_active = 0;

// Looked up on each use, so a renderer change takes effect with the next call.
const RendererBackend& be() { return *gpu_active_backend(); }

// These values reach vram_write_notify as plain integers, so renumbering them would break the
// backends that read them.
enum ReportKind { kRectWritten = 0, kUploadFinished = 1, kUploadStarted = 2, kCopyStart = 3, kCopyEnd = 4 };

// Passes one video memory event on. a to d are a rectangle's position and size; e and f are used
// only by kCopyStart, for the source position.
void report(int kind, int a, int b, int c, int d, int e = 0, int f = 0,
            const uint16_t* pixels = nullptr) {
  if (!hdtex_hooks.hdtex_wants_vram_notify()) return;
  // The backend's own notify replaces the direct hooks, so an event is not delivered twice. It has
  // no parameter for pixels, which are dropped on this path.
  if (be().vram_write_notify) {
    be().vram_write_notify(kind, a, b, c, d, e, f);
    return;
  }
  switch (kind) {
    case kRectWritten: hdtex_hooks.hdtex_note_vram_write(a, b, c, d); break;
    case kUploadFinished: hdtex_hooks.hdtex_note_vram_upload(a, b, c, d, pixels); break;
    case kUploadStarted: hdtex_hooks.hdtex_note_upload_begin(a, b, c, d); break;
    // The hook takes the source first. A 64x32 copy from (0,0) to (320,0) arrives here as 320, 0,
    // 64, 32, 0, 0 and leaves as 0, 0, 320, 0, 64, 32.
    case kCopyStart: hdtex_hooks.hdtex_note_vram_copy(e, f, a, b, c, d); break;
    default: hdtex_hooks.hdtex_finish_vram_copy(); break;
  }
}

// With OpenGL selected the wrappers report no texture use, even while dumping is on.
bool wants_texture_use() { return gpu_renderer_type() != kGpuRendererOpenGL && hdtex_hooks.hdtex_dumping_enabled(); }

// Brings a range into one 256-texel page. 260 to 270 lies within one page and becomes 4 to 14; 250
// to 260 crosses a page border, where the wrapped range would be two pieces, so the whole axis is
// taken.
void narrow_axis(int* lo, int* hi) {
  if ((*lo ^ *hi) > 255) {
    *lo = 0;
    *hi = 255;
  } else {
    *lo &= 255;
    *hi &= 255;
  }
}

// Turns a start and an exclusive end into an inclusive range, in either direction: 16 to 32 gives
// 16..31, and the mirrored 31 to 15 gives 16..31 too. Equal ends give that one texel.
void sprite_range(int a0, int a1, int* lo, int* hi) {
  if (a1 > a0) {
    *lo = a0;
    *hi = a1 - 1;
  } else if (a1 == a0) {
    *lo = *hi = a0;
  } else {
    *lo = a1 + 1;
    *hi = a0;
  }
}

void report_sprite_use(int u0, int v0, int u1, int v1, int clut_x, int clut_y, uint32_t texpage) {
  if (!wants_texture_use()) return;
  HdtexUvBox box;
  sprite_range(u0, u1, &box.u_min, &box.u_max);
  sprite_range(v0, v1, &box.v_min, &box.v_max);
  // Narrowing comes last, because a sprite's end may pass 255: u 240 with width 32 gives 240..271,
  // which crosses the page and becomes 0..255.
  narrow_axis(&box.u_min, &box.u_max);
  narrow_axis(&box.v_min, &box.v_max);
  hdtex_hooks.hdtex_note_texture_use(texpage, clut_x, clut_y, box, remembered_texture_window, remembered_semi_enabled);
}

// The range of one texture axis over a triangle. When the coordinate varies
// along one screen axis only, the edge texel that the fill rule never reaches
// is left out.
void triangle_axis(const int xs[3], const int ys[3], const int t[3], int* lo, int* hi) {
  *lo = std::min({t[0], t[1], t[2]});
  *hi = std::max({t[0], t[1], t[2]});
  // With perspective the coordinate is not linear across the screen, so the gradients below would
  // not hold; the full range stays.
  if (perspective_w_active) return;
  // Twice the signed area; its sign depends on the winding. The 64-bit products keep large
  // coordinates from overflowing.
  const int64_t area = int64_t(xs[1] - xs[0]) * (ys[2] - ys[0]) -
                       int64_t(xs[2] - xs[0]) * (ys[1] - ys[0]);
  // A triangle without area has no gradient to go by.
  if (area == 0) return;
  // Gradients of t along X and Y, scaled by the (signed) area.
  const int64_t gx = int64_t(t[1] - t[0]) * (ys[2] - ys[0]) - int64_t(t[2] - t[0]) * (ys[1] - ys[0]);
  // For corners (0,0), (16,0), (0,16) with t 0, 16, 0 the area is 256, gx is 256 and gy is 0: t
  // grows along X only, and the range 0..16 becomes 0..15.
  const int64_t gy = int64_t(xs[1] - xs[0]) * (t[2] - t[0]) - int64_t(xs[2] - xs[0]) * (t[1] - t[0]);
  int64_t along;
  if (gy == 0 && gx != 0) {
    along = gx;
  } else if (gx == 0 && gy != 0) {
    along = gy;
  } else {
    // A constant t, or one that changes along both axes, keeps its full range.
    return;
  }
  // The gradients carry the sign of the area, so comparing the signs gives the true direction for
  // both windings.
  const bool grows = (along > 0) == (area > 0);
  // A range of one texel must not be trimmed, or it would turn inside out.
  if (*lo < *hi) {
    if (grows) {
      // The largest value lies on the right or bottom edge, which is not filled.
      --*hi;
    } else {
      // Mirrored, the smallest value lies on that edge: t 16, 0, 16 on the same corners gives
      // 1..16.
      ++*lo;
    }
  }
}

void report_triangle_use(const int xs[3], const int ys[3], const int us[3], const int vs[3],
                         int clut_x, int clut_y, uint32_t texpage) {
  if (!wants_texture_use()) return;
  HdtexUvBox box;
  triangle_axis(xs, ys, us, &box.u_min, &box.u_max);
  triangle_axis(xs, ys, vs, &box.v_min, &box.v_max);
  // Must follow the trimming: 240..256 is first cut to 240..255 and stays within a page, while
  // untrimmed it would widen to the whole axis.
  narrow_axis(&box.u_min, &box.u_max);
  narrow_axis(&box.v_min, &box.v_max);
  hdtex_hooks.hdtex_note_texture_use(texpage, clut_x, clut_y, box, remembered_texture_window, remembered_semi_enabled);
}

// Reports the bounding box, which may include pixels the triangle does not cover.
void note_triangle(int x0, int y0, int x1, int y1, int x2, int y2) {
  gpu_backend_note_drawn_rect(std::min({x0, x1, x2}), std::min({y0, y1, y2}),
                              std::max({x0, x1, x2}), std::max({y0, y1, y2}));
}
}  // namespace

void gpu_backend_note_drawn_rect(int x0, int y0, int x1, int y1) {
  // Leaves before asking the backend for its draw area when nobody listens.
  if (!hdtex_hooks.hdtex_wants_vram_notify()) return;
  int left, top, right, bottom;
  be().get_draw_area(&left, &top, &right, &bottom);
  left = std::max(x0, left);
  right = std::min(x1, right);
  top = std::max(y0, top);
  bottom = std::min(y1, bottom);
  // Nothing is left when the shape lies outside the draw area.
  if (left > right || top > bottom) return;
  // Both corners are inclusive, hence the + 1: columns 10 to 19 are 10 wide.
  report(kRectWritten, left, top, right - left + 1, bottom - top + 1);
}

void gpu_backend_init(uint16_t* vram) {
  hdtex_hooks.hdtex_attach_vram(vram);
  be().init(vram);
  // Back to the start values, so that reports do not use state sent before this initialisation.
  remembered_texture_window = 0;
  remembered_semi_enabled = 0;
  perspective_w_active = 0;
}

void gpu_backend_set_scale(int scale) { be().set_scale(scale); }
int gpu_backend_get_scale() { return be().get_scale(); }
void gpu_backend_set_texture_filter(uint32_t mode) { be().texture_filter(mode); }
int gpu_backend_get_texture_filter() { return be().get_texture_filter(); }

void gpu_backend_set_semi_transparency(int enabled, int mode) {
  be().set_semi_transparency(enabled, mode);
  remembered_semi_enabled = enabled;
}

void gpu_backend_set_mask_bits(int set_mask, int check_mask) { be().set_mask_bits(set_mask, check_mask); }

void gpu_backend_set_texture_window(uint32_t value) {
  be().set_texture_window(value);
  remembered_texture_window = value;
}

void gpu_backend_set_sprite_color(int r, int g, int b, int raw) { be().set_sprite_color(r, g, b, raw); }

void gpu_backend_set_precise_vertices(int enable, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                      int32_t x2, int32_t y2) {
  if (be().set_precise_vertices) be().set_precise_vertices(enable, x0, y0, x1, y1, x2, y2);
}

int gpu_backend_set_perspective_w(int enable, float w0, float w1, float w2) {
  // Counts only when all three w are positive; otherwise the texture range is worked out as for a
  // flat mapping. The backend still gets the caller's values unchanged.
  perspective_w_active = enable && w0 > 0 && w1 > 0 && w2 > 0;
  return be().set_perspective_w ? be().set_perspective_w(enable, w0, w1, w2) : 0;
}

void gpu_backend_set_dither(int enabled) {
  if (be().set_dither) be().set_dither(enabled);
}

void gpu_backend_set_depth_z(int enable, float z0, float z1, float z2) {
  if (be().set_depth_z) be().set_depth_z(enable, z0, z1, z2);
}

void gpu_backend_fill(int x, int y, int w, int h, uint32_t c15) {
  be().fill(x, y, w, h, c15);
  report(kRectWritten, x, y, w, h);
}

void gpu_backend_copy(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
  if (!hdtex_hooks.hdtex_wants_vram_notify()) {
    be().copy(src_x, src_y, dst_x, dst_y, w, h);
    return;
  }
  // The start is reported while video memory still holds the old pixels, and the end only after
  // the backend has copied. Swapping these steps would show the listener the wrong contents.
  report(kCopyStart, dst_x, dst_y, w, h, src_x, src_y);
  be().copy(src_x, src_y, dst_x, dst_y, w, h);
  report(kCopyEnd, 0, 0, 0, 0);
}

void gpu_backend_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint32_t c15) {
  be().draw_flat_triangle(x0, y0, x1, y1, x2, y2, c15);
  note_triangle(x0, y0, x1, y1, x2, y2);
  // Perspective applies to one triangle. Untextured ones clear it too, or it would leak into the
  // next textured triangle's range.
  perspective_w_active = 0;
}

void gpu_backend_draw_shaded_triangle(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1,
                                      int x2, int y2, uint32_t c2) {
  be().draw_shaded_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
  note_triangle(x0, y0, x1, y1, x2, y2);
  perspective_w_active = 0;
}

void gpu_backend_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1,
                                        int v1, int x2, int y2, int u2, int v2, int clut_x,
                                        int clut_y, uint32_t texpage) {
  const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
  // Must run before the flag is cleared at the end, since triangle_axis reads it.
  report_triangle_use(xs, ys, us, vs, clut_x, clut_y, texpage);
  be().draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y,
                              texpage);
  note_triangle(x0, y0, x1, y1, x2, y2);
  perspective_w_active = 0;
}

void gpu_backend_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1,
                                               int y1, int u1, int v1, uint32_t c1, int x2, int y2,
                                               int u2, int v2, uint32_t c2, int clut_x, int clut_y,
                                               uint32_t texpage, int raw) {
  const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
  // Needs the perspective flag of this triangle, as in the wrapper above.
  report_triangle_use(xs, ys, us, vs, clut_x, clut_y, texpage);
  be().draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2,
                                     clut_x, clut_y, texpage, raw);
  note_triangle(x0, y0, x1, y1, x2, y2);
  perspective_w_active = 0;
}

void gpu_backend_draw_line(int x0, int y0, int x1, int y1, uint32_t c15) {
  be().draw_line(x0, y0, x1, y1, c15);
  // The ends may come in any order, so they are sorted into corners. The perspective flag is left
  // alone here.
  gpu_backend_note_drawn_rect(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

void gpu_backend_draw_shaded_line(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1) {
  be().draw_shaded_line(x0, y0, c0, x1, y1, c1);
  gpu_backend_note_drawn_rect(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

void gpu_backend_draw_rect(int x, int y, int w, int h, uint32_t c15) {
  be().draw_rect(x, y, w, h, c15);
  // The last pixel is x + w - 1; an empty rectangle would give crossed corners and is not
  // reported.
  if (w > 0 && h > 0) gpu_backend_note_drawn_rect(x, y, x + w - 1, y + h - 1);
}

void gpu_backend_draw_sprite(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                             uint32_t texpage) {
  // One texel per pixel, so the exclusive end is u + w: u 0 with width 16 reports 0..15.
  report_sprite_use(u, v, u + w, v + h, clut_x, clut_y, texpage);
  be().draw_sprite(x, y, w, h, u, v, clut_x, clut_y, texpage);
  if (w > 0 && h > 0) gpu_backend_note_drawn_rect(x, y, x + w - 1, y + h - 1);
}

void gpu_backend_draw_sprite_uv(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                int clut_x, int clut_y, uint32_t texpage) {
  // Here the texture range is independent of w and h, so the sprite may be scaled or mirrored.
  report_sprite_use(u0, v0, u1, v1, clut_x, clut_y, texpage);
  be().draw_sprite_uv(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
  if (w > 0 && h > 0) gpu_backend_note_drawn_rect(x, y, x + w - 1, y + h - 1);
}

int gpu_backend_render_display(uint32_t* out, int pitch, int vram_x, int vram_y, int width,
                               int height) {
  return be().render_display(out, pitch, vram_x, vram_y, width, height);
}

int gpu_backend_render_display_hires(uint32_t* out, int pitch, int vram_x, int vram_y, int width,
                                     int height) {
  return be().render_display_hires(out, pitch, vram_x, vram_y, width, height);
}

void gpu_backend_poke(int x, int y, uint16_t value) {
  be().poke(x, y, value);
  report(kRectWritten, x, y, 1, 1);
}

uint16_t gpu_backend_vram_read(int x, int y) { return be().vram_read(x, y); }

void gpu_backend_upload_begin(int x, int y, int w, int h) {
  // The flag goes up before the start is reported, and gpu_backend_upload lowers it after the
  // finish is reported, so both reports fall inside the bracket.
  if (be().hd_upload) be().hd_upload(1);
  report(kUploadStarted, x, y, w, h);
}

void gpu_backend_upload(int x, int y, int w, int h, const uint16_t* pixels) {
  be().upload(x, y, w, h, pixels);
  // Reported after the backend has stored the data; the direct hook also receives the pixels
  // themselves.
  report(kUploadFinished, x, y, w, h, 0, 0, pixels);
  if (be().hd_upload) be().hd_upload(0);
}

void gpu_backend_upload_restore(int x, int y, int w, int h, const uint16_t* pixels) {
  be().upload(x, y, w, h, pixels);
  report(kUploadFinished, x, y, w, h, 0, 0, pixels);
}

void gpu_backend_vram_transfer_out(int x, int y, int w, int h, uint16_t* out) {
  be().vram_transfer_out(x, y, w, h, out);
}

void gpu_backend_set_draw_area(int left, int top, int right, int bottom) {
  be().set_draw_area(left, top, right, bottom);
}

void gpu_backend_get_draw_area(int* left, int* top, int* right, int* bottom) {
  be().get_draw_area(left, top, right, bottom);
}

void gpu_backend_set_draw_offset(int x, int y) { be().set_draw_offset(x, y); }

void gpu_backend_wide_configure(int width, int extension) {
  if (be().wide_configure) be().wide_configure(width, extension);
}

int gpu_backend_set_wide_clip(int enable, int x_offset, int left, int right) {
  // 0 also stands for a backend without wide clipping.
  return be().set_wide_clip ? be().set_wide_clip(enable, x_offset, left, right) : 0;
}

void gpu_backend_wide_begin(int buffer_x) {
  if (be().wide_begin) be().wide_begin(buffer_x);
}

void gpu_backend_wide_end() {
  if (be().wide_end) be().wide_end();
}

void gpu_backend_wide_clear(int buffer_x, int y, int rows, uint32_t colour) {
  if (be().wide_clear) be().wide_clear(buffer_x, y, rows, colour);
}

void gpu_backend_wide_fill_margins(int buffer_x, int y, int rows, uint32_t colour, int sides) {
  if (be().wide_fill_margins) be().wide_fill_margins(buffer_x, y, rows, colour, sides);
}

int gpu_backend_render_wide_display(uint32_t* out, int pitch, int buffer_x, int y, int rows) {
  return be().render_wide_display ? be().render_wide_display(out, pitch, buffer_x, y, rows) : 0;
}

int gpu_backend_wide_dump_full(uint32_t* out, int capacity, int* out_width, int* out_height,
                               int buffer_x) {
  return be().wide_dump_full ? be().wide_dump_full(out, capacity, out_width, out_height, buffer_x)
                             : 0;
}

// Tests the entry only; it does not say whether a wide picture is configured now.
int gpu_backend_has_wide_display() { return be().render_wide_display != nullptr; }

void gpu_backend_hd_upload(int flag) {
  // Any nonzero flag reaches the backend as 1, the same value an upload's start sends.
  if (be().hd_upload) be().hd_upload(flag != 0);
}
