// Batches drawn a second time into the current native-wide surface, and the
// lazy rebuild of that surface's mask stencil.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "gpu/backdrop_stretch.h"
#include "platform/platform.h"
#include "render_gl/gl_assembly.h"
#include "render_gl/gl_controls_state.h"
#include "render_gl/gl_hires_windows.h"
#include "render_gl/gl_state.h"
#include "render_gl/gl_surface.h"
#include "render_gl/gl_wide.h"
#include "render_gl/render_gl.h"

namespace {

// Sends batches on to the current wide surface and keeps that surface's stencil bit 0 in step with
// the mask bit. A batch gets a placement from its stretch class, may be dropped because the band
// copy covers it, marks where it lands as dirty, and is then queued or drawn at once. Rebuilds
// consume the dirty rectangle, either before a masked draw or for all slots together. Backdrop
// rectangles are filled directly across the whole surface instead. The helpers index the surfaces
// by gl_wide.current, so their callers must have ruled out -1 first.
struct XRange {
  float lo, hi, y_lo, y_hi;
};

// The replicate functions reinterpret vertices as plain floats, so x and y must stay the first two
// members.
static_assert(offsetof(FlatVertex, x) == 0 && offsetof(FlatVertex, y) == sizeof(float));
static_assert(offsetof(TexturedVertex, pos) == 0);
constexpr int32_t kFlatStride = sizeof(FlatVertex) / sizeof(float);
constexpr int32_t kTexturedStride = sizeof(TexturedVertex) / sizeof(float);

// Vertices lead with x and y, stride floats apart; count is at least 1.
XRange extent_of(const float* vertices, int32_t count, int32_t stride) {
  XRange r{vertices[0], vertices[0], vertices[1], vertices[1]};
  // Starts at the second vertex, the first having seeded the range; with a count of 0 the seed
  // itself would already read out of bounds.
  for (const float* v = vertices + stride; v < vertices + size_t(count) * size_t(stride); v += stride) {
    r.lo = std::min(r.lo, v[0]);
    r.hi = std::max(r.hi, v[0]);
    r.y_lo = std::min(r.y_lo, v[1]);
    r.y_hi = std::max(r.y_hi, v[1]);
  }
  return r;
}

bool full_stencil_rebuilds() {
  // Parsed once, on the first call; later changes to the environment have no effect.
  static const bool on = [] {
    return platform_env_switch_parse(EnvSwitchStyle::on_if_one, platform_env_text("PSX_GL_WIDE_STENCIL_FULL"));
  }();
  return on;
}

// The display buffer's band of the current surface: columns O .. O + B.
int32_t band_width() { return gl_wide.width - 2 * gl_wide.extension; }

// While one of these is on, the band copy does not stand in for draws, so batches inside the band
// must be drawn into the wide surface themselves.
bool wide_extras_active() { return gl_rt_ws_local_view_on() || gl_rt_ws_ui_tags_active() || gl_wide.clip_enable; }

// The display copy of the surface covers batches wholly inside the band.
bool covered_by_display_copy(const float* vertices, int32_t count, int32_t stride, int32_t origin) {
  if (wide_extras_active()) return false;
  const XRange r = extent_of(vertices, count, stride);
  // The right edge is strict: with key 0 and a band of 320, a batch reaching x 319 is covered,
  // while 319.5 rounds up to 320 and is drawn.
  return std::floor(r.lo) >= float(origin) && std::ceil(r.hi) < float(origin + band_width());
}

// Where a batch of a stretch class lands: stretched about the band's centre
// by the set percentage or the surface's width over the band's; textured
// edges stretch only beyond the band.
GlPlacement stretch_of(int32_t wide_class, GlPlacement at) {
  const GlWideState& w = gl_wide;
  // Without a band between the margins the ratio below would divide by zero or turn negative, so
  // the placement stays as it came.
  if (wide_class == 0 || !gl_backdrop_stretch_on || w.width <= 0 || 2 * w.extension >= w.width) return at;
  const int32_t band = band_width();
  // A surface of 480 with margins of 80 has a band of 320, so the default factor is 480 / 320 =
  // 1.5.
  float f = gl_backdrop_stretch_pct > 0 ? float(gl_backdrop_stretch_pct) / 100.0f : float(w.width) / float(band);
  if (wide_class == 2) {
    const int32_t edge = gl_rt_ws_textured_edge_scale();
    // The negative sign is the marker for stretching only beyond the band; stretched_x tells the
    // two kinds apart by it.
    f = -(edge > 0 ? float(edge) / 100.0f : f);
  }
  at.x_scale = f;
  // The centre is in video-memory pixels, hence the key: key 320 with a band of 320 gives 480.
  at.x_centre = float(band) * 0.5f + float(w.surfaces[w.current].key);
  return at;
}

// An x in video-memory pixels moved as the vertex programs move it.
float stretched_x(float x, const GlPlacement& at) {
  if (at.x_scale >= 0.0f) return (x - at.x_centre) * at.x_scale + at.x_centre;
  // The unstretched middle reaches half_width / s to each side of the centre. At the default
  // factor this is exactly half the band: 240 / 1.5 = 160. With the centre at 160, x 340 lies 20
  // beyond the edge at 320 and moves to 320 + 20 * 1.5 = 350.
  const float s = -at.x_scale, h = at.half_width / s, l = at.x_centre - h, r = at.x_centre + h;
  return x < l ? l + (x - l) * s : x > r ? r + (x - r) * s : x;
}

GlWideTarget current_wide_target() {
  const GlWideState& w = gl_wide;
  const GlWideSurface& s = w.surfaces[w.current];
  const int32_t scale = s.scale;
  const int32_t left = w.clip_left, right = w.width - w.clip_right;
  // draw_bottom is inclusive, so one is added to get an exclusive end; both ends are held within
  // the 512 rows.
  const int32_t top = std::max(gl_draw.draw_top, 0), bottom = std::min(gl_draw.draw_bottom + 1, 512);
  const float shift = gl_device.hires_windows ? gl_device.display_shift : gl_device.vram_shift;
  // The x offset takes video-memory x to surface columns: with key 320 and an extension of 80 it
  // is -240, so x 320 lands in column 80, right after the left margin. The maxima on the scissor
  // sizes matter because GL rejects negative ones.
  return {s.framebuffer,
          w.width * scale,
          512 * scale,
          {shift, float(w.extension + w.clip_x_offset - s.key), float(w.width) * 0.5f},
          left * scale,
          top * scale,
          std::max(right - left, 0) * scale,
          std::max(bottom - top, 0) * scale};
}

void bind_wide_target(const GlWideTarget& t) {
  // In ablation mode 3 the draw goes to whatever framebuffer is already bound; leave_wide then
  // binds framebuffer 0.
  if (gl_controls.ws_ablate != 3) gl.BindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
  gl.Viewport(0, 0, t.width, t.height);
  gl.Enable(GL_SCISSOR_TEST);
  gl.Scissor(t.scissor_x, t.scissor_y, t.scissor_w, t.scissor_h);
}

bool wide_queue_on() {
  static const bool on = [] {
    return platform_env_switch_parse(EnvSwitchStyle::default_on, platform_env_text("PSX_GL_WIDE_QUEUE"));
  }();
  return on;
}

// Queued with the windows' batches, or drawn at once.
bool queue_wide(bool lines_only) {
  // Any ablation mode forces direct draws, since modes 2 and 3 act only on that path.
  if (gl_controls.ws_ablate != 0) return false;
  return gl_device.hires_windows || (wide_queue_on() && !lines_only);
}

// Whether a batch goes to the wide surface, marking the surface dirty where
// it lands after its stretch.
bool wide_draw_due(const float* vertices, int32_t count, int32_t stride, bool fast_path_applies, bool check_mask,
                   const GlPlacement& at) {
  // Callers draw or queue only on true, and by then the dirty rectangle already includes the
  // batch, even if it is still waiting in a queue.
  const GlWideState& w = gl_wide;
  if (w.current < 0 || gl_controls.ws_ablate == 1) return false;
  const int32_t origin = w.surfaces[w.current].key;
  if (gl_controls.wide_fast && fast_path_applies && covered_by_display_copy(vertices, count, stride, origin))
    return false;
  gl_mark_wide_dirty_from_vertices(vertices, count, stride, at, check_mask);
  return true;
}

// A queued batch's wide part: the current surface at the batch's stretch.
// Beside the windows' batches it keeps the whole width; the clip insets
// bound direct draws only.
void gl_set_queued_wide_transform(GlWideTarget* record, const GlPlacement& at) {
  *record = current_wide_target();
  if (gl_device.hires_windows) {
    // Only the horizontal scissor is widened; the rows still follow the draw area at the time of
    // queueing.
    record->scissor_x = 0;
    record->scissor_w = record->width;
  }
  record->at = at;
}

// Binds the current surface for a batch drawn into it at once: viewport,
// scissor within the clip insets and the draw area, and the batch's stretch.
GlWideTarget gl_wide_setup_draw(const GlPlacement& at) {
  GlWideTarget t = current_wide_target();
  t.at = at;
  bind_wide_target(t);
  return t;
}

void count_stretch(const GlPlacement& at) {
  if (at.x_scale != 1.0f) ++gl_wide.stretched_batches;
}

void leave_wide() {
  gl_leave_surface();
  if (gl_controls.ws_ablate == 3) gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace

void gl_mark_wide_dirty_from_vertices(const float* vertices, int32_t count, int32_t stride, const GlPlacement& at,
                                      bool check_mask) {
  const GlWideState& w = gl_wide;
  if (w.current < 0 || count <= 0 || stride < 2 || check_mask) return;
  const XRange r = extent_of(vertices, count, stride);
  const int32_t offset = w.extension + w.clip_x_offset - w.surfaces[w.current].key;
  const float lo = stretched_x(r.lo, at), hi = stretched_x(r.hi, at);
  // The ends are exclusive, so two pixels of slack need + 3 on the far side. Unstretched vertices
  // from x 10 to 20 at offset 80 mark 88 to 103, which is columns 88 through 102.
  gl_mark_wide_dirty(w.current, int32_t(std::floor(lo)) + offset - 2, int32_t(std::floor(r.y_lo)) - 2,
                     int32_t(std::ceil(hi)) + offset + 3, int32_t(std::ceil(r.y_hi)) + 3);
}

const GlWideTarget* gl_replicate_flat_to_wide(const FlatVertex* vertices, int32_t count,
                                              const GlFlatRecordState& state, int32_t wide_class,
                                              GlWideTarget* queued) {
  // While a backdrop is being drawn its two triangles are refused here, because
  // gl_draw_wide_backdrop fills the whole surface itself.
  if (count <= 0 || gl_wide.current < 0 || gl_wide.backdrop_drawing) return nullptr;
  const float* floats = reinterpret_cast<const float*>(vertices);
  const GlPlacement at = stretch_of(wide_class, current_wide_target().at);
  // With backdrop stretching on, flat batches are never skipped in favour of the band copy,
  // whatever their class.
  if (!wide_draw_due(floats, count, kFlatStride, !gl_backdrop_stretch_on, state.check_mask, at)) return nullptr;
  count_stretch(at);
  if (queue_wide(state.lines)) {
    gl_set_queued_wide_transform(queued, at);
    // If the queue does not take the batch, control falls through and it is drawn at once, so it
    // is not lost.
    if (gl_queue_flat_for_windows(vertices, count, state, queued)) return queued;
  }
  const GlWideTarget direct = gl_wide_setup_draw(at);
  // Ablation mode 2 sets the surface up but draws nothing into it.
  if (gl_controls.ws_ablate != 2) gl_draw_flat_record(vertices, count, state, direct.at);
  leave_wide();
  return nullptr;
}

const GlWideTarget* gl_replicate_textured_to_wide(const TexturedVertex* vertices, int32_t count,
                                                  const GlTexturedKey& key, bool any_filter, bool check_mask,
                                                  GlWideTarget* queued) {
  if (count <= 0 || gl_wide.current < 0) return nullptr;
  const float* floats = reinterpret_cast<const float*>(vertices);
  const GlPlacement at = stretch_of(key.wide_class, current_wide_target().at);
  // Only class 0 may rely on the band copy: a stretched batch lands elsewhere than the copy would
  // put it.
  if (!wide_draw_due(floats, count, kTexturedStride, key.wide_class == 0, check_mask, at)) return nullptr;
  count_stretch(at);
  if (queue_wide(false)) {
    gl_set_queued_wide_transform(queued, at);
    if (gl_queue_textured_for_windows(vertices, count, key, any_filter, check_mask, queued)) return queued;
  }
  const GlWideTarget direct = gl_wide_setup_draw(at);
  if (gl_controls.ws_ablate != 2) {
    gl_draw_textured_record(vertices, count, key, any_filter, check_mask, direct.at, false);
  }
  leave_wide();
  return nullptr;
}

bool gl_draw_wide_backdrop(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t c15) {
  GlWideState& ws = gl_wide;
  if (ws.current < 0) return false;
  const int32_t origin = ws.surfaces[ws.current].key;
  // The rectangle must reach both band edges; anything narrower is left to the caller with no
  // state changed.
  if (x > origin || x + w < origin + band_width()) return false;
  // Earlier primitives have to land before the backdrop, or it would end up beneath them in the
  // wrong order.
  gl_flush_batches(kSiteBackdrop);
  const GlDrawState& d = gl_draw;
  const uint32_t cs[3] = {c15, c15, c15};
  const int32_t xa[3] = {x, x + w, x}, ya[3] = {y, y, y + h};
  const int32_t xb[3] = {x + w, x, x + w}, yb[3] = {y, y + h, y + h};
  ws.backdrop_drawing = true;
  gl_draw_untextured(3, xa, ya, cs, false);
  gl_draw_untextured(3, xb, yb, cs, false);
  gl_note_batch_flush(kFlatBatch, kSiteBackdrop);
  // The flush comes before the flag is cleared, so the triangles are still marked as backdrop when
  // the batch goes out.
  gl_flush_flat_batch();
  ws.backdrop_drawing = false;
  if (gl_controls.ws_ablate == 1) return true;
  // The same colour over the rows in the draw area, across the whole surface.
  const int32_t top = std::max({y, d.draw_top, 0}), bottom = std::min({y + h, d.draw_bottom + 1, 512});
  if (bottom <= top) return true;
  // Batches still queued for the surface land before the fill.
  gl_flush_hires_windows();
  // The fill may test the mask, so the stencil must be current before it is drawn.
  gl_rebuild_wide_stencil_if_needed();
  const int32_t scale = ws.surfaces[ws.current].scale;
  GlWideTarget t = current_wide_target();
  // The clip insets are overridden, as the backdrop is to cover the margins up to both surface
  // edges.
  t.scissor_x = 0;
  t.scissor_w = t.width;
  t.scissor_y = top * scale;
  t.scissor_h = (bottom - top) * scale;
  bind_wide_target(t);
  // Undoes the placement's offset so the quad lands on columns 0 and width: an offset of -240 and
  // a width of 480 give x 240 to 720.
  const float left = -t.at.x_offset, right = float(ws.width) - t.at.x_offset;
  const float code = d.set_mask ? 1.0f : 0.0f;
  const auto corner = [c15, code](float cx, float cy) {
    // Five-bit channels are scaled by 8, so 31 becomes 248 / 255 and not full intensity. The code
    // component carries the mask bit to write.
    return FlatVertex{cx, cy, float(c15 & 31) * 8.0f / 255.0f, float((c15 >> 5) & 31) * 8.0f / 255.0f,
                      float((c15 >> 10) & 31) * 8.0f / 255.0f, code};
  };
  const FlatVertex quad[6] = {corner(left, float(top)),    corner(right, float(top)),
                              corner(left, float(bottom)), corner(right, float(top)),
                              corner(left, float(bottom)), corner(right, float(bottom))};
  const GlFlatRecordState st{d.semi_enabled ? d.semi_mode : -1, d.set_mask, d.check_mask, false, kDepthNone, false};
  if (gl_controls.ws_ablate != 2) gl_draw_flat_record(quad, 6, st, t.at);
  leave_wide();
  // Marked after the fill, with the exclusive rows computed above; a masked fill leaves the
  // stencil exact and needs no mark.
  if (!d.check_mask) gl_mark_wide_dirty(ws.current, 0, top, ws.width, bottom);
  return true;
}

// The order of the tests is the priority: a flat backdrop wins, then the class mode if enabled,
// and only then the geometric test, which tagged sprites skip. Needs a current surface and a count
// of at least 1.
int32_t gl_wide_class_on_surface(const int32_t* xs, int32_t count, bool textured) {
  const GlWideState& w = gl_wide;
  if (w.width <= 0 || !gl_backdrop_stretch_on) return 0;
  if (!textured && gl_rt_ws_flat_backdrop()) return 1;  // the game's flat backdrop
  if (gl_backdrop_by_class) return gl_rt_ws_backdrop_class();
  if (band_width() <= 0 || gl_rt_ws_sprite_tagged()) return 0;
  // Within the edge threshold of the band: part of the backdrop.
  constexpr int32_t kEdgeThreshold = 24;
  const int32_t origin = w.surfaces[w.current].key;
  const auto [lo, hi] = std::minmax_element(xs, xs + count);
  // With key 0 and a band of 320, a primitive within -24 to 344 counts as backdrop; one reaching
  // 345 does not.
  return *lo >= origin - kEdgeThreshold && *hi <= origin + band_width() + kEdgeThreshold ? 1 : 0;
}

void gl_rebuild_wide_stencil(int32_t slot, bool margins_only) {
  if (slot < 0 || slot >= kWideSurfaceSlots) return;
  GlWideSurface& s = gl_wide.surfaces[slot];
  if (!s.framebuffer || s.dirty_x1 <= s.dirty_x0 || s.dirty_y1 <= s.dirty_y0) return;
  const int32_t width = gl_wide.width, margin = gl_wide.extension, k = s.scale;
  // Turns native columns into surface pixels and skips empty ranges, which lets the margin calls
  // below pass ranges that the dirty rectangle does not reach.
  const auto rebuild = [&s, width, k](int32_t x0, int32_t x1) {
    if (x1 > x0)
      gl_rebuild_stencil_rect(s.framebuffer, width * k, 512 * k, x0 * k, s.dirty_y0 * k, (x1 - x0) * k,
                              (s.dirty_y1 - s.dirty_y0) * k);
  };
  if (margins_only && margin > 0 && margin < width - margin) {
    rebuild(s.dirty_x0, std::min(s.dirty_x1, margin));
    rebuild(std::max(s.dirty_x0, width - margin), s.dirty_x1);
    // With width 480, margins of 80 and dirty columns 60 to 420, the calls above rebuild 60 to 80
    // and 400 to 420, and 80 to 400 stays dirty with its rows unchanged.
    const int32_t x0 = std::max(s.dirty_x0, margin), x1 = std::min(s.dirty_x1, width - margin);
    if (x1 > x0) {
      s.dirty_x0 = x0;
      s.dirty_x1 = x1;
      return;
    }
  } else {
    rebuild(s.dirty_x0, s.dirty_x1);
  }
  // Reached when nothing inside the band is left to do; zeros make the rectangle empty.
  s.dirty_x0 = s.dirty_x1 = s.dirty_y0 = s.dirty_y1 = 0;
}

void gl_rebuild_wide_stencil_if_needed() {
  const GlWideState& w = gl_wide;
  if (w.current < 0 || !gl_draw.check_mask || gl_device.display_scale <= 1 || full_stencil_rebuilds()) return;
  const GlWideSurface& s = w.surfaces[w.current];
  if (s.dirty_x1 <= s.dirty_x0 || s.dirty_y1 <= s.dirty_y0) return;
  if (gl_controls.wide_fast && !wide_extras_active()) return;
  // Queued batches may still change the mask bits, so they must be drawn before the stencil is
  // derived.
  gl_flush_hires_windows();
  gl_rebuild_wide_stencil(w.current, false);
}

void gl_rebuild_all_wide_stencils() {
  GlWideState& w = gl_wide;
  // These conditions mirror the ones under which gl_wide_refresh_center recopies the band and
  // marks it dirty again, so rebuilding the band here could be wasted work.
  const bool band_refreshable =
      gl_controls.wide_fast && !gl_rt_ws_frame_is_2d() && !w.clip_enable && 2 * w.extension < w.width;
  for (int i = 0; i < kWideSurfaceSlots; ++i) {
    GlWideSurface& s = w.surfaces[i];
    if (!s.framebuffer) continue;
    if (gl_device.display_scale <= 1 || (i == 0 && full_stencil_rebuilds()))
      gl_mark_wide_dirty(i, 0, 0, w.width, 512);
    gl_rebuild_wide_stencil(i, gl_device.display_scale > 1 && band_refreshable && !full_stencil_rebuilds());
  }
}
