// The native-wide surfaces and the wide operations of the backend table.
#include <SDL3/SDL.h>

#include <algorithm>
#include <vector>

#include "platform/print.h"
#include "render_gl/gl_backend_ops.h"
#include "render_gl/gl_coherency_ops.h"
#include "render_gl/gl_coherency_state.h"
#include "render_gl/gl_controls_state.h"
#include "render_gl/gl_hires_windows.h"
#include "render_gl/gl_state.h"
#include "render_gl/gl_surface.h"
#include "render_gl/gl_wide.h"
#include "render_gl/render_gl.h"

// Owns the wide surfaces and carries out the operations on them: configuring, selecting, clearing,
// reading back and refreshing the band. Configuring sets the width without which no surface can
// exist; beginning a key then finds or allocates its surface and makes it current until the
// matching end. Operations flush pending batches before they change state or pixels those batches
// depend on. Reads first refresh the band from video memory, which leaves its stencil marked dirty
// for a later rebuild.
GlWideState gl_wide;

namespace {

// Adds an operation's elapsed time to the wide-operation total.
class WideTimer {
 public:
  WideTimer() : start_(SDL_GetPerformanceCounter()) {}
  // Runs on every way out of the scope, so operations that return early after creating the timer
  // are counted too.
  ~WideTimer() {
    gl_wide.elapsed_ms +=
        double(SDL_GetPerformanceCounter() - start_) * 1000.0 / double(SDL_GetPerformanceFrequency());
    ++gl_wide.calls;
  }

 private:
  uint64_t start_;
};

// The result points into gl_wide.surfaces, so its slot can be found by subtraction. The
// framebuffer test keeps unused slots from matching.
GlWideSurface* surface_with_key(int32_t key) {
  if (gl_wide.width <= 0) return nullptr;
  for (GlWideSurface& s : gl_wide.surfaces)
    if (s.framebuffer && s.key == key) return &s;
  return nullptr;
}

float channel(uint32_t c15, int shift) {
  const float k = float((c15 >> shift) & 31);
  // The top value 31 gives 248 / 255 with accurate blending and 1.0 without it.
  return gl_controls.accurate_blending ? k * 8.0f / 255.0f : k / 31.0f;
}

// Clears columns [x0, x1) of rows [y, y + h) of a surface to a 15-bit colour.
void clear_columns(const GlWideSurface& s, int32_t x0, int32_t x1, int32_t y, int32_t h, uint32_t c15) {
  // Rows are given in native pixels and clipped to the surface, so a range partly outside the 512
  // rows clears only its visible part.
  const int32_t top = std::max(y * s.scale, 0), bottom = std::min((y + h) * s.scale, 512 * s.scale);
  if (bottom <= top || x1 <= x0) return;
  gl.BindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
  gl.Enable(GL_SCISSOR_TEST);
  gl.Scissor(x0 * s.scale, top, (x1 - x0) * s.scale, bottom - top);
  // A GL clear obeys the colour and stencil write masks, so both are opened fully first.
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.StencilMask(0xFF);
  // Bit 15 goes into alpha and stencil alike, so the two agree afterwards and the cleared area
  // needs no dirty mark.
  const bool mask = (c15 & 0x8000) != 0;
  gl.ClearColor(channel(c15, 0), channel(c15, 5), channel(c15, 10), mask ? 1.0f : 0.0f);
  gl.ClearStencil(mask ? 1 : 0);
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  gl_leave_surface();
}

// The textured batch goes first because flushing it can add to the windows' queue, which the last
// call then empties.
void flush_textured_and_windows() {
  gl_note_batch_flush(kTexturedBatch, kSiteControls);
  gl_flush_textured_batch();
  gl_flush_hires_windows();
}

// Rows of a surface as 0xFFRRGGBB pixels after bringing it up to date.
bool prepare_read(int32_t key, GlWideSurface** out) {
  if (!gl_active() || gl_wide.width <= 0) return false;
  GlWideSurface* s = surface_with_key(key);
  if (!s) return false;
  // The order matters: pending draws and changed video memory must be in place before the band is
  // copied from them.
  gl_flush_batches(kSiteReadScaled);
  gl_upload_dirty_vram();
  gl_flush_hires_windows();
  gl_wide_refresh_center(s->framebuffer, key);
  gl.Finish();
  *out = s;
  return true;
}

void read_rows(const GlWideSurface& s, int32_t first_row, int32_t rows, uint32_t* out, int32_t stride_bytes) {
  const int32_t width = gl_wide.width * s.scale;
  // Rows are read tightly packed and then copied one by one, since the caller's stride may be
  // larger than a row.
  std::vector<uint32_t> temp(size_t(width) * size_t(rows));
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s.framebuffer);
  gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.ReadPixels(0, first_row, width, rows, GL_BGRA, GL_UNSIGNED_BYTE, temp.data());
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  for (int32_t r = 0; r < rows; ++r) {
    uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + int64_t(r) * stride_bytes);
    // Alpha holds the mask bit rather than opacity, so it is overwritten with 0xFF.
    for (int32_t i = 0; i < width; ++i) row[i] = temp[size_t(r) * size_t(width) + size_t(i)] | 0xFF000000u;
  }
}

}  // namespace

