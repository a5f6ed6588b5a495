// Where presented pictures and overlays land in the drawable.
#pragma once

#include <cstdint>

struct GlRect {
  int x, y, w, h;
};

// The picture's rectangle at aspect num:den, after the output-aspect and
// fill-screen settings; y counts from the bottom like GL's viewport, which
// for a centred rectangle is the same number.
// PS1_CALVANE_FILL_SCREEN beginning with "1".
bool gl_fill_screen();
void gl_output_rect(int drawable_w, int drawable_h, int aspect_num, int aspect_den, int* x, int* y, int* w, int* h);

enum class OverlaySlot { Text = 1, Side = 2, Toast = 3, Menu = 4 };
// Where an overlay image of w x h lands, measured from the top-left; slide is
// how far the toast has come in (0..1).
GlRect gl_overlay_placement(OverlaySlot slot, int drawable_w, int drawable_h, int w, int h, float slide);

// One overlay image: BGRA pixels, rows top first; slide only for the toast.
struct OverlayImage {
  const uint32_t* pixels;
  int w, h;
  float slide;
};
// Where the overlays come from: fills the slot's image and returns true when
// it has one. The on-screen text, side panel, toast and menu owners set it.
using OverlaySource = bool (*)(OverlaySlot slot, OverlayImage* image);
void gl_set_overlay_source(OverlaySource source);
// The slot's image from the source; false when it has none.
bool gl_overlay_source_image(OverlaySlot slot, OverlayImage* image);
// The slot's image for this present: the recorded one while the worker
// replays a recorded present, else the source's.
bool gl_overlay_image(OverlaySlot slot, OverlayImage* image);
