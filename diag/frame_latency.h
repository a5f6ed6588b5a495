// Host frame latency: each host frame stamped with the performance counter
// when input was taken, after pacing and around the swap, summarised over the
// last frames for the debug server.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct FrameLatencyRecord {
  uint64_t input;  // performance-counter ticks; 0 = not stamped
  uint64_t paced;
  uint64_t swap_begin;
  uint64_t swap_end;
  uint64_t sequence;
};

constexpr uint32_t kFrameLatencyCapacity = 4096;

enum LatencyPoint : int32_t {
  kLatencyPaced = 1,
  kLatencySwapBegin = 2,
  kLatencySwapEnd = 3,
};

// The ring with the clock as a parameter. The emulation thread opens records
// and stamps input and pacing; whichever thread presents stamps the swap.
class FrameLatencyRing {
 public:
  void frame_begin(uint64_t now);
  void stamp(int32_t point, uint64_t now);
  void restamp_input(uint64_t now);
  void set_backend(const char* name);
  void set_present_mode(int32_t mode) { present_mode_.store(mode, std::memory_order_relaxed); }
  uint64_t total() const { return total_.load(std::memory_order_relaxed); }
  // Record s while its slot still holds it.
  bool get(uint64_t sequence, FrameLatencyRecord& out) const;
  // JSON texts (see diag_latency_summary_json); the length written.
  size_t summary_json(char* buffer, size_t size, int32_t n, uint64_t frequency) const;
  size_t frames_json(char* buffer, size_t size, int32_t n, uint64_t frequency) const;

 private:
  struct Slot {
    std::atomic<uint64_t> stamps[4];  // input, paced, swap_begin, swap_end
    std::atomic<uint64_t> sequence;
  };
  Slot slots_[kFrameLatencyCapacity] = {};
  std::atomic<uint64_t> total_{0};
  char backend_[16] = {};
  std::atomic<int32_t> present_mode_{0};
};

void diag_latency_frame_begin();
void diag_latency_stamp(int32_t point);
void diag_latency_restamp_input();
void diag_latency_set_backend(const char* name);
void diag_latency_set_present_mode(int32_t mode);
// {"backend","present_mode","frames", and mean, min, max, p50, p95 and count
// of frame_period, input_to_swap, swap_block and input_to_paced in
// microseconds} over the last n frames (240 when n <= 0).
size_t diag_latency_summary_json(char* buffer, size_t size, int32_t n);
// The last n frames (120 when n <= 0) as a list of their stamps in
// microseconds from the first listed input; -1.0 for a missing stamp.
size_t diag_latency_frames_json(char* buffer, size_t size, int32_t n);
