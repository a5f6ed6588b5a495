// Moving, squashing and widening primitives for the widened picture.
#include "gpu/widescreen/ws_adjust.h"

#include <algorithm>
#include <cmath>

#include "gpu/display.h"
#include "gpu/gpu_state.h"
#include "gpu/widescreen/ws_geometry.h"
#include "gpu/widescreen/ws_local_viewport.h"
#include "gpu/widescreen/ws_prescan.h"
#include "gpu/widescreen/ws_state.h"
#include "gpu/widescreen/ws_surface.h"
#include "gpu/widescreen/ws_tags.h"
#include "gpu/widescreen/ws_wide_region.h"

namespace {

struct HudSettings {
  bool corners = false;
  bool tag_rects = false;
  // Half-open address range; equal bounds, as at the start, match no packet.
  uint32_t left_lo = 0, left_hi = 0;
  bool backdrop = false;
};
HudSettings hud;
// -1 means that no duplicate is being drawn, and gpu_ws_duplicate_offset then answers 0.
int duplicate_side = -1;
uint64_t ui_anchored = 0;  // primitives squashed about their HUD group's anchor

// Vertices within this many pixels of a side count as on it.
constexpr int32_t kEdgeSlack = 24;

// At a ratio of 1 a squash would change nothing, so the adjusting functions leave early.
bool ratio_applies() { return ws_settings.proj_num != ws_settings.proj_den; }

int32_t base_width() { return gpu_display_base_width(); }

// The packet address without its segment bits, or none.
bool packet_address(uint32_t* out) {
  const uint32_t source = gpu_regs.gp0_cmd_source_addr;
  // All ones marks a command without a source address. Otherwise the top three bits go, so
  // 0x80012340 and 0x00012340 compare equal.
  if (source == 0xFFFFFFFFu) return false;
  *out = source & 0x1FFFFFFF;
  return true;
}

// Halves round away from zero on both sides: 7/2 gives 4 and -7/2 gives -4, so shapes stay
// symmetric about their anchor. den must be positive.
int32_t round_div_away(int64_t num, int64_t den) {
  return int32_t(num >= 0 ? (num + den / 2) / den : (num - den / 2) / den);
}

int32_t stretch_about(int32_t x, int32_t centre, int32_t num, int32_t den) {
  return centre + round_div_away(int64_t(x - centre) * num, den);
}

}  // namespace

int32_t gpu_ws_display_height() {
  DisplayGeometry g;
  gpu_display_geometry(&g);
  return g.height > 0 ? g.height : 240;
}

void gpu_ws_set_hud_corners(int flag) { hud.corners = flag != 0; }
void gpu_ws_set_hud_mode(int tag_rects) { hud.tag_rects = tag_rects != 0; }

void gpu_ws_set_left_hud_packets(uint32_t lo, uint32_t hi) {
  hud.left_lo = lo & 0x1FFFFFFF;
  hud.left_hi = hi & 0x1FFFFFFF;
}

void gpu_ws_set_nw_backdrop(int flag) { hud.backdrop = flag != 0; }

bool gpu_ws_in_left_hud_range() {
  uint32_t packet = 0;
  return hud.left_lo < hud.left_hi && packet_address(&packet) && packet >= hud.left_lo && packet < hud.left_hi;
}

// With proj_num 4 and proj_den 3, 100 becomes 75 and -30 becomes -23.
int32_t gpu_ws_squash(int32_t a) {
  return round_div_away(int64_t(a) * ws_settings.proj_den, ws_settings.proj_num);
}

int32_t gpu_ws_squash_width(int32_t w) {
  const int32_t n = ws_settings.proj_num, d = ws_settings.proj_den;
  // Kept at 1 or more so that a thin primitive does not vanish.
  return std::max(1, int32_t((int64_t(w) * d + n / 2) / n));
}

