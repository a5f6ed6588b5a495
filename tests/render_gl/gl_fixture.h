// A real OpenGL 3.3 core device on a hidden window, and GP0 streams run
// through the software rasteriser and through the OpenGL renderer.
#pragma once

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gpu/backend.h"
#include "gpu/gpu.h"
#include "render_gl/render_gl.h"

// A hidden window for an OpenGL 3.3 core context; null when SDL cannot open it.
inline SDL_Window* open_hidden_gl_window(const char* title, int width, int height) {
  if (!SDL_Init(SDL_INIT_VIDEO)) return nullptr;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  return SDL_CreateWindow(title, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
}

class GlDevice {
 public:
  // Opens the window once per process; the device per case.
  static SDL_Window* window() {
    static SDL_Window* w = open_hidden_gl_window("varnlode gl test", 64, 64);
    return w;
  }

  // Starts the device at a scale; false when no context opens. The GPU
  // reaches the renderer through the table the renderer fills.
  static bool start(int scale) {
    if (!window()) return false;
    render_gl_install_hooks();
    gpu_select_renderer(0);
    gl_set_scale(scale);
    return gl_startup(window()) == 1;
  }
};

// Asks, before a window opens, for what the shell asks of its own (double
// buffer and stencil), so a hidden surface of the same kind can take the main
// context while the present thread owns the window; false without video.
inline bool ask_for_shell_window_attributes() {
  if (!SDL_Init(SDL_INIT_VIDEO)) return false;
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  return true;
}

inline SDL_Window* open_shell_like_gl_window(const char* title, int width, int height) {
  return ask_for_shell_window_attributes() ? open_hidden_gl_window(title, width, height) : nullptr;
}

// The device on a shell-like window. Only a process whose first device
// window opens here gets that window.
inline bool start_shell_like_device(int scale) {
  static const bool asked = ask_for_shell_window_attributes();
  return asked && GlDevice::start(scale);
}

// Threaded rendering started with frames in flight and the present thread
// asked for with slots (none at 0); what the start printed goes to said.
inline int start_render_thread(int frames, int slots, std::string* said) {
  gl_configure_present_thread(slots > 0 ? 1 : 0, slots > 0 ? slots : 3);
  testing::internal::CaptureStdout();
  const int started = gl_rt_start(frames);
  std::fflush(stdout);
  *said = testing::internal::GetCapturedStdout();
  return started;
}

// Word streams for the GP0 port and a full read-back through GPUREAD.
struct GpuStream {
  static void gp0(const std::vector<uint32_t>& words) {
    for (uint32_t w : words) {
      gpu_gp0_set_next_source_addr(0x1F801810);
      gpu_gp0_write(w);
    }
  }

  static void reset(int renderer) {
    gpu_select_renderer(renderer);
    gpu_set_video_standard(0);
    gpu_init();
    gp0({0xE3000000, 0xE4000000 | 511u << 10 | 1023u});
  }

  // All of video memory through a VRAM-to-CPU transfer.
  static std::vector<uint16_t> read_back() {
    gp0({0x01000000, 0xC0000000, 0, 512u << 16 | 1024u});
    std::vector<uint16_t> out(1024 * 512);
    for (size_t i = 0; i < out.size(); i += 2) {
      const uint32_t w = gpu_read_data();
      out[i] = uint16_t(w);
      out[i + 1] = uint16_t(w >> 16);
    }
    return out;
  }

  static std::vector<uint16_t> software(const std::vector<uint32_t>& words) {
    reset(0);
    gp0(words);
    return read_back();
  }

  // On a device started at the scale for this stream alone; empty when no
  // context opens. Exact runs turn dithering off.
  static std::vector<uint16_t> opengl(const std::vector<uint32_t>& words, int scale, int dithering = 0) {
    if (!GlDevice::start(scale)) return {};
    gl_dithering(uint32_t(dithering));
    reset(1);
    gp0(words);
    std::vector<uint16_t> out = read_back();
    gpu_select_renderer(0);
    gl_shutdown();
    gl_dithering(1);
    return out;
  }

  static constexpr uint32_t xy(int x, int y) { return (uint32_t(x) & 0xFFFF) | (uint32_t(y) & 0xFFFF) << 16; }
};

// A device at scale 1 drawing through the backend table, dithering off.
class GlOpsTest : public ::testing::Test {
 public:
  void SetUp() override {
    if (!GlDevice::start(1)) GTEST_SKIP() << "no OpenGL 3.3 context here";
    gl_dithering(0);
    GpuStream::reset(1);
    ops = gl_select_ops();
    ASSERT_NE(ops, nullptr);
  }
  void TearDown() override {
    gpu_select_renderer(0);
    gl_shutdown();
    gl_dithering(1);
  }
  const RendererBackend* ops = nullptr;
};