int32_t gl_wide_width() { return gl_wide.width; }

int32_t gl_wide_surface_active() { return gl_active() && gl_wide.current >= 0 && !gl_cpu_authoritative() ? 1 : 0; }

GLuint gl_wide_surface_for_key(int32_t key) {
  if (gl_wide.width <= 0) return 0;
  if (GlWideSurface* s = surface_with_key(key)) return s->framebuffer;
  const int32_t in_force = std::max(gl_device.display_scale, 1);
  // The limit is checked at the highest scale the surface may be asked to reach, though it is
  // allocated at the scale in force. With width 480 and a ceiling of 8 that is 3840 x 4096.
  const int32_t scale = std::max(in_force, gl_device.dynres_ceiling);
  const int32_t limit = gl_device.max_dimension;
  if (limit > 0 && (gl_wide.width * scale > limit || 512 * scale > limit)) {
    if (!gl_wide.limit_warned)
      platform_print_stdout("varnlode: GL native-wide surface %dx%d at %dx exceeds the GPU limit %d; presenting 4:3\n",
                            gl_wide.width * scale, 512 * scale, scale, limit);
    // Warns once; gl_wide_configure rearms the warning when the width changes.
    gl_wide.limit_warned = true;
    return 0;
  }
  // Takes the first free slot and evicts nothing: once all four are in use, a further key gets 0
  // until the surfaces are deleted.
  for (GlWideSurface& s : gl_wide.surfaces) {
    if (s.framebuffer) continue;
    GLuint colour = 0, depth_stencil = 0, framebuffer = 0;
    if (!dynres_alloc_level_surface(in_force, &colour, &depth_stencil, &framebuffer)) return 0;
    s = GlWideSurface{key, framebuffer, colour, depth_stencil, in_force, 0, 0, 0, 0};
    return framebuffer;
  }
  return 0;
}

void gl_delete_wide_surfaces() {
  // Queued batches can name these framebuffers, so they are drawn before the names are deleted.
  if (gl_wide.width > 0) gl_flush_hires_windows();
  for (GlWideSurface& s : gl_wide.surfaces) {
    if (gl_device.context && s.framebuffer) {
      gl.DeleteFramebuffers(1, &s.framebuffer);
      gl.DeleteTextures(1, &s.colour);
      gl.DeleteRenderbuffers(1, &s.depth_stencil);
    }
    // Slots are reset even without a context, when the GL objects can no longer be deleted through
    // it.
    s = GlWideSurface{};
  }
  gl_wide.current = -1;
}

