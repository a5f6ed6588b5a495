// gl_compare: runs a file of GP0 words through the software rasteriser and
// the OpenGL renderer and compares what each leaves in video memory. With
// --threaded the OpenGL pass records into the command ring and reads back
// through the barrier.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "render_gl/render_gl.h"
#include "tools/vram_png/vram_png.h"

namespace {

constexpr int kUsageOrGlFailure = 2;

int usage() {
  std::fprintf(stderr, "usage: gl_compare [--scale N] [--threaded] [--png PREFIX] FILE\n");
  return kUsageOrGlFailure;
}

bool read_words(const char* path, std::vector<uint32_t>* words) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t b[4];
  while (std::fread(b, 1, 4, f) == 4)
    words->push_back(uint32_t(b[0]) | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Words stored to the GP0 port by the CPU.
void gp0(uint32_t word) {
  gpu_gp0_set_next_source_addr(0x1F801810);
  gpu_gp0_write(word);
}

// Guest frames of the threaded pass: records of several frames in flight.
constexpr size_t kWordsPerFrame = 4096;

std::vector<uint16_t> run(int renderer, const std::vector<uint32_t>& words, bool threaded) {
  gpu_select_renderer(renderer);
  gpu_set_video_standard(0);
  gpu_init();
  if (threaded && !gl_rt_start(2)) return {};
  for (size_t i = 0; i < words.size(); ++i) {
    gp0(words[i]);
    if (threaded && (i + 1) % kWordsPerFrame == 0) gl_rt_frame_boundary();
  }
  // A fresh command, then all of video memory through a VRAM-to-CPU transfer.
  for (uint32_t w : {0x01000000u, 0xC0000000u, 0u, 512u << 16 | 1024u}) gp0(w);
  std::vector<uint16_t> out(1024 * 512);
  for (size_t i = 0; i < out.size(); i += 2) {
    const uint32_t w = gpu_read_data();
    out[i] = uint16_t(w);
    out[i + 1] = uint16_t(w >> 16);
  }
  if (threaded) {
    char stats[4096];
    if (gl_rt_stats_json(stats, sizeof stats) > 0) std::printf("{%s}\n", stats);
    gl_rt_stop();
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  render_gl_install_hooks();  // the GPU selects the renderer through its table
  int scale = 1;
  const char* png = nullptr;
  const char* file = nullptr;
  bool threaded = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--scale") && i + 1 < argc) {
      scale = std::atoi(argv[++i]);
      if (scale < 1 || scale > 32) return usage();
    } else if (!std::strcmp(argv[i], "--threaded")) {
      threaded = true;
    } else if (!std::strcmp(argv[i], "--png") && i + 1 < argc) {
      png = argv[++i];
    } else if (argv[i][0] == '-' || file) {
      return usage();
    } else {
      file = argv[i];
    }
  }
  if (!file) return usage();
  std::vector<uint32_t> words;
  if (!read_words(file, &words)) {
    std::fprintf(stderr, "gl_compare: cannot read %s\n", file);
    return kUsageOrGlFailure;
  }
  const std::vector<uint16_t> software = run(0, words, false);

  if (!SDL_Init(SDL_INIT_VIDEO)) {
    std::fprintf(stderr, "gl_compare: SDL video: %s\n", SDL_GetError());
    return kUsageOrGlFailure;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_Window* window = SDL_CreateWindow("gl_compare", 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  gl_set_scale(scale);
  if (!window || !gl_startup(window)) {
    std::fprintf(stderr, "gl_compare: no OpenGL 3.3 device\n");
    return kUsageOrGlFailure;
  }
  // Exact comparisons: the software path never dithers.
  gl_dithering(0);
  if (threaded) gl_configure_present_thread(1, 3);
  const std::vector<uint16_t> opengl = run(1, words, threaded);
  if (opengl.empty()) {
    std::fprintf(stderr, "gl_compare: threaded rendering did not start\n");
    return kUsageOrGlFailure;
  }
  gpu_select_renderer(0);
  gl_shutdown();
  // The window and SDL end with the process: closing them unloads the GL
  // driver, whose own allocations would then show as leaks of no module.

  std::vector<uint16_t> difference(software.size(), 0);
  int differing = 0, x0 = 1024, y0 = 512, x1 = -1, y1 = -1;
  for (size_t i = 0; i < software.size(); ++i) {
    if (software[i] == opengl[i]) continue;
    ++differing;
    difference[i] = 0x7FFF;
    const int x = int(i % 1024), y = int(i / 1024);
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  if (differing) {
    std::printf("differing pixels: %d (%d,%d)-(%d,%d)\n", differing, x0, y0, x1, y1);
  } else {
    std::printf("differing pixels: 0\n");
  }
  if (png) {
    const std::string prefix = png;
    bool written = write_vram_png((prefix + "_software.png").c_str(), software.data());
    written = write_vram_png((prefix + "_opengl.png").c_str(), opengl.data()) && written;
    written = write_vram_png((prefix + "_difference.png").c_str(), difference.data()) && written;
    if (!written) {
      std::fprintf(stderr, "gl_compare: cannot write the pictures at %s\n", png);
      return kUsageOrGlFailure;
    }
  }
  return differing ? 1 : 0;
}
