// The native-wide planes of the software rasteriser: one per displayed
// buffer, selection, clears and margin fills, the backdrop stretch of the
// wide pass, and the read-out.
#include <cmath>
#include <cstdlib>

#include "gpu/backdrop_stretch.h"
#include "gpu/soft_raster.h"
#include "gpu/widescreen/ws_tags.h"

namespace {

SoftWidePlanes& wide = soft.wide;

int64_t plane_pixels() { return int64_t(wide.width) * soft.scale * soft.scale * kVramHeight; }

// Clears the selection too, since `current` points to one of these planes and would otherwise
// dangle.
void free_planes() {
  for (int i = 0; i < kWidePlaneSlots; ++i) {
    std::free(wide.plane[i]);
    wide.plane[i] = nullptr;
    wide.buffer_x[i] = -1;
  }
  wide.current = nullptr;
}

uint16_t* existing_plane(int buffer_x) {
  if (wide.width <= 0) return nullptr;
  for (int i = 0; i < kWidePlaneSlots; ++i)
    if (wide.plane[i] && wide.buffer_x[i] == buffer_x) return wide.plane[i];
  return nullptr;
}

// Rows [first, first + rows) of video memory as plane rows, clipped to the plane.
struct PlaneRows {
  int32_t begin, end;
};

// At scale 2, first -2 with 10 rows gives begin 0 and end 16. A range wholly outside leaves begin
// at or past end, and fill_columns then writes nothing.
PlaneRows plane_rows(int first, int rows) {
  const int s = soft.scale;
  return {std::max(first * s, 0), std::min((first + rows) * s, kVramHeight * s)};
}

void fill_columns(uint16_t* plane, PlaneRows r, int32_t left, int32_t right, uint16_t colour) {
  const int64_t pitch = int64_t(wide.width) * soft.scale;
  for (int32_t y = r.begin; y < r.end; ++y) std::fill(plane + y * pitch + left, plane + y * pitch + right, colour);
}

void convert_row(const uint16_t* row, int64_t n, uint32_t* out) {
  for (int64_t j = 0; j < n; ++j) out[j] = soft_argb(row[j]);
}

}  // namespace

void gpu_soft_wide_configure(int width, int extension) {
  if (width <= 0) {
    free_planes();
    wide.width = wide.ext = 0;
    return;
  }
  // Plane size follows the width, so a new width frees the old planes, while a new extension alone
  // keeps them and their pixels.
  if (width != wide.width) free_planes();
  wide.width = width;
  wide.ext = extension;
}

void soft_wide_drop_planes() { free_planes(); }

int gpu_soft_set_wide_clip(int enable, int x_offset, int left, int right) {
  // Zeroing the rest makes a disabled clip compare equal whatever values come with it, so a
  // repeated disable returns 0.
  if (!enable) x_offset = left = right = 0;
  if (enable == wide.clip_enable && x_offset == wide.x_offset && left == wide.clip_left &&
      right == wide.clip_right)
    return 0;
  wide.clip_enable = enable;
  wide.x_offset = x_offset;
  wide.clip_left = left;
  wide.clip_right = right;
  return 1;
}

// Returns the buffer's plane, or puts a zeroed one in the first free slot. Null means wide planes
// are off, memory ran out or no slot is free.
uint16_t* gpu_soft_wide_plane(int buffer_x) {
  if (wide.width <= 0) return nullptr;
  if (uint16_t* found = existing_plane(buffer_x)) return found;
  for (int i = 0; i < kWidePlaneSlots; ++i) {
    if (wide.plane[i]) continue;
    auto* pixels = static_cast<uint16_t*>(std::calloc(size_t(plane_pixels()), sizeof(uint16_t)));
    if (!pixels) return nullptr;
    wide.plane[i] = pixels;
    wide.buffer_x[i] = buffer_x;
    return pixels;
  }
  return nullptr;  // four buffers already have planes; none is given up
}

void gpu_soft_wide_begin(int buffer_x) {
  wide.current = gpu_soft_wide_plane(buffer_x);
  wide.base = buffer_x;
}

void gpu_soft_wide_end() { wide.current = nullptr; }

void gpu_soft_wide_clear(int buffer_x, int first, int rows, uint32_t colour) {
  uint16_t* plane = gpu_soft_wide_plane(buffer_x);
  if (!plane) return;
  fill_columns(plane, plane_rows(first, rows), 0, wide.width * soft.scale, uint16_t(colour));
}

