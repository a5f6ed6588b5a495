// The displayed area read at the internal resolution.
#include <cstdint>
#include <limits>

#include "gpu/soft_raster_api.h"
#include "render_gl/gl_coherency_ops.h"
#include "render_gl/gl_coherency_state.h"
#include "render_gl/gl_state.h"
#include "render_gl/render_gl.h"

// Reads the display through GL when it can and falls back to the software renderer on the CPU
// copy. The row size is worked out in 64 bits, so a large width cannot wrap and pass the stride
// test: width 320 at scale 4 needs 5120 bytes.
int32_t capture_display_hires(uint32_t* out, int32_t stride, int32_t x, int32_t y, int32_t width, int32_t height) {
  gl_sync_render_thread("capture_display_hires");
  const int64_t row_bytes = int64_t(width) * gl_device.display_scale * 4;
  if (width <= 0 || height <= 0 || out == nullptr || stride < row_bytes) return 0;
  gl_sync_24bit_display_mode();
  // A 24-bit display is shown from the CPU copy, so it is captured from there too.
  if (stride > 0 && stride % 4 == 0 && gl_active() && !gl_coh.display_24bit) {
    // No capacity is known here, so none is enforced; the stride test above covers row length and
    // the caller must supply enough rows.
    const int32_t read = gl_read_scaled_vram(x, y, width, height, out, stride, std::numeric_limits<int32_t>::max(),
                                             nullptr, nullptr);
    if (read > 0) return read;
  }
  // Also reached when the stride is not a multiple of 4 or the GL read returned nothing.
  gl_download_vram();
  return gpu_soft_render_display_hires(out, stride, x, y, width, height);
}

int32_t read_display_hires(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out, int32_t capacity,
                           int32_t* out_width, int32_t* out_height) {
  gl_sync_render_thread("read_display_hires");
  // Rows are packed tight: width 320 at scale 2 gives 2560 bytes.
  return gl_read_scaled_vram(x, y, width, height, out, width * gl_device.display_scale * 4, capacity, out_width,
                             out_height);
}
