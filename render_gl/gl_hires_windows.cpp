// Allocation, merging, clearing and refreshing of the high-resolution windows.
#include "render_gl/gl_hires_windows.h"

#include <algorithm>
#include <bit>

#include "platform/print.h"
#include "render_gl/gl_scratch.h"
#include "render_gl/gl_state.h"
#include "render_gl/gl_surface_objects.h"
#include "render_gl/gl_surface.h"
#include "render_gl/render_gl.h"

// Only the first count entries of list are live. Their column ranges are half-open, and each
// covers all 512 lines.
GlHiresWindows gl_windows;

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

int32_t window_scale() { return std::max(gl_device.display_scale, 1); }

// Colour and depth-stencil over 512 lines.
uint64_t window_bytes(int32_t x0, int32_t x1, int32_t s) {
  // 4096 is 512 lines times 8 bytes a pixel, half colour and half depth-stencil. A 640-column
  // window at 2x takes 640 * 4096 * 4 bytes, which is 10 MiB.
  return uint64_t(x1 - x0) * 4096u * uint64_t(s) * uint64_t(s);
}

// Also cleans up after a failed create_window; GL ignores a zero name in these calls.
void delete_window(GlHiresWindow& w) {
  gl.DeleteFramebuffers(1, &w.framebuffer);
  gl.DeleteTextures(1, &w.colour);
  gl.DeleteRenderbuffers(1, &w.depth_stencil);
  w = GlHiresWindow{};
}