int32_t gpu_ws_squash_about(int32_t a, int32_t anchor, double s) {
  if (s >= 1) return anchor + gpu_ws_squash(a - anchor);
  // Both factors are applied before the single rounding. At 4/3 with s 0.5, a point 100 from the
  // anchor lands at 37.5, rounded to 38.
  const double squashed = double(ws_settings.proj_den) * (a - anchor) / ws_settings.proj_num;
  return anchor + int32_t(std::lround(s * squashed));
}

double gpu_ws_ui_size_factor() {
  const WsSettings& s = ws_settings;
  if (s.proj_num <= 0 || s.mode == kWsNativeWide || !s.auto_ui_proportional) return 1;
  // e compares the widening with 4/3. At proj 4/3 it is 1 and the factor stays 1; at 7/4 it is
  // about 0.762, and its square root gives a factor of about 0.873.
  const double e = s.proj_den * (4.0 / 3.0) / s.proj_num;
  return e >= 1 ? 1 : std::sqrt(e);
}

void gpu_ws_set_duplicate_side(int side) { duplicate_side = side; }
uint64_t gpu_ws_ui_anchored_count() { return ui_anchored; }

int32_t gpu_ws_duplicate_offset() {
  if (duplicate_side < 0) return 0;
  const int32_t w = base_width();
  // Moves the picture's centre to a quarter point: with width 320, side 1 gives 240 - 160 = 80 and
  // the other side 80 - 160 = -80.
  return (duplicate_side == 1 ? 3 * w : w) / 4 - w / 2;
}

// Answers how far an element moves into the margin. Explicit anchors and side tags decide first;
// the guess from screen position is used only when corners are enabled or the packet lies in the
// left HUD range.
int32_t gpu_ws_hud_shift(int32_t x, int32_t w) {
  if (ws_settings.mode != kWsNativeWide || !gpu_ws_nw_active()) return 0;
  // Packets placed in wide coordinates are already where they belong.
  if (gpu_ws_wide_coord_region_set() && gpu_ws_wide_coords_tagged()) return 0;
  const int32_t ext = gpu_ws_nw_extension();
  if (ext <= 0) return 0;
  int side = 0;
  // Here a side of 0 goes left with the negative ones, while a side tag of 0 in the next lookup
  // keeps its place.
  if (gpu_ws_anchor_side(&side)) return side > 0 ? ext : -ext;
  if (gpu_ws_side_tag_lookup(&side)) return side > 0 ? ext : side < 0 ? -ext : 0;
  if (!hud.corners && !gpu_ws_in_left_hud_range()) return 0;
  // Sprites of the tagged sprite routine keep their place unless rectangles go by tags.
  if (ws_settings.sprite_anchor_addr && !hud.tag_rects && gpu_ws_is_sprite_tagged()) return 0;
  // Screen thirds of the span: left third to the left edge, right third to
  // the right edge, the middle stays.
  const int32_t width = base_width();
  // Six times the span's centre, which avoids halves and thirds in integers. For width 320, x 10
  // and w 40 it is 180, below 640, so the span moves left by ext.
  const int64_t f = 3 * int64_t(w) + 6 * int64_t(x);
  if (f < 2 * width) return -ext;
  if (f > 4 * width) return ext;
  return 0;
}

// One shift is applied to all vertices, so the shape keeps its width. A side tag takes precedence;
// without one, a configured sprite anchor address leaves the vertices alone, and otherwise their
// bounding span goes through gpu_ws_hud_shift.
void gpu_ws_shift_vertices_x(int32_t* xs, int n) {
  if (ws_settings.mode != kWsNativeWide) return;
  int32_t shift = 0;
  int side = 0;
  if (gpu_ws_nw_active() && gpu_ws_side_tag_lookup(&side)) {
    const int32_t ext = std::max(0, gpu_ws_nw_extension());
    shift = side > 0 ? ext : side < 0 ? -ext : 0;
  } else if (ws_settings.sprite_anchor_addr) {
    return;
  } else {
    const int32_t lo = *std::min_element(xs, xs + n), hi = *std::max_element(xs, xs + n);
    shift = gpu_ws_hud_shift(lo, hi - lo);
  }
  for (int i = 0; i < n && shift; ++i) xs[i] += shift;
}

