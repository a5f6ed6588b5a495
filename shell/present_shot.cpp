#include "shell/present_shot.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "shell/launch_options.h"
#include "shell/png_writer.h"

namespace {

constexpr size_t kPathCapacity = 512;

struct ShotRequest {
  std::mutex lock;
  bool pending = false;
  char path[kPathCapacity] = {};
};
ShotRequest request;
std::atomic<bool> last_wrote{false};
std::atomic<uint64_t> served{0};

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
  const LaunchFlags& flags = shell_launch_flags();
  if (path == nullptr || path[0] == '\0' || flags.headless || flags.hidden_window) return false;
  std::lock_guard<std::mutex> guard(request.lock);
  std::snprintf(request.path, sizeof request.path, "%s", path);
  request.pending = true;
  return true;
}

bool shell_take_present_shot_request(char* path, size_t size) {
  std::lock_guard<std::mutex> guard(request.lock);
  if (!request.pending || size == 0) return false;
  std::snprintf(path, size, "%s", request.path);
  request.pending = false;
  return true;
}

bool shell_present_shot_wrote() { return last_wrote.load(std::memory_order_relaxed); }
uint64_t shell_present_shot_seq() { return served.load(std::memory_order_relaxed); }

bool shell_write_png_file(const char* path, const uint8_t* rgb, unsigned width, unsigned height) {
  const std::string partial = std::string(path) + ".partial";
  std::FILE* file = std::fopen(partial.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = shell_write_png_rgb(file, rgb, width, height) == 1;
  const bool closed = std::fclose(file) == 0;
  std::error_code error;
  if (written && closed) std::filesystem::rename(partial, path, error);
  if (written && closed && !error) return true;
  std::filesystem::remove(partial, error);
  return false;
}

void shell_serve_present_shot(SDL_Renderer* renderer) {
  char path[kPathCapacity];
  if (!shell_take_present_shot_request(path, sizeof path)) return;
  int width = 0, height = 0;
  const std::vector<uint8_t> rgb = read_target_rgb(renderer, &width, &height);
  const bool wrote = width >= 1 && height >= 1 && !rgb.empty() &&
                     shell_write_png_file(path, rgb.data(), unsigned(width), unsigned(height));
  last_wrote.store(wrote, std::memory_order_relaxed);
  // Served either way, so a waiting requester sees the count move.
  served.fetch_add(1, std::memory_order_relaxed);
}

void shell_present_shot_frame_hook(uint64_t frame) {
  static const char* setting = std::getenv("VARNLODE_PRESENT_SHOT");
  if (setting == nullptr) return;
  char* rest = nullptr;
  const unsigned long long wanted = std::strtoull(setting, &rest, 10);
  if (rest == setting || *rest != ':' || wanted != frame) return;
  shell_request_present_shot(rest + 1);
}
