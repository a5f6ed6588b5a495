// The threaded "opengl" backend table: each operation either records its
// call for the render worker or, when it needs an answer or the context,
// takes the context at the barrier and runs the direct operation.
#include <algorithm>
#include <bit>
#include <cstring>

#include "gpu/backdrop_stretch.h"
#include "gpu/backend.h"
#include "gpu/widescreen/ws_tags.h"
#include "render_gl/gl_backend_ops.h"
#include "render_gl/gl_controls_state.h"
#include "render_gl/gl_state.h"
#include "render_gl/hooks/hdtex.h"
#include "render_gl/render_gl.h"
#include "render_gl/threaded.h"
#include "render_gl/threaded_state.h"

namespace {

RtEmulationCopies& copies() { return rt_control.copies; }

// The worker owns the context: answers come from the emulation thread's copies.
bool worker_owns_context() {
  // Asks nearly what the recording gate asks, but without its side effects: no op 33 is written
  // and a 24-bit display does not take the barrier. That suits getters, which write no record.
  return rt_control.active.load(std::memory_order_relaxed) && !gl_rt_held() && !gl_on_render_thread();
}

// Ring slots are 32-bit integers, so a float travels as its exact bits and the worker reads it
// back unrounded.
int32_t bits(float value) { return std::bit_cast<int32_t>(value); }
// Keeps the low 16 bits, so 0x1F234 travels as 0xF234. The worker masks the slot again when it
// reads it.
int32_t u16(uint32_t value) { return int32_t(value & 0xFFFF); }

// Returns the slot or -1 when the key is absent. Searching for -1 itself finds the first free
// slot.
int key_slot(int key) {
  const int32_t* keys = copies().wide_keys;
  const int32_t* at = std::find(keys, keys + kWideSurfaceSlots, key);
  return at == keys + kWideSurfaceSlots ? -1 : int(at - keys);
}

// Whether a wide surface fits the texture limit at the largest scale it may
// be drawn at.
bool wide_surface_fits() {
  // With a limit of 8192 and a scale of 8, a width of 1024 just fits and 1025 does not; the height
  // of 512 needs 4096. The products are 64-bit so that a large width cannot overflow.
  const int32_t scale = std::max(copies().scale, gl_device.dynres_ceiling);
  const int64_t limit = gl_device.max_dimension;
  return int64_t(copies().wide_width) * scale <= limit && int64_t(512) * scale <= limit;
}

// The first free key copy takes the key; false when none is free or the
// surface would not fit.
bool take_key(int key) {
  // A key already present succeeds without a new fit check. Keys leave the list when the wide
  // width changes or the copies are refreshed from the renderer.
  if (key_slot(key) >= 0) return true;
  if (!wide_surface_fits()) return false;
  const int free_slot = key_slot(-1);
  if (free_slot < 0) return false;
  copies().wide_keys[free_slot] = key;
  return true;
}

void gl_rt_init(uint16_t* vram) {
  const bool threaded = rt_control.active.load(std::memory_order_relaxed);
  if (threaded) {
    // The barrier comes before the pointer changes because it copies back into, and points the
    // view at, the old memory. The next hand-back then takes its snapshot from the new one.
    gl_sync_render_thread("init");
    rt_control.guest_vram = vram;
  }
  copies().hd_upload = false;
  gl_init(vram);
}

// The scale copy needs no update here: while this thread holds the context the getter asks the
// renderer, and the hand-back refreshes the copies.
void gl_rt_set_scale(int scale) {
  gl_sync_render_thread("set_scale");
  gl_set_scale(scale);
}

// Answered from the copy so that a mere question does not stall on the worker.
int gl_rt_get_scale() { return worker_owns_context() ? copies().scale : gl_get_scale(); }

void gl_rt_texture_filter(uint32_t mode) {
  gl_sync_render_thread("texture_filter");
  gl_texture_filter(mode);
  // Read back from the renderer instead of storing the argument, so the copy holds the mode
  // actually in force.
  copies().texture_filter = gl_get_texture_filter();
}

int gl_rt_get_texture_filter() { return worker_owns_context() ? copies().texture_filter : gl_get_texture_filter(); }

// The pattern of the recorded operations: ask the gate, run directly on 0, otherwise write the op
// number and the arguments in the slot order the worker's switch reads. State setters pass 0 for
// the flags.
void gl_rt_set_semi_transparency(int enabled, int mode) {
  if (!gl_rt_should_record()) return gl_set_semi_transparency(enabled, mode);
  rt_record_values(1, 0, enabled, mode);
}

void gl_rt_set_mask_bits(int set_mask, int check_mask) {
  if (!gl_rt_should_record()) return gl_set_mask_bits(set_mask, check_mask);
  rt_record_values(2, 0, set_mask, check_mask);
}

void gl_rt_set_texture_window(uint32_t value) {
  if (!gl_rt_should_record()) return gl_set_texture_window(value);
  rt_record_values(3, 0, int32_t(value));
}

void gl_rt_set_sprite_color(int r, int g, int b, int raw) {
  if (!gl_rt_should_record()) return gl_set_sprite_color(r, g, b, raw);
  rt_record_values(4, 0, r, g, b, raw);
}

void gl_rt_set_precise_vertices(int enable, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                int32_t y2) {
  if (!gl_rt_should_record()) return gl_set_precise_vertices(enable, x0, y0, x1, y1, x2, y2);
  rt_record_values(5, 0, enable, x0, y0, x1, y1, x2, y2);
}

// The caller needs an answer before the worker gets to the record, so it is worked out from the
// arguments. Depths of 1, 2 and 0 answer 0, and so does a NaN.
int gl_rt_set_perspective_w(int enable, float w0, float w1, float w2) {
  if (!gl_rt_should_record()) return gl_set_perspective_w(enable, w0, w1, w2);
  rt_record_values(6, 0, enable, bits(w0), bits(w1), bits(w2));
  // What the direct operation answers outside the rasteriser's authoritative
  // mode, which threaded rendering never runs in: whether perspective applies.
  return enable && w0 > 0 && w1 > 0 && w2 > 0 ? 1 : 0;
}

void gl_rt_set_dither(int enabled) {
  if (!gl_rt_should_record()) return gl_set_dither(enabled);
  rt_record_values(41, 0, enabled != 0 ? 1 : 0);
}

void gl_rt_set_depth_z(int enable, float z0, float z1, float z2) {
  if (!gl_rt_should_record()) return gl_set_depth_z(enable, z0, z1, z2);
  rt_record_values(39, 0, enable, bits(z0), bits(z1), bits(z2));
}

void gl_rt_fill(int x, int y, int w, int h, uint32_t c15) {
  if (!gl_rt_should_record()) return gl_fill(x, y, w, h, c15);
  rt_record_values(7, 0, x, y, w, h, u16(c15));
}

void gl_rt_copy(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
  if (!gl_rt_should_record()) return gl_copy(src_x, src_y, dst_x, dst_y, w, h);
  rt_record_values(8, 0, src_x, src_y, dst_x, dst_y, w, h);
}

// Drawing operations also carry flags in the record header, taken now, because by the time the
// worker draws the emulation thread may have moved on to another primitive.
void gl_rt_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint32_t c15) {
  if (!gl_rt_should_record()) return gl_draw_flat_triangle(x0, y0, x1, y1, x2, y2, c15);
  rt_record_values(9, rt_draw_flags(), x0, y0, x1, y1, x2, y2, u16(c15));
}

