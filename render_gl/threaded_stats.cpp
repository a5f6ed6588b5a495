// The threaded renderer's statistics as the debug command's JSON members.
#include <cstdio>

#include "render_gl/present_thread.h"
#include "render_gl/threaded.h"

namespace {

// Size of the log array on the stack and the limit handed to the ring, so at most 16 acquires are
// listed.
constexpr int kListedAcquires = 16;

// Appends at the end of the text so far, only while it is positive and
// shorter than the buffer; the total as snprintf counts it.
struct JsonText {
  char* buf;
  size_t len;
  int total;
  // The signed total is tested first, because a negative one cast to size_t would look huge.
  bool open() const { return total >= 0 && size_t(total) < len; }
  template <typename... Args>
  void add(const char* format, Args... args) {
    if (!open()) return;
    const int n = std::snprintf(buf + total, len - size_t(total), format, args...);
    // A cut piece still counts in full: with len 100 and total 90, a piece of 30 makes total 120,
    // which closes the text, and later pieces are neither written nor counted. A negative n
    // replaces the total, so an error sticks.
    total = n < 0 ? n : total + n;
  }
};

using ull = unsigned long long;

void add_present_thread(JsonText& text) {
  PresentThreadStats s{};
  gl_present_thread_get_stats(&s);
  // Without presents the average is 0 instead of a division by zero; dividing by 1e6 turns
  // nanoseconds into milliseconds.
  const double swap_avg = s.presents > 0 ? double(s.swap_ns_total) / double(s.presents) / 1e6 : 0.0;
  text.add(
      "\"present_thread\":{\"active\":%d,\"slots\":%d,\"submits\":%llu,\"presents\":%llu,\"waits\":%llu,"
      "\"wait_ms\":%.3f,\"swap_ms_avg\":%.3f,\"swap_ms_max\":%.3f,\"queued_high\":%d}",
      gl_present_thread_active(), s.slots, ull(s.submits), ull(s.presents), ull(s.waits), double(s.wait_ns) / 1e6,
      swap_avg, double(s.swap_ns_max) / 1e6, s.queued_high);
}

}  // namespace

int gl_rt_stats_json(char* buf, size_t len) {
  if (buf == nullptr || len == 0) return 0;
  RenderThreadStats s{};
  gl_ring_get_stats(&s);
  AcquireLogEntry log[kListedAcquires];
  const int entries = gl_ring_get_acquire_log(log, kListedAcquires);
  JsonText text{buf, len, 0};
  // Begins with a member and no brace, so the caller supplies the enclosing object.
  text.total = std::snprintf(
      buf, len,
      "\"active\":%d,\"held\":%d,\"max_frames\":%d,\"records\":%llu,\"bytes\":%llu,\"frames_produced\":%llu,"
      "\"frames_consumed\":%llu,\"presents\":%llu,\"presents_stale\":%llu,\"acquires\":%llu,\"releases\":%llu,"
      "\"oversize\":%llu,\"backpressure_waits\":%llu,\"backpressure_ms\":%.3f,\"ring_full_waits\":%llu,"
      "\"ring_full_ms\":%.3f,\"acquire_ms\":%.3f,\"render_busy_ms\":%.3f,\"render_idle_ms\":%.3f,"
      "\"ring_high_water\":%llu,\"recent_acquires\":[",
      gl_rt_active(), s.held, s.max_frames, ull(s.records), ull(s.bytes), ull(s.frames_produced),
      ull(s.frames_consumed), ull(gl_rt_presents_recorded()), ull(gl_rt_presents_stale()), ull(s.acquires),
      ull(s.releases), ull(s.oversize), ull(s.backpressure_waits), double(s.backpressure_ns) / 1e6,
      ull(s.ring_full_waits), double(s.ring_full_ns) / 1e6, double(s.acquire_ns) / 1e6,
      double(s.render_busy_ns) / 1e6, double(s.render_idle_ns) / 1e6, ull(s.ring_high_water));
  for (int i = 0; i < entries; ++i) {
    // The comma goes before each entry but the first, which keeps the array valid for any count; a
    // null reason must not reach %s.
    text.add("%s{\"frame\":%llu,\"wait_us\":%.1f,\"reason\":\"%s\"}", i == 0 ? "" : ",", ull(log[i].frame),
             double(log[i].wait_ns) / 1000.0, log[i].reason != nullptr ? log[i].reason : "?");
  }
  text.add("],");
  add_present_thread(text);
  // A result of len or more means the text was cut, and a negative one that formatting failed.
  return text.total;
}

int gl_present_thread_json(char* buf, size_t len) {
  if (buf == nullptr || len == 0) return 0;
  JsonText text{buf, len, 0};
  add_present_thread(text);
  return text.total;
}
