// A renderer backend that records the rectangles and triangles it is asked
// to draw, with the software rasteriser's table for everything else.
#pragma once

#include <cstdint>
#include <vector>

#include "gpu/gpu.h"

struct RecordedDraw {
  char kind;  // 'r' rectangle, 's' sprite, 't' triangle
  int x, y, w, h;  // triangles: x and y of their first vertex
  int xs[3];
};

inline std::vector<RecordedDraw>& recorded_draws() {
  static std::vector<RecordedDraw> draws;
  return draws;
}

inline void record_triangle(int x0, int y0, int x1, int x2) {
  recorded_draws().push_back({'t', x0, y0, 0, 0, {x0, x1, x2}});
}

inline const RendererBackend* recording_backend() {
  static const RendererBackend table = [] {
    RendererBackend b = gpu_soft_backend;
    b.name = "recording";
    b.draw_rect = [](int x, int y, int w, int h, uint32_t) { recorded_draws().push_back({'r', x, y, w, h, {}}); };
    b.draw_sprite = [](int x, int y, int w, int h, int, int, int, int, uint32_t) {
      recorded_draws().push_back({'s', x, y, w, h, {}});
    };
    b.draw_sprite_uv = [](int x, int y, int w, int h, int, int, int, int, int, int, uint32_t) {
      recorded_draws().push_back({'s', x, y, w, h, {}});
    };
    b.draw_flat_triangle = [](int x0, int y0, int x1, int, int x2, int, uint32_t) {
      record_triangle(x0, y0, x1, x2);
    };
    b.draw_shaded_triangle = [](int x0, int y0, uint32_t, int x1, int, uint32_t, int x2, int, uint32_t) {
      record_triangle(x0, y0, x1, x2);
    };
    b.draw_textured_triangle = [](int x0, int y0, int, int, int x1, int, int, int, int x2, int, int, int, int, int,
                                  uint32_t) { record_triangle(x0, y0, x1, x2); };
    return b;
  }();
  return &table;
}