bool create_window(GlHiresWindow& w, int32_t x0, int32_t x1, int32_t s) {
  // Older errors are cleared first, so the GetError at the end speaks only for this window's
  // creation.
  gl_drain_errors();
  w = GlHiresWindow{x0, x1, 0, 0, 0};
  const int32_t width = (x1 - x0) * s, height = 512 * s;
  w.colour = gl_make_texture(GL_RGBA8, width, height, GL_RGBA, GL_UNSIGNED_BYTE);
  w.depth_stencil = gl_make_depth_stencil(width, height);
  w.framebuffer = gl_framebuffer_on(w.colour, w.depth_stencil);
  if (!gl_framebuffer_complete(w.framebuffer)) {
    delete_window(w);
    return false;
  }
  gl.BindFramebuffer(GL_FRAMEBUFFER, w.framebuffer);
  // A clear obeys the scissor test and the stencil mask, so both are opened up to reach the whole
  // buffer.
  gl.Disable(GL_SCISSOR_TEST);
  gl.StencilMask(0xFF);
  gl.ClearStencil(0);
  gl.ClearDepth(1.0);
  gl.Clear(GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  if (gl.GetError() != GL_NO_ERROR) {
    if (!gl_windows.alloc_warned)
      platform_print_stdout(
          "varnlode: GL high-resolution window %dx%d failed to allocate; that display presents at 1x\n", width, height);
    gl_windows.alloc_warned = true;
    delete_window(w);
    return false;
  }
  return true;
}

// The surface's columns scaled up, then what existing windows hold on top.
void fill_window(const GlHiresWindow& w, int32_t s) {
  const int32_t fs = gl_device.surface_scale;
  gl.Disable(GL_SCISSOR_TEST);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, gl_objects.surface_fbo);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, w.framebuffer);
  gl.BlitFramebuffer(w.x0 * fs, 0, w.x1 * fs, 512 * fs, 0, 0, (w.x1 - w.x0) * s, 512 * s, GL_COLOR_BUFFER_BIT,
                     GL_NEAREST);
  for (int i = 0; i < gl_windows.count; ++i) {
    const GlHiresWindow& o = gl_windows.list[i];
    const int32_t x0 = std::max(o.x0, w.x0), x1 = std::min(o.x1, w.x1);
    if (x1 <= x0) continue;
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, o.framebuffer);
    gl.BlitFramebuffer((x0 - o.x0) * s, 0, (x1 - o.x0) * s, 512 * s, (x0 - w.x0) * s, 0, (x1 - w.x0) * s,
                       512 * s, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace

// Bit i of replace_mask marks list[i] for replacement by the new window. Returns the new window's
// index, or -1 with the list unchanged. Batches still queued must be flushed beforehand, or the
// old windows' pixels are copied without them.
int32_t gl_alloc_hires_window(int32_t x0, int32_t x1, uint32_t replace_mask) {
  const int32_t s = window_scale();
  // With three windows this is binary 111, so bits past the end of the list are ignored.
  const uint32_t present_mask = (1u << gl_windows.count) - 1;
  replace_mask &= present_mask;
  const int32_t kept = gl_windows.count - std::popcount(replace_mask);
  // One slot must remain for the new window once the replaced ones are gone.
  if (kept > kMaxHiresWindows - 1 || x1 <= x0) return -1;
  const int32_t limit = gl_device.max_dimension;
  if (limit > 0 && ((x1 - x0) * s > limit || 512 * s > limit)) return -1;
  uint64_t bytes = window_bytes(x0, x1, s);
  // Only windows that stay count towards the budget, along with the new one; a budget of 0 means
  // no cap.
  for (int i = 0; i < gl_windows.count; ++i)
    if (!(replace_mask >> i & 1)) bytes += window_bytes(gl_windows.list[i].x0, gl_windows.list[i].x1, s);
  if (gl_device.vram_budget > 0 && bytes > gl_device.vram_budget) return -1;
  GlHiresWindow made;
  if (!create_window(made, x0, x1, s)) return -1;
  // The replaced windows must still exist here, since their pixels are copied into the new one.
  fill_window(made, s);
  // Survivors slide down over the deleted slots. Replacing only the first of three moves 1 to 0
  // and 2 to 1, and the new window lands at 2.
  int32_t n = 0;
  for (int i = 0; i < gl_windows.count; ++i) {
    if (replace_mask >> i & 1)
      delete_window(gl_windows.list[i]);
    else
      gl_windows.list[n++] = gl_windows.list[i];
  }
  gl_windows.list[n] = made;
  gl_windows.count = n + 1;
  ++gl_windows.made;
  gl_rebuild_stencil_rect(made.framebuffer, (x1 - x0) * s, 512 * s, 0, 0, (x1 - x0) * s, 512 * s);
  platform_print_stdout("varnlode: GL high-resolution window x=[%d,%d) at %dx: %dx%d (%llu MiB; %d tile%s)\n", x0, x1,
                        s, (x1 - x0) * s, 512 * s, static_cast<unsigned long long>(window_bytes(x0, x1, s) / kMiB),
                        gl_windows.count, gl_windows.count == 1 ? "" : "s");
  return n;
}

// Finds a window holding the whole range or makes one, and returns null if none fits. The pointer
// leads into gl_windows.list, where a later allocation can move or delete entries, so it should
// not be kept across one.
const GlHiresWindow* gl_hires_window_for(int32_t x0, int32_t x1) {
  if (!gl_device.hires_windows || !gl_active()) return nullptr;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, 1024);
  if (x1 <= x0) return nullptr;
  for (int i = 0; i < gl_windows.count; ++i)
    if (gl_windows.list[i].x0 <= x0 && gl_windows.list[i].x1 >= x1) return &gl_windows.list[i];
  // Edges snap outwards to multiples of 64, so small shifts of a display reuse its window:
  // [100,740) becomes [64,768).
  x0 &= ~63;
  x1 = (x1 + 63) & ~63;
  if (x1 > 960) x1 = 1024;
  // Waiting batches must reach the old windows before their pixels are copied into a new one.
  gl_flush_hires_windows();
  uint32_t all = 0, overlapped = 0;
  int32_t all_x0 = x0, all_x1 = x1, over_x0 = x0, over_x1 = x1;
  for (int i = 0; i < gl_windows.count; ++i) {
    const GlHiresWindow& w = gl_windows.list[i];
    all |= 1u << i;
    all_x0 = std::min(all_x0, w.x0);
    all_x1 = std::max(all_x1, w.x1);
    if (w.x0 < x1 && w.x1 > x0) {
      overlapped |= 1u << i;
      over_x0 = std::min(over_x0, w.x0);
      over_x1 = std::max(over_x1, w.x1);
    }
  }
  // Tries the widest merge first, then smaller ones. With windows [0,320) and [640,960) and a
  // request for [256,576), it tries [0,960) replacing both, then [0,576) replacing the first, then
  // [256,576) beside both.
  int32_t made = gl_alloc_hires_window(all_x0, all_x1, all);
  if (made < 0) made = gl_alloc_hires_window(over_x0, over_x1, overlapped);
  if (made < 0) made = gl_alloc_hires_window(x0, x1, 0);
  if (made >= 0) return &gl_windows.list[made];
  if (!gl_windows.fit_warned)
    platform_print_stdout(
        "varnlode: GL high-resolution window [%d,%d) at %dx does not fit beside %d tile%s (GPU limit %d, %llu "
        "MiB budget); that display presents at 1x\n",
        x0, x1, window_scale(), gl_windows.count, gl_windows.count == 1 ? "" : "s", gl_device.max_dimension,
        static_cast<unsigned long long>(gl_device.vram_budget / kMiB));
  gl_windows.fit_warned = true;
  return nullptr;
}