void gl_wide_configure(int width, int extension) {
  if (!gl_active()) return;
  const WideTimer timer;
  if (gl_flat_batch.lines) {
    gl_note_batch_flush(kFlatBatch, kSiteControls);
    gl_flush_flat_batch();
  }
  flush_textured_and_windows();
  if (width <= 0) {
    gl_delete_wide_surfaces();
    gl_wide.width = gl_wide.extension = 0;
    return;
  }
  // Surfaces are allocated for one width, so a new width discards them; a change of extension
  // alone keeps them.
  if (width != gl_wide.width) {
    gl_delete_wide_surfaces();
    gl_wide.limit_warned = false;
  }
  gl_wide.width = width;
  gl_wide.extension = extension;
}

int gl_set_wide_clip(int enable, int x_offset, int left, int right) {
  if (!gl_active()) return 0;
  // Disabling zeroes the other values, so repeated disabling compares equal and reports no change.
  if (!enable) x_offset = left = right = 0;
  GlWideState& w = gl_wide;
  if (enable == w.clip_enable && x_offset == w.clip_x_offset && left == w.clip_left && right == w.clip_right)
    return 0;
  // Pending batches belong to the old clip and must go out before it is replaced.
  gl_flush_batches(kSiteControls);
  w.clip_enable = enable;
  w.clip_x_offset = x_offset;
  w.clip_left = left;
  w.clip_right = right;
  return 1;
}

void gl_wide_begin(int key) {
  if (!gl_active()) {
    gl_wide.current = -1;
    return;
  }
  const WideTimer timer;
  // Flushed while the previous surface is still current, so its batches do not land in the new
  // one.
  gl_flush_batches(kSiteControls);
  gl_wide.current = -1;
  const GLuint framebuffer = gl_wide_surface_for_key(key);
  // A framebuffer of 0 leaves current at -1, and batches are then not replicated.
  for (int i = 0; i < kWideSurfaceSlots; ++i)
    if (framebuffer && gl_wide.surfaces[i].framebuffer == framebuffer) gl_wide.current = i;
}

void gl_wide_end() {
  if (!gl_active()) return;
  // Batches set aside drew no wide surface: they may wait past the end.
  gl_close_batches(kSiteControls);
  gl_wide.current = -1;
}

void gl_wide_clear(int key, int y, int h, uint32_t colour) {
  if (!gl_active() || gl_controls.ws_ablate == 1) return;
  const WideTimer timer;
  flush_textured_and_windows();
  if (!gl_wide_surface_for_key(key)) return;
  // The lookup cannot fail here, as the surface was just found or made.
  clear_columns(*surface_with_key(key), 0, gl_wide.width, y, h, colour);
}

void gl_wide_fill_margins(int key, int y, int h, uint32_t colour, int flags) {
  if (!gl_active() || gl_controls.ws_ablate == 1) return;
  const WideTimer timer;
  gl_flush_batches(kSiteControls);
  gl_flush_hires_windows();
  const int32_t ext = gl_wide.extension;
  if (ext < 1 || 2 * ext >= gl_wide.width || !gl_wide_surface_for_key(key)) return;
  const GlWideSurface& s = *surface_with_key(key);
  // Bit 0 selects the left margin and bit 1 the right: with width 480 and an extension of 80,
  // columns 0 to 80 and 400 to 480.
  if (flags & 1) clear_columns(s, 0, ext, y, h, colour);
  if (flags & 2) clear_columns(s, gl_wide.width - ext, gl_wide.width, y, h, colour);
}

int gl_render_wide_display(uint32_t* out, int stride, int key, int y, int h) {
  GlWideSurface* s = nullptr;
  if (!out || !prepare_read(key, &s)) return 0;
  const int32_t top = std::max(y * s->scale, 0), bottom = std::min((y + h) * s->scale, 512 * s->scale);
  // The stride is in bytes and must hold a full scaled row of four-byte pixels. On success the
  // result is the number of pixels written.
  if (bottom <= top || stride < gl_wide.width * s->scale * 4) return 0;
  read_rows(*s, top, bottom - top, out, stride);
  return gl_wide.width * s->scale * (bottom - top);
}

