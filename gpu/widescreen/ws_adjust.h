// Widescreen adjustment of primitive coordinates, as the GP0 executor applies
// it before the draw offset. Every step returns at once with widescreen off.
#pragma once

#include <cstdint>

#include "gpu/widescreen/ws_engine.h"

// ---- HUD and backdrop settings ----

void gpu_ws_set_hud_corners(int flag);
void gpu_ws_set_hud_mode(int tag_rects);
// Packets in [lo, hi) (guest addresses) are HUD elements that move to the
// nearer native-wide edge.
void gpu_ws_set_left_hud_packets(uint32_t lo, uint32_t hi);
void gpu_ws_set_nw_backdrop(int flag);
// The current command's packet lies in the left HUD packet range.
bool gpu_ws_in_left_hud_range();

// ---- Squash arithmetic (projection ratio d'/n') ----

int32_t gpu_ws_squash(int32_t a);  // of an offset from an anchor, halves away from zero
int32_t gpu_ws_squash_width(int32_t w);
int32_t gpu_ws_squash_about(int32_t a, int32_t anchor, double s);
double gpu_ws_ui_size_factor();
// The duplicate-draw side of the dispatch: -1 normally, 0 or 1 while the
// left or right copy of a duplicated UI primitive runs.
void gpu_ws_set_duplicate_side(int side);
int32_t gpu_ws_duplicate_offset();
// Primitives squashed about their HUD group's anchor so far.
uint64_t gpu_ws_ui_anchored_count();

// ---- Per-primitive steps ----

// The display height, 240 while unknown.
int32_t gpu_ws_display_height();

int32_t gpu_ws_hud_shift(int32_t x, int32_t w);
void gpu_ws_shift_vertices_x(int32_t* xs, int n);
void gpu_ws_widen_fullscreen_rect(int32_t* x, int32_t y, int32_t* w, int32_t h);
void gpu_ws_stretch_edge_quad(int32_t* xs, const int32_t* ys);
// HUD groups of the prescan: vertices and rectangles squash about their
// group's anchor. 1 when changed.
int gpu_ws_anchor_vertices(int32_t* xs, int32_t* ys, int n);
// Projection: the anchor X of a side-tagged packet (the picture's left edge,
// centre or right edge by the tag's sign); 1 when found.
int gpu_ws_tagged_anchor_x(int32_t* anchor_x);
void gpu_ws_adjust_quad(int32_t* xs, int32_t* ys);
int gpu_ws_adjust_rect(int32_t* x, int32_t* y, int32_t* w, int32_t* h);
struct WsRect {
  int32_t x, y, w, h;
};
// The pieces a tagged backdrop band or strip adds in the native-wide margins
// (0, 1 or 2, left first).
int gpu_ws_band_pieces(const int32_t* xs, const int32_t* ys, WsRect pieces[2]);
int32_t gpu_ws_adjust_sprite(int32_t* x, int32_t* y, int32_t w, int32_t h);
int32_t gpu_ws_draw_area_margin();