void gl_rt_draw_shaded_triangle(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2,
                                uint32_t c2) {
  if (!gl_rt_should_record()) return gl_draw_shaded_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
  rt_record_values(10, rt_draw_flags(), x0, y0, u16(c0), x1, y1, u16(c1), x2, y2, u16(c2));
}

void gl_rt_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                  int u2, int v2, int clut_x, int clut_y, uint32_t texpage) {
  if (!gl_rt_should_record())
    return gl_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
  rt_record_values(11, rt_draw_flags(),
            x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, u16(uint32_t(clut_x)), u16(uint32_t(clut_y)),
             u16(texpage));
}

// The three vertex colours travel as whole 32-bit words here, unlike the shaded triangle's 16-bit
// ones. The palette position and texture page are still cut to 16 bits.
void gl_rt_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1,
                                         int v1, uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2,
                                         int clut_x, int clut_y, uint32_t texpage, int raw) {
  if (!gl_rt_should_record())
    return gl_draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x,
                                            clut_y, texpage, raw);
  rt_record_values(12, rt_draw_flags(),
            x0, y0, u0, v0, int32_t(c0), x1, y1, u1, v1, int32_t(c1), x2, y2, u2, v2, int32_t(c2),
             u16(uint32_t(clut_x)), u16(uint32_t(clut_y)), u16(texpage), raw);
}