void gpu_ws_widen_fullscreen_rect(int32_t* x, int32_t y, int32_t* w, int32_t h) {
  if (ws_settings.mode != kWsNativeWide || !gpu_ws_nw_active()) return;
  // Only a rectangle covering the whole base picture grows. With width 320 and an extension of 53,
  // x 0 and w 320 become -53 and 426.
  if (*x <= 0 && y <= 0 && *x + *w >= base_width() && y + h >= gpu_ws_display_height()) {
    const int32_t ext = gpu_ws_nw_extension();
    *x -= ext;
    *w += 2 * ext;
  }
}

void gpu_ws_stretch_edge_quad(int32_t* xs, const int32_t* ys) {
  if (!hud.backdrop || ws_settings.mode != kWsNativeWide || !gpu_ws_nw_active()) return;
  int side = 0;
  // A side-tagged quad is placed by its tag, even when that tag is 0, and must not be stretched as
  // well.
  if (gpu_ws_side_tag_lookup(&side)) return;
  const int32_t ext = gpu_ws_nw_extension();
  if (ext < 1) return;
  const int32_t w = base_width();
  const int32_t min_x = *std::min_element(xs, xs + 4), max_x = *std::max_element(xs, xs + 4);
  const int32_t min_y = *std::min_element(ys, ys + 4), max_y = *std::max_element(ys, ys + 4);
  // The quad must reach both sides within the slack and be at least 64 high. At width 320 that
  // means from 24 or less to 296 or more.
  if (min_x > kEdgeSlack || max_x < w - kEdgeSlack || max_y - min_y < 64) return;
  for (int i = 0; i < 4; ++i) {
    const bool near_side = xs[i] - min_x <= kEdgeSlack || max_x - xs[i] <= kEdgeSlack;
    const bool near_row = ys[i] - min_y <= kEdgeSlack || max_y - ys[i] <= kEdgeSlack;
    // Each vertex must lie near a corner of the bounding box, so slanted or irregular shapes stay
    // unstretched.
    if (!near_side || !near_row) return;
  }
  // With width 320 and an extension of 50, x 0 goes to -50 and 320 to 370, while 160 stays put.
  for (int i = 0; i < 4; ++i) xs[i] = stretch_about(xs[i], w / 2, w + 2 * ext, w);
}

namespace {

// Squashes a vertex toward its HUD group's anchor instead of the picture's.
void ui_group_squash(const WsUiItem& group, int32_t* x, int32_t* y) {
  const double s = gpu_ws_ui_size_factor();
  *x = gpu_ws_squash_about(*x, group.anchor, s) + gpu_ws_duplicate_offset();
  // Y follows only when the interface is also shrunk by size; with a factor of 1 the squash is
  // horizontal alone.
  if (s < 1) *y = group.y + int32_t(std::lround((*y - group.y) * s));
}

bool covers_picture_or_large(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  const int32_t w = base_width(), h = gpu_ws_display_height();
  const bool full = left <= 0 && right >= w && top <= 0 && bottom >= h;
  // Large pieces count as background: at 320 x 240, anything over 160 wide and over 60 high.
  return full || (right - left > w / 2 && bottom - top > h / 4);
}

}  // namespace

namespace {

// Side-tagged packets in native-wide mode and tagged sprites are placed by
// their tags, never by a HUD group.
bool placed_by_tags() {
  int side;
  return (gpu_ws_nw_active() && gpu_ws_side_tag_lookup(&side)) || gpu_ws_is_sprite_tagged();
}

// Every X squashed about a side tag's anchor, when the packet has one.
bool squash_about_tagged_anchor(int32_t* xs, int n) {
  int32_t anchor;
  if (!gpu_ws_tagged_anchor_x(&anchor)) return false;
  for (int i = 0; i < n; ++i) xs[i] = anchor + gpu_ws_squash(xs[i] - anchor);
  return true;
}

}  // namespace

