// Textured Gouraud triangles through the GPU into the OpenGL renderer, beside
// the bare draw of the same vertices with the same program, and the frame of
// the render_texture guest program. Run with SDL_VIDEODRIVER=offscreen
// LIBGL_ALWAYS_SOFTWARE=1.
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "gpu/gpu.h"
#include "render_gl/gl_batches.h"
#include "render_gl/gl_state.h"
#include "render_gl/render_gl.h"
#include "tests/guest/render_texture_commands.h"

namespace {

constexpr int kTriangles = 2730;  // one full textured batch

SDL_Window* window() {
  static SDL_Window* w = [] {
    if (!SDL_Init(SDL_INIT_VIDEO)) return static_cast<SDL_Window*>(nullptr);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    // As the shell opens its window: the present thread's hidden surface for
    // the main context is then of the same kind.
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    return SDL_CreateWindow("bench", 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  }();
  return w;
}

void gp0(uint32_t w) {
  gpu_gp0_set_next_source_addr(0x1F801810);
  gpu_gp0_write(w);
}

uint32_t xy(int x, int y) { return uint32_t(x) | uint32_t(y) << 16; }

// Triangles of about 100 pixels (legs of 14) spread below the texture page.
std::vector<uint32_t> triangle_words() {
  std::vector<uint32_t> w;
  for (int i = 0; i < kTriangles; ++i) {
    const int x = (i * 37) % 1000, y = 260 + (i * 13) % 230;
    const uint32_t tpage = 10u | 2u << 7;
    for (uint32_t v : {0x34FF8040u, xy(x, y), 0x00000000u, 0x0040FF80u, xy(x + 14, y), tpage << 16 | 0x000E,
                       0x008040FFu, xy(x, y + 14), 0x00000E00u})
      w.push_back(v);
  }
  return w;
}

bool start(int scale) {
  if (!window()) return false;
  render_gl_install_hooks();  // the GPU selects the renderer through its table
  gpu_select_renderer(0);
  gl_set_scale(scale);
  if (!gl_startup(window())) return false;
  gpu_select_renderer(1);
  gpu_set_video_standard(0);
  gpu_init();
  for (uint32_t v : {0xE3000000u, 0xE4000000u | 511u << 10 | 1023u, 0xA0000000u, xy(640, 0), 0x00100010u})
    gp0(v);
  for (int i = 0; i < 128; ++i) gp0(uint32_t(0x1234 + i * 0x0421) | uint32_t(0x2345 + i * 0x0843) << 16);
  // The reset's whole-VRAM upload happens here, not in the first triangle.
  flush_cpu_uploads();
  return true;
}

void stop() {
  gpu_select_renderer(0);
  gl_shutdown();
}

void BM_GlTexturedTriangles(benchmark::State& state) {
  if (!start(int(state.range(0)))) {
    state.SkipWithError("no OpenGL 3.3 context");
    return;
  }
  const std::vector<uint32_t> words = triangle_words();
  for (auto _ : state) {
    for (uint32_t w : words) gp0(w);
    gl_flush_textured_batch();
    gl.Finish();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kTriangles);
  stop();
}

void BM_GlBareDraw(benchmark::State& state) {
  if (!start(int(state.range(0)))) {
    state.SkipWithError("no OpenGL 3.3 context");
    return;
  }
  // The vertices the GPU path queued, drawn again as one batch.
  for (uint32_t w : triangle_words()) gp0(w);
  const std::vector<TexturedVertex> vertices(gl_textured_batch.vertices,
                                             gl_textured_batch.vertices + gl_textured_batch.count);
  const GlTexturedKey key = gl_textured_batch.key;
  gl_flush_textured_batch();
  for (auto _ : state) {
    std::copy(vertices.begin(), vertices.end(), gl_textured_batch.vertices);
    gl_textured_batch.count = int32_t(vertices.size());
    gl_textured_batch.key = key;
    gl_flush_textured_batch();
    gl.Finish();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(vertices.size() / 3));
  stop();
}

// The same triangles recorded by the threaded table: what the emulation
// thread pays per triangle while the render worker draws them. Each
// iteration ends with a drain, so every triangle counted was also drawn.
void BM_ThreadedTexturedTriangles(benchmark::State& state) {
  if (!start(int(state.range(0))) || !gl_rt_start(2)) {
    state.SkipWithError("no OpenGL 3.3 context or no threaded rendering");
    stop();
    return;
  }
  const std::vector<uint32_t> words = triangle_words();
  for (auto _ : state) {
    for (uint32_t w : words) gp0(w);
    gl_rt_frame_boundary();
    gl_ring_drain();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kTriangles);
  stop();
}

// One frame as the game makes it at 4x: the triangles, then the present.
void draw_frame(const std::vector<uint32_t>& words) {
  for (uint32_t w : words) gp0(w);
  gl_present_display(0, 256, 320, 240, 0, 0);
}

// What drawing one frame takes directly, measured once per run: the median
// of five frames after a warm-up frame.
double direct_frame_seconds(const std::vector<uint32_t>& words) {
  static const double seconds = [&words] {
    std::vector<double> samples;
    for (int i = 0; i < 6; ++i) {
      const auto from = std::chrono::steady_clock::now();
      draw_frame(words);
      gl.Finish();
      samples.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count());
    }
    std::sort(samples.begin() + 1, samples.end());
    return samples[3];
  }();
  return seconds;
}

// The guest's own work of a frame: the CPU busy for that long.
void guest_work(double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
  }
}

