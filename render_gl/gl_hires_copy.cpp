// A video-memory copy repeated in the high-resolution windows, strip by
// strip, so the columns a window holds keep its detail.
#include <algorithm>

#include "render_gl/gl_hires_windows.h"
#include "render_gl/gl_scratch.h"
#include "render_gl/gl_state.h"
#include "render_gl/gl_surface.h"

namespace {

// A part of the copy where neither the source nor the destination crosses a
// video-memory edge: its offset within the copy and its size.
struct CopyPart {
  int32_t j, i, w, h;
};

// Offsets within [0, size) where a + offset or b + offset reaches the edge,
// sorted, then size.
int cut_points(int32_t a, int32_t b, int32_t size, int32_t edge, int32_t out[3]) {
  int n = 0;
  for (int32_t cut : {edge - a, edge - b})
    if (cut > 0 && cut < size && (n == 0 || out[0] != cut)) out[n++] = cut;
  std::sort(out, out + n);
  out[n++] = size;
  return n;
}

int split_copy(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h, CopyPart out[9]) {
  int32_t cols[3], rows[3];
  const int nc = cut_points(sx, dx, w, 1024, cols), nr = cut_points(sy, dy, h, 512, rows);
  int n = 0;
  for (int r = 0, i0 = 0; r < nr; i0 = rows[r++])
    for (int c = 0, j0 = 0; c < nc; j0 = cols[c++]) out[n++] = {j0, i0, cols[c] - j0, rows[r] - i0};
  return n;
}

struct Placement {
  int32_t psx, psy, pdx, pdy;  // the part's source and destination origins
  int32_t j, i, h;             // its offset within the copy, its lines
};

// Draws destination columns [c0, c1) of a window from one of the scratches.
void draw_run(const GlHiresWindow& win, const Placement& p, int32_t c0, int32_t c1, bool from_window,
              int32_t strip_start) {
  const GlCopyProgram& prog = gl_objects.copy_wide;
  const int32_t s = std::max(gl_device.display_scale, 1);
  gl.BindTexture(GL_TEXTURE_2D, from_window ? gl_objects.window_texture : gl_objects.scratch_texture);
  if (from_window) {
    // The strip's source columns at window resolution, from its first column.
    gl.Uniform1f(prog.src_div, 1.0f);
    gl.Uniform2f(prog.src_off, float((win.x0 - p.pdx - strip_start) * s), float(-p.pdy * s));
  } else {
    // The whole source at 1x, copy offset (j, i) at (j, i).
    gl.Uniform1f(prog.src_div, float(s));
    gl.Uniform2f(prog.src_off, float(p.j - p.pdx + win.x0), float(p.i - p.pdy));
  }
  gl_scissor_native(c0 - win.x0, p.pdy, c1 - c0, p.h, s);
  for (int pass = 1; pass <= 2; ++pass) {
    gl_apply_mask_stencil(pass == 2 || gl_draw.set_mask, gl_draw.check_mask);
    gl.Uniform1i(prog.stp_pass, pass);
    gl_draw_copy_rect(float(c0), float(p.pdy), float(c1), float(p.pdy + p.h));
  }
}

// Strip [a0, a1) of a part (offsets from the part's origins): the source
// columns windows hold go to the window scratch first, then every window
// meeting the destination takes runs of covered and uncovered columns.
void copy_strip(const Placement& p, int32_t a0, int32_t a1) {
  const int32_t s = std::max(gl_device.display_scale, 1);
  const int32_t n = a1 - a0, src0 = p.psx + a0, dst0 = p.pdx + a0;
  bool covered[1024] = {};
  if (gl_ensure_window_scratch_size(n * s, p.h * s)) {
    gl.Disable(GL_SCISSOR_TEST);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, gl_objects.window_fbo);
    for (int k = 0; k < gl_windows.count; ++k) {
      const GlHiresWindow& win = gl_windows.list[k];
      const int32_t c0 = std::max(src0, win.x0), c1 = std::min(src0 + n, win.x1);
      if (c1 <= c0) continue;
      gl.BindFramebuffer(GL_READ_FRAMEBUFFER, win.framebuffer);
      gl.BlitFramebuffer((c0 - win.x0) * s, p.psy * s, (c1 - win.x0) * s, (p.psy + p.h) * s, (c0 - src0) * s, 0,
                         (c1 - src0) * s, p.h * s, GL_COLOR_BUFFER_BIT, GL_NEAREST);
      std::fill(covered + (c0 - src0), covered + (c1 - src0), true);
    }
  }
  const GlCopyProgram& prog = gl_objects.copy_wide;
  for (int k = 0; k < gl_windows.count; ++k) {
    const GlHiresWindow& win = gl_windows.list[k];
    const int32_t d0 = std::max(dst0, win.x0), d1 = std::min(dst0 + n, win.x1);
    if (d1 <= d0) continue;
    gl.BindFramebuffer(GL_FRAMEBUFFER, win.framebuffer);
    gl.Viewport(0, 0, (win.x1 - win.x0) * s, 512 * s);
    gl.Enable(GL_SCISSOR_TEST);
    gl.Disable(GL_BLEND);
    gl.UseProgram(prog.id);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.Uniform1i(prog.src, 0);
    gl.Uniform1i(prog.maskset, gl_draw.set_mask ? 1 : 0);
    gl.Uniform1f(prog.shift, gl_device.display_shift);
    gl.Uniform1f(prog.xoff, float(-win.x0));
    gl.Uniform1f(prog.xhalf, float(win.x1 - win.x0) * 0.5f);
    for (int32_t c = d0; c < d1;) {
      const bool from_window = covered[c - dst0];
      int32_t end = c + 1;
      while (end < d1 && covered[end - dst0] == from_window) ++end;
      draw_run(win, p, c, end, from_window, a0);
      c = end;
    }
  }
  gl_leave_surface();
}

}  // namespace

void gl_hires_windows_copy(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h) {
  if (!gl_device.hires_windows || gl_windows.count == 0 || !gl_active()) return;
  gl_flush_hires_windows();
  const int32_t s = std::max(gl_device.display_scale, 1);
  const int32_t strip = gl_device.max_dimension > 0 ? std::max(gl_device.max_dimension / s, 1) : 1024;
  CopyPart parts[9];
  const int n = split_copy(sx, sy, dx, dy, w, h, parts);
  for (int k = 0; k < n; ++k) {
    const CopyPart& part = parts[k];
    const Placement p{(sx + part.j) & 1023, (sy + part.i) & 511, (dx + part.j) & 1023, (dy + part.i) & 511,
                      part.j, part.i, part.h};
    // Right to left when the source lies left of the destination, so an
    // overlapping copy never reads columns it has already written.
    if (p.psx < p.pdx) {
      for (int32_t a1 = part.w; a1 > 0; a1 -= strip) copy_strip(p, std::max(a1 - strip, 0), a1);
    } else {
      for (int32_t a0 = 0; a0 < part.w; a0 += strip) copy_strip(p, a0, std::min(a0 + strip, part.w));
    }
  }
}