void gl_rt_draw_rect(int x, int y, int w, int h, uint32_t c15) {
  if (!gl_rt_should_record()) return gl_draw_rect(x, y, w, h, c15);
  rt_record_values(13, rt_draw_flags(), x, y, w, h, u16(c15));
}

void gl_rt_draw_sprite(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, uint32_t texpage) {
  if (!gl_rt_should_record()) return gl_draw_sprite(x, y, w, h, u, v, clut_x, clut_y, texpage);
  rt_record_values(14, rt_draw_flags(), x, y, w, h, u, v, u16(uint32_t(clut_x)), u16(uint32_t(clut_y)), u16(texpage));
}

void gl_rt_draw_sprite_uv(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                          uint32_t texpage) {
  if (!gl_rt_should_record()) return gl_draw_sprite_uv(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
  rt_record_values(15, rt_draw_flags(),
            x, y, w, h, u0, v0, u1, v1, u16(uint32_t(clut_x)), u16(uint32_t(clut_y)), u16(texpage));
}

void gl_rt_draw_line(int x0, int y0, int x1, int y1, uint32_t c15) {
  if (!gl_rt_should_record()) return gl_draw_line(x0, y0, x1, y1, c15);
  rt_record_values(16, rt_draw_flags(), x0, y0, x1, y1, u16(c15));
}

void gl_rt_draw_shaded_line(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1) {
  if (!gl_rt_should_record()) return gl_draw_shaded_line(x0, y0, c0, x1, y1, c1);
  rt_record_values(17, rt_draw_flags(), x0, y0, u16(c0), x1, y1, u16(c1));
}

// The caller reads the pixels as soon as this returns, so it cannot be recorded. The context then
// stays here at least until the next frame boundary.
int gl_rt_render_display(uint32_t* out, int pitch, int x, int y, int w, int h) {
  gl_sync_render_thread("render_display");
  return gl_render_display(out, pitch, x, y, w, h);
}

int gl_rt_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h) {
  gl_sync_render_thread("render_display_hires");
  return gl_render_display_hires(out, pitch, x, y, w, h);
}

// Coordinates wrap at the edges of video memory: x 1025 and y 513 write the pixel at index 1025,
// column 1 of row 1.
void gl_rt_poke(int x, int y, uint16_t pixel) {
  if (!gl_rt_should_record()) return gl_poke(x, y, pixel);
  // The emulation thread's video memory gets the pixel now, as the GP0
  // port's upload stream writes it for uploads: a read-back through the
  // barrier, or the snapshot refreshed at the next hand-back, must see it.
  rt_control.guest_vram[(y & 511) * 1024 + (x & 1023)] = pixel;
  rt_record_values(18, 0, x, y, int32_t(pixel));
}

uint16_t gl_rt_vram_read(int x, int y) {
  gl_sync_render_thread("vram_read");
  return gl_vram_read(x, y);
}

void gl_rt_upload(int x, int y, int w, int h, const uint16_t* pixels) {
  if (!gl_rt_should_record()) return gl_upload(x, y, w, h, pixels);
  // An empty rectangle or a null pointer counts as no pixels and still writes the 16-byte head. A
  // 64 by 32 upload has 2048 pixels and takes 16 + 4096 = 4112 bytes.
  const uint64_t count = w > 0 && h > 0 && pixels != nullptr ? uint64_t(w) * uint64_t(h) : 0;
  const uint64_t bytes = 16 + 2 * count;
  // The size is checked in 64 bits first, since the cast would otherwise cut a huge upload down to
  // a small reservation that the copy then overruns.
  void* at = bytes <= UINT32_MAX ? gl_ring_reserve(19, 0, uint32_t(bytes)) : nullptr;
  if (at == nullptr) {
    // Larger than half the ring: drained, parked and run here.
    gl_sync_render_thread("oversize_upload");
    return gl_upload(x, y, w, h, pixels);
  }
  // The head fills slots 0 to 3, and the worker finds the pixels right behind it at byte 16.
  const int32_t head[4] = {x, y, w, h};
  std::memcpy(at, head, sizeof head);
  if (count > 0) std::memcpy(static_cast<uint8_t*>(at) + 16, pixels, 2 * count);
  // Committed once the head and pixels are in place. The ring has its own copy by then, so the
  // caller may reuse its buffer.
  gl_ring_commit();
}