int gl_wide_dump_full(uint32_t* out, int capacity, int* out_width, int* out_height, int key) {
  GlWideSurface* s = nullptr;
  if (!out || !prepare_read(key, &s)) return 0;
  const int32_t width = gl_wide.width * s->scale;
  // Capacity counts pixels and only whole rows are returned: a width of 960 and a capacity of
  // 500000 give 520 rows.
  const int32_t rows = std::min(512 * s->scale, capacity / std::max(width, 1));
  if (rows <= 0) return 0;
  read_rows(*s, 0, rows, out, width * 4);
  if (out_width) *out_width = width;
  if (out_height) *out_height = rows;
  return width * rows;
}

void gl_wide_refresh_center(GLuint framebuffer, int32_t key) {
  const GlWideState& w = gl_wide;
  GlWideSurface* s = surface_with_key(key);
  if (!s || s->framebuffer != framebuffer || !gl_controls.wide_fast || gl_rt_ws_frame_is_2d() || w.clip_enable ||
      2 * w.extension >= w.width)
    return;
  const int32_t band = w.width - 2 * w.extension;
  // The blits copy colour only, so the band's stencil no longer matches and is marked for
  // rebuilding.
  gl_mark_wide_dirty(int32_t(s - w.surfaces), w.extension, 0, w.width - w.extension, 512);
  const int32_t ws = s->scale;
  // Blits are clipped by the scissor, so a leftover one would cut the copy short.
  gl.Disable(GL_SCISSOR_TEST);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  const auto blit = [&](GLuint source, int32_t source_scale, int32_t source_x0, int32_t x0, int32_t x1) {
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, source);
    // Both ranges start from video-memory x. With key 320, an extension of 80 and scale 2, x 320
    // to 640 goes to columns 160 to 800.
    gl.BlitFramebuffer((x0 - source_x0) * source_scale, 0, (x1 - source_x0) * source_scale, 512 * source_scale,
                       (x0 - key + w.extension) * ws, 0, (x1 - key + w.extension) * ws, 512 * ws,
                       GL_COLOR_BUFFER_BIT, GL_NEAREST);
  };
  const int32_t x0 = std::max(key, 0), x1 = std::min(key + band, 1024);
  if (gl_device.hires_windows && gl_windows.count > 0) {
    const int32_t s_win = std::max(gl_device.display_scale, 1);
    for (int i = 0; i < gl_windows.count; ++i) {
      const GlHiresWindow& win = gl_windows.list[i];
      // Each window supplies only its overlap with the band; columns that no window covers keep
      // what the surface already held.
      const int32_t a = std::max(x0, win.x0), b = std::min(x1, win.x1);
      if (b > a) blit(win.framebuffer, s_win, win.x0, a, b);
    }
  } else if (x1 > x0) {
    blit(gl_objects.surface_fbo, gl_device.surface_scale, 0, x0, x1);
  }
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void gl_mark_wide_dirty(int32_t slot, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (slot < 0 || slot >= kWideSurfaceSlots) return;
  x0 = std::clamp(x0, 0, gl_wide.width);
  x1 = std::clamp(x1, 0, gl_wide.width);
  y0 = std::clamp(y0, 0, 512);
  y1 = std::clamp(y1, 0, 512);
  if (x1 <= x0 || y1 <= y0) return;
  GlWideSurface& s = gl_wide.surfaces[slot];
  // An empty rectangle is replaced, not united: its zeros would otherwise pull a mark at 100 to
  // 120 out to 0 to 120.
  if (s.dirty_x1 <= s.dirty_x0 || s.dirty_y1 <= s.dirty_y0) {
    s.dirty_x0 = x0, s.dirty_x1 = x1, s.dirty_y0 = y0, s.dirty_y1 = y1;
    return;
  }
  s.dirty_x0 = std::min(s.dirty_x0, x0);
  s.dirty_x1 = std::max(s.dirty_x1, x1);
  s.dirty_y0 = std::min(s.dirty_y0, y0);
  s.dirty_y1 = std::max(s.dirty_y1, y1);
}