int gpu_ws_tagged_anchor_x(int32_t* anchor_x) {
  int side;
  // Frames judged to be 2D keep their places, so a tag gives no anchor there.
  if (!ratio_applies() || ws_decide_frame_is_2d() || !gpu_ws_side_tag_lookup(&side)) return 0;
  const int32_t lx = gpu_local_viewport_x(), w = base_width();
  *anchor_x = lx + (side < 0 ? 0 : side == 0 ? w / 2 : w);
  return 1;
}

// Returns 1 when the vertices were handled here. The tagged anchor has precedence, then placement
// by tags excludes the HUD group, which comes last and may change Y too.
int gpu_ws_anchor_vertices(int32_t* xs, int32_t* ys, int n) {
  if (!ratio_applies()) return 0;
  if (squash_about_tagged_anchor(xs, n)) return 1;
  if (placed_by_tags()) return 0;
  const WsUiItem* group = gpu_ws_ui_group_lookup();
  if (!group) return 0;
  ++ui_anchored;
  for (int i = 0; i < n; ++i) ui_group_squash(*group, &xs[i], &ys[i]);
  return 1;
}

void gpu_ws_adjust_quad(int32_t* xs, int32_t* ys) {
  if (!ratio_applies() || squash_about_tagged_anchor(xs, 4) || placed_by_tags()) return;
  const int32_t min_x = *std::min_element(xs, xs + 4), max_x = *std::max_element(xs, xs + 4);
  const int32_t min_y = *std::min_element(ys, ys + 4), max_y = *std::max_element(ys, ys + 4);
  if (!gpu_quad_is_axis_rect(xs, ys)) {
    // The tag checks failed above, so for a quad that is not an axis-aligned rectangle only the
    // group squash is left to try, without the size limit below.
    gpu_ws_anchor_vertices(xs, ys, 4);
    return;
  }
  if (covers_picture_or_large(min_x, min_y, max_x, max_y)) return;
  if (const WsUiItem* group = gpu_ws_ui_group_lookup()) {
    ++ui_anchored;
    for (int i = 0; i < 4; ++i) ui_group_squash(*group, &xs[i], &ys[i]);
  }
}

int gpu_ws_adjust_rect(int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
  // Returning 0 means that the rectangle was left as it was.
  if (!ratio_applies() || *w <= 0) return 0;
  int32_t anchor;
  if (gpu_ws_tagged_anchor_x(&anchor)) {
    *x = anchor + gpu_ws_squash(*x - anchor);
    *w = gpu_ws_squash_width(*w);
    return 1;
  }
  if (placed_by_tags() || covers_picture_or_large(*x, *y, *x + *w, *y + *h)) return 0;
  const WsUiItem* group = gpu_ws_ui_group_lookup();
  if (!group) return 0;
  ++ui_anchored;
  const double s = gpu_ws_ui_size_factor();
  if (s >= 1) {
    *x = gpu_ws_squash_about(*x, group->anchor, s) + gpu_ws_duplicate_offset();
    *w = gpu_ws_squash_width(*w);
    return 1;
  }
  // Both edges are transformed and the size is their difference, so rectangles of one group that
  // share an edge still meet after rounding.
  const int32_t x0 = gpu_ws_squash_about(*x, group->anchor, s), x1 = gpu_ws_squash_about(*x + *w, group->anchor, s);
  const int32_t y0 = int32_t(std::lround((*y - group->y) * s)), y1 = int32_t(std::lround((*y + *h - group->y) * s));
  *x = x0 + gpu_ws_duplicate_offset();
  *w = std::max(1, x1 - x0);
  *y = group->y + y0;
  *h = std::max(1, y1 - y0);
  return 1;
}