void gpu_soft_wide_fill_margins(int buffer_x, int first, int rows, uint32_t colour, int sides) {
  uint16_t* plane = gpu_soft_wide_plane(buffer_x);
  if (!plane) return;
  const int32_t m = wide.ext * soft.scale, pw = wide.width * soft.scale;
  // Nothing is filled when there is no margin or the two would meet. With width 426, ext 53 and
  // scale 2, m is 106 and pw 852, so the right margin is columns 746 to 851.
  if (m <= 0 || 2 * m >= pw) return;
  const PlaneRows r = plane_rows(first, rows);
  if (sides & 1) fill_columns(plane, r, 0, m, uint16_t(colour));
  if (sides & 2) fill_columns(plane, r, pw - m, pw, uint16_t(colour));
}

int gpu_soft_render_wide_display(uint32_t* out, int pitch, int buffer_x, int first, int rows) {
  const uint16_t* plane = existing_plane(buffer_x);
  const int s = soft.scale;
  if (!plane || rows * s <= 0) return 0;
  const int64_t pw = int64_t(wide.width) * s;
  for (int i = 0; i < rows * s; ++i) {
    // Rows beyond the plane repeat its first or last row, so the output still gets rows * s lines.
    const int row = std::clamp(first * s + i, 0, kVramHeight * s - 1);
    convert_row(plane + row * pw, pw, reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + int64_t(pitch) * i));
  }
  return int(pw * s * rows);
}

int gpu_soft_wide_dump_full(uint32_t* out, int capacity, int* out_width, int* out_height, int buffer_x) {
  const uint16_t* plane = existing_plane(buffer_x);
  if (!plane || capacity < plane_pixels()) return 0;
  convert_row(plane, plane_pixels(), out);
  if (out_width) *out_width = wide.width * soft.scale;
  if (out_height) *out_height = kVramHeight * soft.scale;
  return int(plane_pixels());
}

int gpu_soft_wide_width() { return wide.width; }

// The clip bounds are inclusive, so the right and bottom ones end on the last scaled pixel: at
// scale 2, draw_bottom 239 gives row 479, and width 426 with clip_right 10 gives column 831.
SoftDrawTarget soft_wide_target() {
  const int s = soft.scale;
  return SoftDrawTarget{wide.current,
                        wide.width * s,
                        kVramHeight * s,
                        s,
                        s * wide.clip_left,
                        s * soft.draw_top,
                        s * (wide.width - wide.clip_right) - 1,
                        s * soft.draw_bottom + s - 1,
                        false};
}

// Added to a video-memory X to get an unscaled plane column: with ext 53, x_offset 0 and base 320,
// X 320 lands on column 53.
int32_t soft_wide_offset() { return wide.ext + wide.x_offset - wide.base; }

// Requires a picture width above zero, because soft_wide_stretch_x divides by it.
bool soft_wide_stretches() {
  return gl_backdrop_stretch_on != 0 && wide.width > 0 && wide.width - 2 * wide.ext > 0 &&
         gpu_ws_backdrop_class() != 0;
}

// Scales about the picture's centre, in video-memory coordinates, so the offset is added
// afterwards. With no percentage, width 426, ext 53 and base 0, the centre is 160 and the factor
// 1.33125: x 0 becomes -53, and adding ext brings it to plane column 0.
int32_t soft_wide_stretch_x(int32_t x) {
  const int32_t picture = wide.width - 2 * wide.ext;
  const float centre = float(wide.base) + float(picture) * 0.5f;
  const float factor =
      gl_backdrop_stretch_pct > 0 ? float(gl_backdrop_stretch_pct) / 100.0f : float(wide.width) / float(picture);
  const float v = (float(x) - centre) * factor + centre;
  // The cast truncates toward zero, so the half is added away from zero to round both signs alike.
  return int32_t(v < 0 ? v - 0.5f : v + 0.5f);
}

void soft_wide_vertices(const int* x, const int* y, int* wx, int* wy) {
  const int s = soft.scale;
  const int32_t o = soft_wide_offset();
  // Precise positions come out already scaled, so only the offset is multiplied by s; they are not
  // stretched.
  if (soft.precise_flag) {
    for (int i = 0; i < 3; ++i) {
      wx[i] = soft_precise_pixels(soft.precise_x[i], s) + s * o;
      wy[i] = soft_precise_pixels(soft.precise_y[i], s);
    }
    return;
  }
  const bool stretch = soft_wide_stretches();
  for (int i = 0; i < 3; ++i) {
    wx[i] = s * ((stretch ? soft_wide_stretch_x(x[i]) : x[i]) + o);
    wy[i] = s * y[i];
  }
}
