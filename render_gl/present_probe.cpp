/*
 * Keeps a ring with one record per present, and the timing totals. The drawing side fills a slot
 * and then raises the count; readers of the ring sync with the render thread before they look.
 * Pixel reads and the GL error are added only when the environment switch is on, and spans are
 * timed only while dynamic resolution is requested.
 */
#include "render_gl/present_probe.h"

#include <SDL3/SDL.h>

#include <algorithm>

#include "core/exec/exec.h"
#include "platform/platform.h"
#include "render_gl/gl_state.h"
#include "render_gl/present_probe_record.h"
#include "render_gl/render_gl.h"

namespace {

PresentProbeEntry ring[kPresentProbeEntries];
uint64_t written;
int probe_readback = -1;  // PSX_GL_PRESENT_PROBE, read once

bool probe_on() {
  if (probe_readback < 0) {
    probe_readback =
        platform_env_switch_parse(EnvSwitchStyle::on_if_one, platform_env_text("PSX_GL_PRESENT_PROBE")) ? 1 : 0;
  }
  return probe_readback == 1;
}

int16_t narrow(int value) { return static_cast<int16_t>(value); }

// Leaves the pack alignment at GL's default of 4 and framebuffer 0 bound for reading.
void read_rgb(GLuint framebuffer, GLenum buffer, int x, int y, uint8_t rgb[3]) {
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  gl.ReadBuffer(buffer);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.ReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

}  // namespace

PresentTiming gl_present_timing;

void gl_present_probe_record(int path, int src_x, int src_y, int src_w, int src_h, int x, int y, int w, int h) {
  PresentProbeEntry& e = ring[written % kPresentProbeEntries];
  e = PresentProbeEntry{};
  e.frame = static_cast<uint32_t>(psx_host_frame_counter);
  e.ticks_ms = static_cast<uint32_t>(SDL_GetTicks());
  e.path = static_cast<uint8_t>(path);
  e.src_x = narrow(src_x), e.src_y = narrow(src_y), e.src_w = narrow(src_w), e.src_h = narrow(src_h);
  e.image_x = narrow(x), e.image_y = narrow(y), e.image_w = narrow(w), e.image_h = narrow(h);
  if (probe_on()) {
    // Without the present thread the window is the back buffer.
    e.gl_error = static_cast<uint16_t>(gl.GetError());
    read_rgb(0, GL_BACK, x + w / 2, y + h / 2, e.window_rgb);
    if (path == 0) {
      // Source coordinates are native, so a 320x240 display at 0,0 and scale 4 is sampled at
      // 640,480.
      const int s = gl_device.surface_scale;
      read_rgb(gl_objects.surface_fbo, GL_COLOR_ATTACHMENT0, (src_x + src_w / 2) * s, (src_y + src_h / 2) * s,
               e.source_rgb);
      e.source_rgb_valid = 1;
    }
  }
  // Raised last, since the count also picks the slot being filled.
  ++written;
}

// Also forgets the switch, so the environment is asked again at the next present.
void gl_present_probe_forget() {
  written = 0;
  probe_readback = -1;
  gl_present_timing = PresentTiming{};
}

uint64_t pres_total() {
  gl_sync_render_thread("pres_total");
  return written;
}

int32_t pres_get(uint64_t index, PresentProbeEntry* out) {
  gl_sync_render_thread("pres_get");
  // With 5000 written, records 904 to 4999 can still be read.
  if (out == nullptr || index >= written || written - index > kPresentProbeEntries) return 0;
  *out = ring[index % kPresentProbeEntries];
  return 1;
}

// At least 1 when running, because 0 means the span is not timed.
uint64_t gl_present_timing_start() { return dynres_requested() ? std::max<uint64_t>(SDL_GetTicksNS(), 1) : 0; }

void gl_present_timing_add(uint64_t start, uint64_t* total, uint64_t* count) {
  if (start == 0) return;
  *total += SDL_GetTicksNS() - start;
  if (count != nullptr) ++*count;
}

void gl_get_present_timing(PresentTiming* out) {
  if (out != nullptr) *out = gl_present_timing;
}