void gl_rt_vram_transfer_out(int x, int y, int w, int h, uint16_t* out) {
  gl_sync_render_thread("vram_transfer_out");
  gl_vram_transfer_out(x, y, w, h, out);
}

// The copy changes when the call is recorded, not when the worker replays it, so the getter
// returns the area last set even with records still waiting.
void gl_rt_set_draw_area(int left, int top, int right, int bottom) {
  if (!gl_rt_should_record()) return gl_set_draw_area(left, top, right, bottom);
  RtEmulationCopies& c = copies();
  c.draw_left = left;
  c.draw_top = top;
  c.draw_right = right;
  c.draw_bottom = bottom;
  rt_record_values(20, 0, left, top, right, bottom);
}

void gl_rt_get_draw_area(int* left, int* top, int* right, int* bottom) {
  // While the context is here, or when the worker itself asks, the direct renderer's area is the
  // current one.
  if (!worker_owns_context()) return gl_get_draw_area(left, top, right, bottom);
  const RtEmulationCopies& c = copies();
  *left = c.draw_left;
  *top = c.draw_top;
  *right = c.draw_right;
  *bottom = c.draw_bottom;
}

void gl_rt_set_draw_offset(int x, int y) {
  if (!gl_rt_should_record()) return gl_set_draw_offset(x, y);
  rt_record_values(21, 0, x, y);
}

// The copies follow what the worker will do later. A new width drops all surface keys and the wide
// target; the same width with another extension keeps them. A width of 0 or less clears
// everything.
void gl_rt_wide_configure(int width, int extension) {
  if (!gl_rt_should_record()) return gl_wide_configure(width, extension);
  if (gl_active()) {
    RtEmulationCopies& c = copies();
    if (width <= 0 || width != c.wide_width) {
      std::fill(c.wide_keys, c.wide_keys + kWideSurfaceSlots, -1);
      c.wide_target = false;
    }
    c.wide_width = std::max(width, 0);
    c.wide_extension = width <= 0 ? 0 : extension;
  }
  rt_record_values(22, 0, width, extension);
}

// Answers from whether the renderer is active, without waiting for the worker to apply the clip.
int gl_rt_set_wide_clip(int enable, int x_offset, int left, int right) {
  if (!gl_rt_should_record()) return gl_set_wide_clip(enable, x_offset, left, right);
  rt_record_values(23, 0, enable, x_offset, left, right);
  return gl_active() ? 1 : 0;
}

void gl_rt_wide_begin(int key) {
  if (!gl_rt_should_record()) return gl_wide_begin(key);
  RtEmulationCopies& c = copies();
  if (gl_active() && c.wide_width > 0) {
    // Predicts whether the worker will have a surface to draw into. With no free slot, or a
    // surface too large for the texture limit, the target stays off.
    c.wide_target = take_key(key);
  } else {
    c.wide_target = false;
  }
  rt_record_values(24, 0, key);
}

void gl_rt_wide_end() {
  if (!gl_rt_should_record()) return gl_wide_end();
  copies().wide_target = false;
  // Op 25 reads no arguments, so the 0 is just filler.
  rt_record_values(25, 0, 0);
}

void gl_rt_wide_clear(int key, int y, int h, uint32_t colour) {
  if (!gl_rt_should_record()) return gl_wide_clear(key, y, h, colour);
  // A clear can bring a surface into being without making it the target, so the key is noted and
  // the wide target left as it was.
  if (gl_active() && gl_controls.ws_ablate != 1 && copies().wide_width > 0) take_key(key);
  rt_record_values(26, 0, key, y, h, u16(colour));
}

void gl_rt_wide_fill_margins(int key, int y, int h, uint32_t colour, int flags) {
  if (!gl_rt_should_record()) return gl_wide_fill_margins(key, y, h, colour, flags);
  // Margins exist only with an extension above 0, so without one no key is taken. The record is
  // written either way.
  if (gl_active() && gl_controls.ws_ablate != 1 && copies().wide_width > 0 && copies().wide_extension > 0)
    take_key(key);
  rt_record_values(27, 0, key, y, h, u16(colour), flags);
}

int gl_rt_render_wide_display(uint32_t* out, int stride, int key, int y, int h) {
  gl_sync_render_thread("render_wide_display");
  return gl_render_wide_display(out, stride, key, y, h);
}