uint64_t gl_hires_windows_bytes() {
  uint64_t bytes = 0;
  for (int i = 0; i < gl_windows.count; ++i)
    bytes += window_bytes(gl_windows.list[i].x0, gl_windows.list[i].x1, window_scale());
  return bytes;
}

// A lookup only: unlike gl_hires_window_for it neither clamps the range nor allocates.
const GlHiresWindow* gl_hires_window_containing(int32_t x, int32_t w) {
  for (int i = 0; i < gl_windows.count; ++i)
    if (gl_windows.list[i].x0 <= x && gl_windows.list[i].x1 >= x + w) return &gl_windows.list[i];
  return nullptr;
}

void gl_clear_hires_windows(int32_t x, int32_t y, int32_t w, int32_t h, float r, float g, float b) {
  if (w <= 0 || h <= 0 || !gl_device.hires_windows || gl_windows.count == 0) return;
  // Batches queued before the clear must be drawn before it, or they would reappear on top.
  gl_flush_hires_windows();
  const int32_t s = window_scale();
  for (int i = 0; i < gl_windows.count; ++i) {
    const GlHiresWindow& win = gl_windows.list[i];
    const int32_t x0 = std::max(x, win.x0), x1 = std::min(x + w, win.x1);
    if (x1 <= x0) continue;
    gl.BindFramebuffer(GL_FRAMEBUFFER, win.framebuffer);
    gl.Enable(GL_SCISSOR_TEST);
    gl_scissor_native(x0 - win.x0, y, x1 - x0, h, s);
    // The clear obeys the write masks, which earlier draws may have narrowed, while the scissor
    // keeps it to the rectangle.
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.StencilMask(0xFF);
    gl.ClearColor(r, g, b, 0.0f);
    gl.ClearStencil(0);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  }
  gl_leave_surface();
}

void gl_hires_windows_take_surface(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (w <= 0 || h <= 0 || !gl_device.hires_windows || gl_windows.count == 0) return;
  // Waiting batches are older than the surface pixels about to arrive, so they go first.
  gl_flush_hires_windows();
  const int32_t s = window_scale(), fs = gl_device.surface_scale;
  for (int i = 0; i < gl_windows.count; ++i) {
    const GlHiresWindow& win = gl_windows.list[i];
    const int32_t x0 = std::max(x, win.x0), x1 = std::min(x + w, win.x1);
    if (x1 <= x0) continue;
    gl.Disable(GL_SCISSOR_TEST);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, gl_objects.surface_fbo);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, win.framebuffer);
    // Source and destination scales differ: for x 600, w 100, a window [640,960), surface scale 1
    // and window scale 4, surface columns 640 to 700 fill window pixels 0 to 240.
    gl.BlitFramebuffer(x0 * fs, y * fs, x1 * fs, (y + h) * fs, (x0 - win.x0) * s, y * s, (x1 - win.x0) * s,
                       (y + h) * s, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    // The blit moved colour alone, so the stencil is rebuilt over the same rectangle.
    gl_rebuild_stencil_rect(win.framebuffer, (win.x1 - win.x0) * s, 512 * s, (x0 - win.x0) * s, y * s,
                            (x1 - x0) * s, h * s);
  }
}

void gl_rebuild_hires_window_stencils(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!gl_device.hires_windows) return;
  // Queued draws may still change the pixels the stencil is rebuilt from.
  gl_flush_hires_windows();
  const int32_t s = window_scale();
  for (int i = 0; i < gl_windows.count; ++i) {
    const GlHiresWindow& win = gl_windows.list[i];
    const int32_t x0 = std::max(x, win.x0), x1 = std::min(x + w, win.x1);
    if (x1 > x0)
      gl_rebuild_stencil_rect(win.framebuffer, (win.x1 - win.x0) * s, 512 * s, (x0 - win.x0) * s, y * s,
                              (x1 - x0) * s, h * s);
  }
}

// The queue is dropped, not replayed, so batches waiting for wide surfaces are lost too. GL names
// are deleted only while a context exists, but the list, the counters and the warn-once flags are
// reset either way.
void gl_delete_hires_windows() {
  gl_drop_hires_queue();
  if (gl_device.context)
    for (int i = 0; i < gl_windows.count; ++i) delete_window(gl_windows.list[i]);
  gl_windows = GlHiresWindows{};
}

