/*
 * Passes a screenshot request from any thread to the presenting thread through a single slot
 * guarded by a mutex. The presenter takes the path, reads back the drawn frame, writes a PNG and
 * then publishes the outcome. A requester notes the sequence number before asking, waits for it to
 * change and only then reads whether the file was written.
 */
#include "shell/present_shot.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/platform.h"
#include "render_gl/png_writer.h"
#include "shell/launch_options.h"
#include "shell/run_settings.h"

namespace {

constexpr int kPathCapacity = 512;

// Served by whichever thread presents; posted by the emulation thread or the
// command server.
struct PresentShotRequest {
  std::mutex lock;
  char path[kPathCapacity] = {};
  bool pending = false;
};

PresentShotRequest g_request;
std::atomic<uint32_t> g_sequence{0};
std::atomic<bool> g_wrote{false};

// The renderer's whole target as tight RGB rows; empty when it cannot be read.
std::vector<uint8_t> read_target_rgb(SDL_Renderer* renderer, int* width, int* height) {
  std::vector<uint8_t> rgb;
  SDL_Surface* read = SDL_RenderReadPixels(renderer, nullptr);
  if (read == nullptr) return rgb;
  SDL_Surface* converted = SDL_ConvertSurface(read, SDL_PIXELFORMAT_RGB24);
  SDL_DestroySurface(read);
  if (converted == nullptr) return rgb;
  *width = converted->w;
  *height = converted->h;
  // A surface's pitch may include padding, so rows are copied one by one: 101 pixels need 303
  // bytes, while the surface may step by 304.
  const size_t row = size_t(converted->w) * 3;
  rgb.resize(row * size_t(converted->h));
  for (int y = 0; y < converted->h; ++y)
    std::memcpy(&rgb[size_t(y) * row], static_cast<const uint8_t*>(converted->pixels) + size_t(y) * converted->pitch,
                row);
  SDL_DestroySurface(converted);
  return rgb;
}

}  // namespace

bool shell_request_present_shot(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  // Refused here because no presenter would take the request, and a waiting caller would never see
  // the sequence move.
  if (shell_launch_flags().headless || shell_run_settings().renderer == 2) return false;
  const std::lock_guard<std::mutex> hold(g_request.lock);
  std::snprintf(g_request.path, sizeof g_request.path, "%s", path);
  g_request.pending = true;
  return true;
}

bool shell_take_present_shot_request(char* path, int capacity) {
  if (path == nullptr || capacity <= 0) return false;
  const std::lock_guard<std::mutex> hold(g_request.lock);
  if (!g_request.pending) return false;
  std::snprintf(path, static_cast<size_t>(capacity), "%s", g_request.path);
  // Clearing the flag under the same lock as the copy hands each request to one taker. The slow
  // readback and file write then run unlocked, and a request posted meanwhile waits for a later
  // frame.
  g_request.pending = false;
  return true;
}

void shell_present_shot_done(bool wrote) {
  // The result is stored before the release increment, so a thread that sees the new number
  // through the acquire load also sees this result.
  g_wrote.store(wrote, std::memory_order_relaxed);
  g_sequence.fetch_add(1, std::memory_order_release);
}

uint32_t shell_present_shot_seq() { return g_sequence.load(std::memory_order_acquire); }
bool shell_present_shot_wrote() { return g_wrote.load(std::memory_order_relaxed); }

void shell_serve_present_shot(SDL_Renderer* renderer) {
  char path[kPathCapacity];
  if (!shell_take_present_shot_request(path, kPathCapacity)) return;
  int width = 0, height = 0;
  const std::vector<uint8_t> rgb = read_target_rgb(renderer, &width, &height);
  const bool wrote = width >= 1 && height >= 1 && !rgb.empty() &&
                     shell_write_png_file(path, rgb.data(), unsigned(width), unsigned(height));
  // Done either way, so a waiting requester sees the sequence move.
  shell_present_shot_done(wrote);
}

void shell_present_shot_frame_hook(uint64_t frame) {
  static const char* setting = platform_env_text("VARNLODE_PRESENT_SHOT");
  if (setting == nullptr) return;
  char* rest = nullptr;
  const unsigned long long wanted = std::strtoull(setting, &rest, 10);
  // "120:shots/a.png" stages shots/a.png at frame 120; text without leading digits or without a
  // colon right after them is ignored.
  if (rest == setting || *rest != ':' || wanted != frame) return;
  shell_request_present_shot(rest + 1);
}
