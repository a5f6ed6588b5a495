/*
 * Serves shot requests right after a present, either one picture per request or a run of
 * consecutive presents. Each present enters through gl_serve_present_shots, which reads the window
 * through the caller's callback, and the rows are flipped to top first before the PNG is written.
 * A burst keeps its frames in memory across calls and writes them when it ends, so file work does
 * not fall between its captures. Every request taken ends in one report, which updates the
 * counters and tells the shell.
 */
#include "render_gl/capture_shots.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "render_gl/gl_functions.h"
#include "render_gl/hooks/shell_present.h"

namespace {

struct BurstFrame {
  std::vector<uint8_t> rgb;  // bottom row first, as read
  // 'g' for a generated frame, 'r' for any other; it becomes part of the file name.
  char kind;
  uint64_t frame_number;
};

// The first frame fixes width and height, and all frames in the burst share them, so finish_burst
// can write each with the same size.
struct Burst {
  std::vector<BurstFrame> frames;  // empty: no burst running
  int width = 0, height = 0;
  std::string base;
};
Burst burst;

std::atomic<uint64_t> shots_served{0};
std::atomic<int> last_shot_written{0};

// The shell's sequence moves too, so whoever asked sees the shot finished.
void report(bool written) {
  last_shot_written.store(written ? 1 : 0, std::memory_order_relaxed);
  shots_served.fetch_add(1, std::memory_order_relaxed);
  shell_present_hooks.shell_present_shot_done(written);
}

// The window as bottom-first RGB rows; empty when it cannot be had.
std::vector<uint8_t> read_window(const ShotWindow& window) {
  std::vector<uint8_t> rgb;
  if (window.width < 1 || window.height < 1 || window.read == nullptr) return rgb;
  try {
    rgb.resize(size_t(window.width) * size_t(window.height) * 3);
  } catch (const std::bad_alloc&) {
    return {};
  }
  // A failed read may have filled part of the buffer, so it is emptied: empty is the one failure
  // sign callers test.
  if (!window.read(window.context, rgb.data(), window.width, window.height)) rgb.clear();
  return rgb;
}

// Expects width x height x 3 bytes. With height 3, output rows 0, 1, 2 come from input rows 2, 1,
// 0.
bool write_top_first(const char* path, const std::vector<uint8_t>& bottom_first, int width, int height) {
  const size_t row = size_t(width) * 3;
  std::vector<uint8_t> rgb(bottom_first.size());
  for (int y = 0; y < height; ++y)
    std::memcpy(&rgb[size_t(y) * row], &bottom_first[size_t(height - 1 - y) * row], row);
  return shell_write_png_file(path, rgb.data(), unsigned(width), unsigned(height));
}

// Writes every captured frame, then forgets the burst. Written only when the
// burst filled all its frames and every file reached its name.
void finish_burst(int wanted) {
  bool written = int(burst.frames.size()) == wanted;
  for (size_t i = 0; i < burst.frames.size(); ++i) {
    const BurstFrame& frame = burst.frames[i];
    char path[600];
    // Base "shot", index 0 and generated frame 120 give "shot_00_g_f120.png". The base comes from
    // a 512-byte buffer, so the name fits in 600.
    std::snprintf(path, sizeof path, "%s_%02d_%c_f%llu.png", burst.base.c_str(), int(i), frame.kind,
                  static_cast<unsigned long long>(frame.frame_number));
    // The write stands before && so that one failed file does not stop the later ones from being
    // written.
    written = write_top_first(path, frame.rgb, burst.width, burst.height) && written;
  }
  burst = Burst{};
  report(written);
}

bool capture_burst_frame(const ShotWindow& window) {
  std::vector<uint8_t> rgb = read_window(window);
  if (rgb.empty()) return false;
  burst.frames.push_back({std::move(rgb), window.generated ? 'g' : 'r', window.frame_number});
  return true;
}

void serve_burst(int wanted, const ShotWindow& window) {
  if (burst.frames.empty()) {
    char path[512];
    // The shell is asked only while no burst runs; later frames of a burst continue without a new
    // request.
    if (!shell_present_hooks.shell_take_present_shot_request(path, sizeof path)) return;
    burst.width = window.width;
    burst.height = window.height;
    burst.base = path;
    if (!capture_burst_frame(window)) {
      burst = Burst{};
      report(false);
      return;
    }
  } else if (window.width != burst.width || window.height != burst.height || !capture_burst_frame(window)) {
    // A failed read ends it here too. The count is then short of wanted, so the report says not
    // written even if each file was saved.
    finish_burst(wanted);  // a resized window ends the burst with what it has
    return;
  }
  if (int(burst.frames.size()) >= wanted) finish_burst(wanted);
}

void serve_single(bool generated_only, const ShotWindow& window) {
  if (generated_only && !window.generated) return;  // the request waits for a generated frame
  char path[512];
  if (!shell_present_hooks.shell_take_present_shot_request(path, sizeof path)) return;
  const std::vector<uint8_t> rgb = read_window(window);
  report(!rgb.empty() && write_top_first(path, rgb, window.width, window.height));
}

}  // namespace

// Text without a leading number reads as 0; "-5" gives 0 and "500" gives 240.
int gl_shot_burst_from(const char* text) {
  const int frames = text == nullptr ? 0 : std::atoi(text);
  return std::clamp(frames, 0, kShotBurstLimit);
}

bool gl_shot_generated_only_from(const char* text) { return text != nullptr && text[0] != '\0' && text[0] != '0'; }

const ShotSettings& gl_shot_settings() {
  static const ShotSettings settings{gl_shot_burst_from(platform_env_text("PSX_PRESENT_SHOT_BURST")),
                                     gl_shot_generated_only_from(platform_env_text("PSX_PRESENT_SHOT_GENERATED"))};
  return settings;
}

// A burst count above 0 takes precedence, and generated_only then has no effect.
void gl_serve_present_shots(const ShotSettings& settings, const ShotWindow& window) {
  if (settings.burst > 0)
    serve_burst(settings.burst, window);
  else
    serve_single(settings.generated_only, window);
}

bool gl_read_window_rgb(void*, uint8_t* rgb, int width, int height) {
  // RGB rows need not be multiples of 4 bytes: width 5 takes 15, which the default alignment of 4
  // would pad to 16, past the end of a tight buffer.
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.ReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  return gl.GetError() == GL_NO_ERROR;
}

ShotResults gl_present_shot_results() {
  return {shots_served.load(std::memory_order_relaxed), last_shot_written.load(std::memory_order_relaxed)};
}