int gl_rt_wide_dump_full(uint32_t* out, int capacity, int* out_width, int* out_height, int key) {
  gl_sync_render_thread("wide_dump_full");
  return gl_wide_dump_full(out, capacity, out_width, out_height, key);
}

void gl_rt_vram_write_notify(int kind, int a, int b, int c, int d, int e, int f) {
  if (!gl_rt_should_record()) return gl_vram_write_notify(kind, a, b, c, d, e, f);
  // Stays in order with the drawing records. For kind 1 the worker reads the rectangle from its
  // own view, so the upload it reports has to come earlier in the ring.
  rt_record_values(40, 0, kind, a, b, c, d, e, f);
}

// An upload bracket of HD-texture mode runs with the context on this thread:
// the texture-pack code sees the upload in the game's video memory.
void gl_rt_hd_upload(int on) {
  // In HD-texture mode the set flag makes the mode ineligible, so a frame boundary inside the
  // bracket does not hand the context back. The closing call only clears the flag; the hand-back
  // waits for the next eligible boundary.
  copies().hd_upload = on != 0;
  if (on && gl_hdtex_hooks.hdtex_mode_on()) gl_sync_render_thread("hd_upload");
}

// The entries are matched by position, so their order must follow the fields of the backend
// struct. Two neighbours of the same signature could be swapped without an error from the
// compiler.
const RendererBackend kThreadedOps = {
    "opengl",
    gl_rt_init,
    gl_rt_set_scale,
    gl_rt_get_scale,
    gl_rt_texture_filter,
    gl_rt_get_texture_filter,
    gl_rt_set_semi_transparency,
    gl_rt_set_mask_bits,
    gl_rt_set_texture_window,
    gl_rt_set_sprite_color,
    gl_rt_set_precise_vertices,
    gl_rt_set_perspective_w,
    gl_rt_set_dither,
    gl_rt_fill,
    gl_rt_copy,
    gl_rt_draw_flat_triangle,
    gl_rt_draw_shaded_triangle,
    gl_rt_draw_textured_triangle,
    gl_rt_draw_shaded_textured_triangle,
    gl_rt_draw_rect,
    gl_rt_draw_sprite,
    gl_rt_draw_sprite_uv,
    gl_rt_draw_line,
    gl_rt_draw_shaded_line,
    gl_rt_render_display,
    gl_rt_render_display_hires,
    gl_rt_poke,
    gl_rt_vram_read,
    gl_rt_upload,
    gl_rt_vram_transfer_out,
    gl_rt_set_draw_area,
    gl_rt_get_draw_area,
    gl_rt_set_draw_offset,
    gl_rt_wide_configure,
    gl_rt_set_wide_clip,
    gl_rt_wide_begin,
    gl_rt_wide_end,
    gl_rt_wide_clear,
    gl_rt_wide_fill_margins,
    gl_rt_render_wide_display,
    gl_rt_wide_dump_full,
    gl_rt_set_depth_z,
    gl_rt_vram_write_notify,
    gl_rt_hd_upload,
    nullptr,  // vram_row: a read may need the frame downloaded first
};

}  // namespace

// The table is constant and lives as long as the program, so the pointer stays valid after
// threaded rendering stops.
const RendererBackend* gl_rt_ops() { return &kThreadedOps; }

int32_t gl_fbo_peek_request(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* out) {
  if (!gl_rt_should_record()) return fbo_peek(x, y, w, h, out);
  // The rectangle has to lie inside video memory, with no wrapping: x 1000 with width 24 ends at
  // 1024 and passes, width 25 is refused. A refusal records nothing and leaves the buffer
  // untouched.
  if (!gl_active() || out == nullptr || w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > 1024 || y + h > 512) return 0;
  // Slots 4 and 5 together hold the destination address as 64 bits, which the worker reads from
  // byte 16. The buffer must stay alive until the drain below returns.
  int32_t words[6] = {x, y, w, h, 0, 0};
  const uint64_t destination = uint64_t(reinterpret_cast<uintptr_t>(out));
  std::memcpy(words + 4, &destination, 8);
  // A record the ring refuses answers 0 at once, with nothing to wait for.
  if (!rt_record(34, 0, words)) return 0;
  // The caller reads its buffer on return: wait until the worker filled it.
  gl_ring_drain();
  return 1;
}
