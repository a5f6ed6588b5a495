// Geometry the widescreen engine shares: grouping UI boxes with their
// anchors, widening a field-of-view angle, and the widened aspect cone.
#pragma once

#include <cstdint>

struct WsUiBox {
  uint32_t kind;  // boxes of one kind join more readily
  int32_t x, w, y, h;
  int32_t anchor;  // out: anchor X of the box's group
  uint32_t group;  // out: the group's root index
};

// Whether four points are the four distinct corners of their bounding box
// (an axis-aligned rectangle of non-zero width and height).
bool gpu_quad_is_axis_rect(const int32_t* xs, const int32_t* ys);

// The anchor of the screen third holding the centre of [x, x + w): 0 for
// the left third, width for the right one, width / 2 for the middle.
int32_t gpu_ws_third_offset(int32_t x, int32_t w, int32_t width);
// Returns 1 (nothing done) without boxes or width, else 0.
int gpu_ws_group_ui_boxes(WsUiBox* boxes, int count, int32_t width, int centre_all, int in_place);
// A 12-bit half-angle (0..1023) widened by a margin in pixels per side.
int32_t gpu_ws_widen_angle(int32_t angle, int32_t margin);
// Whether an object at offset (a, b, c) lies inside the view cone along
// (d, e, f) of cosine g/1024, widened horizontally by margin h.
int gpu_ws_cone_visible(double a, double b, double c, double d, double e, double f, double g, double h);
