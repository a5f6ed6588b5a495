// The render worker's side of threaded rendering: each ring record turned
// back into the direct operation it was written for, and the context moving
// between threads.
#include <SDL3/SDL.h>

#include <cstring>
#include <vector>

#include "gpu/hooks/hdtex.h"
#include "render_gl/frame_capture.h"
#include "render_gl/frame_timing.h"
#include "render_gl/gl_backend_ops.h"
#include "render_gl/gl_state.h"
#include "render_gl/hooks/framegen.h"
#include "render_gl/present_planning.h"
#include "render_gl/present_thread_gl.h"
#include "render_gl/render_gl.h"
#include "render_gl/sdl_thread_data.h"
#include "render_gl/threaded.h"
#include "render_gl/threaded_state.h"

namespace {

// Fixed offsets of the payload's 32-bit slots.
struct Fields {
  const uint8_t* p;
  int32_t i(int slot) const {
    int32_t v;
    std::memcpy(&v, p + slot * 4, 4);
    return v;
  }
  uint32_t lo16(int slot) const { return uint32_t(i(slot)) & 0xFFFF; }
  uint32_t u(int slot) const { return uint32_t(i(slot)); }
  float f(int slot) const {
    float v;
    std::memcpy(&v, p + slot * 4, 4);
    return v;
  }
};

void present_step(uint16_t op, const void* payload, uint32_t size) {
  RtWorkerValues& w = rt_worker;
  // Dropped only when two frames behind, and never twice in a row.
  const bool skip = !w.last_present_skipped && gl_ring_frames_in_flight() >= 2;
  // Frame generation may hold the real frame back for in-between frames.
  if (gl_rt_frame_generation_on() && gl_rt_plan_present(op, payload, size, skip ? 1 : 0, gl_rt_present_dispatch))
    return;
  if (skip) {
    w.presents_stale.fetch_add(1, std::memory_order_relaxed);
    w.last_present_skipped = true;
    return;
  }
  w.last_present_skipped = false;
  gl_rt_present_dispatch(op, payload);
}

// A dynamic-resolution step switches the scale with the display as it was
// when the step was asked for, not as the emulation thread has it now.
void dyn_step(const Fields& a) {
  RtWorkerValues& w = rt_worker;
  w.dyn_step_disabled = a.i(1);
  w.dyn_step_x = a.i(2);
  w.dyn_step_y = a.i(3);
  w.dyn_step_w = a.i(4);
  w.dyn_step_h = a.i(5);
  w.dyn_step_running = true;
  framegen_hooks.dynres_apply_scale(a.i(0));
  w.dyn_step_running = false;
}

void execute(int16_t op, const Fields& a, uint32_t size) {
  switch (op) {
    case 1: gl_set_semi_transparency(a.i(0), a.i(1)); break;
    case 2: gl_set_mask_bits(a.i(0), a.i(1)); break;
    case 3: gl_set_texture_window(a.u(0)); break;
    case 4: gl_set_sprite_color(a.i(0), a.i(1), a.i(2), a.i(3)); break;
    case 5: gl_set_precise_vertices(a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.i(6)); break;
    case 6: gl_set_perspective_w(a.i(0), a.f(1), a.f(2), a.f(3)); break;
    case 7: gl_fill(a.i(0), a.i(1), a.i(2), a.i(3), a.lo16(4)); break;
    case 8: gl_copy(a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5)); break;
    case 9: gl_draw_flat_triangle(a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.lo16(6)); break;
    case 10:
      gl_draw_shaded_triangle(a.i(0), a.i(1), a.lo16(2), a.i(3), a.i(4), a.lo16(5), a.i(6), a.i(7), a.lo16(8));
      break;
    case 11:
      gl_draw_textured_triangle(a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.i(6), a.i(7), a.i(8), a.i(9),
                                a.i(10), a.i(11), int(a.lo16(12)), int(a.lo16(13)), a.lo16(14));
      break;
    case 12:
      gl_draw_shaded_textured_triangle(a.i(0), a.i(1), a.i(2), a.i(3), a.u(4), a.i(5), a.i(6), a.i(7), a.i(8),
                                       a.u(9), a.i(10), a.i(11), a.i(12), a.i(13), a.u(14), int(a.lo16(15)),
                                       int(a.lo16(16)), a.lo16(17), a.i(18));
      break;
    case 13: gl_draw_rect(a.i(0), a.i(1), a.i(2), a.i(3), a.lo16(4)); break;
    case 14:
      gl_draw_sprite(a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), int(a.lo16(6)), int(a.lo16(7)), a.lo16(8));
      break;
    case 15:
      gl_draw_sprite_uv(a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.i(6), a.i(7), int(a.lo16(8)),
                        int(a.lo16(9)), a.lo16(10));
      break;
    case 16: gl_draw_line(a.i(0), a.i(1), a.i(2), a.i(3), a.lo16(4)); break;
    case 17: gl_draw_shaded_line(a.i(0), a.i(1), a.lo16(2), a.i(3), a.i(4), a.lo16(5)); break;
    case 18: gl_poke(a.i(0), a.i(1), uint16_t(a.lo16(2))); break;
    case 19:
      // The pixels are read straight from the ring.
      gl_upload(a.i(0), a.i(1), a.i(2), a.i(3), reinterpret_cast<const uint16_t*>(a.p + 16));
      break;
    case 20: gl_set_draw_area(a.i(0), a.i(1), a.i(2), a.i(3)); break;
    case 21: gl_set_draw_offset(a.i(0), a.i(1)); break;
    case 22: gl_wide_configure(a.i(0), a.i(1)); break;
    case 23: gl_set_wide_clip(a.i(0), a.i(1), a.i(2), a.i(3)); break;
    case 24: gl_wide_begin(a.i(0)); break;
    case 25: gl_wide_end(); break;
    case 26: gl_wide_clear(a.i(0), a.i(1), a.i(2), a.lo16(3)); break;
    case 27: gl_wide_fill_margins(a.i(0), a.i(1), a.i(2), a.lo16(3), a.i(4)); break;
    case 28: {
      // The direct operation may clip the vertices in place.
      ProjectedVertex vertices[3];
      std::memcpy(vertices, a.p, sizeof vertices);
      projected_oversize(vertices, uint16_t(a.lo16(48)), uint16_t(a.lo16(49)), uint16_t(a.lo16(50)), a.i(51),
                         a.i(52), a.i(53));
      break;
    }
    case 29: gl_count_wide_triangle_recovery(a.i(0)); break;
    case 30: framegen_hooks.framegen_set_blend_hold(a.i(0)); break;
    case kOpPresentDisplay:
    case kOpPresentWideDisplay: present_step(uint16_t(op), a.p, size); break;
    case 33:
      rt_worker.flat_backdrop = a.i(0);
      rt_worker.local_view_width = a.i(1);
      rt_worker.ui_tags_active = a.i(2);
      rt_worker.frame_2d = a.i(3);
      rt_worker.textured_edge_scale = a.i(4);
      break;
    case 34: {
      uint64_t destination;
      std::memcpy(&destination, a.p + 16, 8);
      fbo_peek(a.i(0), a.i(1), a.i(2), a.i(3), reinterpret_cast<uint16_t*>(uintptr_t(destination)));
      break;
    }
    case 36: dyn_step(a); break;
    case 39: gl_set_depth_z(a.i(0), a.f(1), a.f(2), a.f(3)); break;
    case 40: gl_vram_write_notify(a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.i(6)); break;
    case 41: gl_set_dither(a.i(0)); break;
    // 35 has no writer; 38 (camera records) is kept by the capture.
    default: break;
  }
}

}  // namespace