// Frames of guest work as long as the direct drawing, then the drawing:
// directly (/0) the two add up; threaded with 2 frames in flight (/1) the
// render worker draws while the guest works on the next frame; /2 adds the
// present thread, which swaps while the worker draws the next frame.
void BM_FrameOverlap(benchmark::State& state) {
  const bool threaded = state.range(0) != 0;
  gl_configure_present_thread(state.range(0) == 2 ? 1 : 0, 3);
  if (!start(4)) {
    state.SkipWithError("no OpenGL 3.3 context");
    return;
  }
  const std::vector<uint32_t> words = triangle_words();
  const double work = direct_frame_seconds(words);
  if (threaded && !gl_rt_start(2)) {
    state.SkipWithError("threaded rendering did not start");
    stop();
    gl_configure_present_thread(0, 3);
    return;
  }
  for (auto _ : state) {
    guest_work(work);
    draw_frame(words);
    if (threaded) gl_rt_frame_boundary();
  }
  // Frames the worker had not finished when the clock stopped are not counted.
  RenderThreadStats ring{};
  if (threaded) gl_ring_get_stats(&ring);
  const int64_t unfinished = int64_t(ring.frames_produced - ring.frames_consumed);
  if (threaded) gl_ring_drain();
  state.counters["guest_work_ms"] = work * 1e3;
  state.SetItemsProcessed(int64_t(state.iterations()) - unfinished);
  stop();
  gl_configure_present_thread(0, 3);
}

// The render_texture guest program's frame at 1x, presented: sixteen tiles
// drawn beside the display and each sampled at once. The counters are what
// one frame cost the renderer's coherency: mirror packs and the pixels they
// encoded, uploads and read-backs of video memory, and batch flushes.
struct CoherencyCounts {
  double packs = 0, pack_pixels = 0, uploads = 0, read_backs = 0, batch_flushes = 0;
};

double batch_flushes() {
  double total = 0;
  for (int32_t flat = 0; flat <= 1; ++flat) {
    int32_t ids[128];
    uint64_t counts[128];
    const int32_t n = gl_batch_sites(flat, ids, counts, 128);
    for (int32_t i = 0; i < n; ++i) total += double(counts[i]);
  }
  return total;
}

void count_events(uint64_t from, CoherencyCounts& c) {
  for (uint64_t i = from; i < coh_total(); ++i) {
    CoherencyEvent e{};
    if (!coh_get(i, &e)) continue;
    if (e.kind == kCohPack) {
      ++c.packs;
      c.pack_pixels += double(e.x1 - e.x0 + 1) * double(e.y1 - e.y0 + 1);
    }
    c.uploads += e.kind == kCohFlush;
    c.read_backs += e.kind == kCohEnsure;
  }
}

// /1 samples each tile from the surface behind a texture barrier; /0 hides
// the barrier, so each tile is packed into the mirror first.
void BM_RenderToTextureFrame(benchmark::State& state) {
  if (!start(1)) {
    state.SkipWithError("no OpenGL 3.3 context");
    return;
  }
  if (state.range(0) == 0) gl.TextureBarrier = nullptr;
  for (uint32_t v : draw_frame_gp1) gpu_gp1_write(v);
  CoherencyCounts counts;
  const double flushes_before = batch_flushes();
  const double barriers_before = double(gl_coh.surface_barriers);
  for (auto _ : state) {
    const uint64_t events = coh_total();
    for (uint32_t w : render_texture_gp0) gp0(w);
    gl_present_display(0, 0, 320, 240, 0, 0);
    gl.Finish();
    count_events(events, counts);
  }
  const double frames = double(state.iterations());
  state.counters["packs"] = counts.packs / frames;
  state.counters["pack_pixels"] = counts.pack_pixels / frames;
  state.counters["uploads"] = counts.uploads / frames;
  state.counters["read_backs"] = counts.read_backs / frames;
  state.counters["batch_flushes"] = (batch_flushes() - flushes_before) / frames;
  state.counters["barriers"] = (double(gl_coh.surface_barriers) - barriers_before) / frames;
  state.SetItemsProcessed(state.iterations());
  stop();
}

BENCHMARK(BM_GlTexturedTriangles)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameOverlap)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThreadedTexturedTriangles)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GlBareDraw)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderToTextureFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