int gpu_ws_band_pieces(const int32_t* xs, const int32_t* ys, WsRect pieces[2]) {
  if (ws_settings.mode != kWsNativeWide || !gpu_ws_nw_active() || !gpu_ws_quad_tagged()) return 0;
  // e is 0 unless the draw area maps to a known buffer position, and then no pieces are made.
  const int32_t e = gpu_ws_draw_area_margin(), w = base_width(), h = gpu_ws_display_height();
  if (e <= 0 || w <= 0) return 0;
  int n = 0;
  // Vertices 0 and 1 are the top left and right, 2 and 3 the bottom ones.
  const bool full_width = xs[0] == xs[2] && xs[0] <= 0 && xs[1] == xs[3] && xs[1] >= w && ys[0] == ys[1] &&
                          ys[2] == ys[3] && ys[0] < ys[2];
  if (full_width) {
    // A band from the top that ends above the bottom, or one from below the
    // top down to the bottom: it continues into both margins.
    if ((ys[0] <= 0) != (ys[2] < h)) return 0;
    // A side that already reaches the margin's end adds no piece. With width 320 and e 50, a band
    // from 0 to 320 of height 30 yields x -50 and x 320, each 50 wide and 30 high.
    if (xs[0] > -e) pieces[n++] = {-e, ys[0], xs[0] + e, ys[2] - ys[0]};
    if (xs[1] < w + e) pieces[n++] = {xs[1], ys[0], w + e - xs[1], ys[2] - ys[0]};
    return n;
  }
  // What remains must run exactly from 0 to the display height.
  if (ys[0] != 0 || ys[1] != 0 || ys[2] != h || ys[3] != h) return 0;
  // A full-height strip at one side continues into that side's margin.
  if (xs[0] == xs[2] && xs[0] <= 0 && xs[0] < xs[1] && xs[0] < xs[3] && xs[0] > -e)
    pieces[n++] = {-e, 0, xs[0] + e, h};
  else if (xs[1] == xs[3] && xs[1] >= w && xs[0] < xs[1] && xs[2] < xs[1] && xs[1] < w + e)
    pieces[n++] = {xs[1], 0, w + e - xs[1], h};
  return n;
}

// Returns the new width, or 0 when the sprite keeps its place and size. An anchor tag is tried
// first, then the rules for rectangles, and last the optional squash by screen third.
int32_t gpu_ws_adjust_sprite(int32_t* x, int32_t* y, int32_t w, int32_t h) {
  if (ws_settings.mode == kWsOff || !ratio_applies() || ws_decide_frame_is_2d()) return 0;
  int32_t anchor_x;
  if (gpu_ws_anchor_tag_lookup(&anchor_x)) {
    *x = anchor_x + gpu_ws_squash(*x - anchor_x);
    return gpu_ws_squash_width(w);
  }
  int32_t adjusted_w = w;
  if (gpu_ws_adjust_rect(x, y, &adjusted_w, &h)) return adjusted_w;
  if (!ws_settings.hud_sprite_squash) return 0;
  const int32_t width = base_width();
  // Six times the centre again, now choosing an anchor. At width 320 and ratio 4/3, a sprite at
  // 280 with width 32 gives 1776, above 1280: it is squashed about 320 to x 290 and width 24.
  const int64_t f = 6 * int64_t(*x) + 3 * int64_t(w);
  const int32_t anchor = f < 2 * width ? 0 : f > 4 * width ? width : width / 2;
  *x = anchor + gpu_ws_squash(*x - anchor);
  return gpu_ws_squash_width(w);
}

int32_t gpu_ws_draw_area_margin() {
  if (ws_settings.mode != kWsNativeWide || !gpu_ws_nw_active()) return 0;
  int32_t buffer_x;
  // Only the success of the lookup counts here; the position itself is not used.
  return gpu_ws_draw_area_buffer_x(&buffer_x) ? gpu_ws_nw_extension() : 0;
}