void gl_rt_execute(void*, const RenderCommandHeader* header, const void* payload) {
  RtWorkerValues& w = rt_worker;
  w.prim_classified = header->flags & 1;
  w.prim_sprite_tagged = (header->flags >> 1) & 1;
  w.prim_backdrop_class = (header->flags >> 2) & 3;
  if (header->op == kOpFrameMark) {
    gl_rt_timing_frame_mark();
    return;
  }
  gl_rt_timing_note_record();
  if (gl_rt_frame_generation_on()) gl_rt_capture_record(header->op, payload, header->payload_size);
  execute(header->op, Fields{static_cast<const uint8_t*>(payload)}, header->payload_size);
  w.prim_classified = 0;
}

void gl_rt_bind_context(void*, int bind) {
  if (bind) {
    if (gl_on_render_thread()) gl_release_sdl_data_at_thread_exit();
    SDL_GL_MakeCurrent(gl_main_context_window(), gl_device.context);
    return;
  }
  const bool worker = gl_on_render_thread() != 0;
  if (worker && gl_rt_frame_generation_on()) {
    // A frame held back would otherwise wait for a context that is gone.
    gl_rt_plan_present_held_frame();
    gl_rt_plan_request_reset();
  }
  gl.Flush();
  SDL_GL_MakeCurrent(gl_main_context_window(), nullptr);
  // The frame the worker was measuring loses its time to whoever takes over.
  if (worker) gl_rt_timing_void();
}

// The texture-pack session hears of video-memory changes in ring order, with
// the uploaded pixels as the worker's view holds them.
void gl_vram_write_notify(int kind, int a, int b, int c, int d, int e, int f) {
  switch (kind) {
    case 0: hdtex_hooks.hdtex_note_vram_write(a, b, c, d); break;
    case 1: {
      if (c <= 0 || d <= 0) break;
      thread_local std::vector<uint16_t> pixels;
      pixels.resize(size_t(c) * size_t(d));
      const uint16_t* view = gl_vram_view();
      for (int y = 0; y < d; ++y)
        for (int x = 0; x < c; ++x) pixels[size_t(y * c + x)] = view[((b + y) & 511) * 1024 + ((a + x) & 1023)];
      hdtex_hooks.hdtex_note_vram_upload(a, b, c, d, pixels.data());
      break;
    }
    case 2: hdtex_hooks.hdtex_note_upload_begin(a, b, c, d); break;
    case 3: hdtex_hooks.hdtex_note_vram_copy(e, f, a, b, c, d); break;
    default: hdtex_hooks.hdtex_finish_vram_copy(); break;
  }
}
