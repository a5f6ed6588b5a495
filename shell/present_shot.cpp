#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "shell/launch_options.h"
#include "shell/run_settings.h"
#include "shell/services.h"

namespace {

// Served by whichever thread presents; posted by the emulation thread or the
// command server.
struct PresentShotRequest {
  std::mutex lock;
  char path[512] = {};
  bool pending = false;
};

PresentShotRequest g_request;
std::atomic<uint32_t> g_sequence{0};
std::atomic<bool> g_wrote{false};

}  // namespace

bool shell_request_present_shot(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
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
  g_request.pending = false;
  return true;
}

void shell_present_shot_done(bool wrote) {
  g_wrote.store(wrote, std::memory_order_relaxed);
  g_sequence.fetch_add(1, std::memory_order_release);
}

uint32_t shell_present_shot_seq() { return g_sequence.load(std::memory_order_acquire); }
bool shell_present_shot_wrote() { return g_wrote.load(std::memory_order_relaxed); }
