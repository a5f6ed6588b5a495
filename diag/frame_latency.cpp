/*
 * Keeps the timestamps of recent frames in a ring and reports them as JSON, either as statistics
 * or frame by frame. Starting a frame opens a new slot, and later stamps go into the slot opened
 * last, so frame_begin has to come before the other stamps of a frame. A stamp of 0 means the
 * point was not reached, and the reports leave such values out or show them as -1. The free
 * functions feed one shared ring from SDL's performance counter, whose frequency converts ticks to
 * microseconds.
 */
#include "diag/frame_latency.h"

#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Works as a modulo only while the capacity is a power of two.
constexpr uint32_t kMask = kFrameLatencyCapacity - 1;
constexpr int32_t kDefaultSummaryFrames = 240;
constexpr int32_t kDefaultListedFrames = 120;
constexpr size_t kEntryRoom = 128;

// Appends to a fixed buffer; the text stays terminated and is cut at its end.
class Text {
 public:
  Text(char* buffer, size_t size) : buffer_(buffer), size_(size) {
    if (size_ > 0) buffer_[0] = '\0';
  }
  void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    // Covers a full buffer and a size of 0 or 1, and keeps the subtractions below from wrapping.
    if (used_ + 1 >= size_) return;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer_ + used_, size_ - used_, format, args);
    va_end(args);
    if (n > 0) used_ = std::min(used_ + size_t(n), size_ - 1);
  }
  size_t room() const { return size_ - used_; }
  size_t used() const { return used_; }

 private:
  char* buffer_;
  size_t size_;
  size_t used_ = 0;
};

struct Stats {
  double mean = 0, min = 0, max = 0, p50 = 0, p95 = 0;
  int count = 0;
};

Stats summarise(std::vector<double>& values) {
  Stats s;
  if (values.empty()) return s;
  std::qsort(values.data(), values.size(), sizeof(double), [](const void* a, const void* b) {
    const double x = *static_cast<const double*>(a), y = *static_cast<const double*>(b);
    return (x > y) - (x < y);
  });
  double sum = 0;
  for (double v : values) sum += v;
  s.count = int(values.size());
  s.mean = sum / double(values.size());
  s.min = values.front();
  s.max = values.back();
  // Taken by index from the sorted values, without interpolation: 240 values give p50 from index
  // 120 and p95 from index 228. Both factors are below 1, so the index stays in range even for one
  // value.
  s.p50 = values[size_t(double(values.size()) * 0.5)];
  s.p95 = values[size_t(double(values.size()) * 0.95)];
  return s;
}

// A frequency of 0 counts as one tick per second, which avoids the division by zero.
double micros_per_tick(uint64_t frequency) { return frequency != 0 ? 1e6 / double(frequency) : 1e6; }

// n must be positive, because a negative one would turn into a huge unsigned number; the callers
// replace such values first. A total of 1000 and n = 240 start at 760.
uint64_t window_start(uint64_t total, int32_t n) { return total > uint64_t(n) ? total - uint64_t(n) : 0; }

FrameLatencyRing& latency() {
  static FrameLatencyRing ring;
  return ring;
}

}  // namespace

void FrameLatencyRing::frame_begin(uint64_t now) {
  const uint64_t sequence = total();
  Slot& slot = slots_[sequence & kMask];
  // The slot may hold an older frame, whose stamps would otherwise pass for this one's.
  for (std::atomic<uint64_t>& stamp : slot.stamps) stamp.store(0, std::memory_order_relaxed);
  slot.sequence.store(sequence, std::memory_order_relaxed);
  slot.stamps[0].store(now, std::memory_order_relaxed);
  total_.store(sequence + 1, std::memory_order_relaxed);
}

void FrameLatencyRing::stamp(int32_t point, uint64_t now) {
  const uint64_t total = this->total();
  if (point < kLatencyPaced || point > kLatencySwapEnd || total == 0) return;
  slots_[(total - 1) & kMask].stamps[point].store(now, std::memory_order_relaxed);
}

void FrameLatencyRing::restamp_input(uint64_t now) {
  const uint64_t total = this->total();
  if (total != 0) slots_[(total - 1) & kMask].stamps[0].store(now, std::memory_order_relaxed);
}

void FrameLatencyRing::set_backend(const char* name) {
  std::memset(backend_, 0, sizeof backend_);
  if (name != nullptr) std::strncpy(backend_, name, sizeof backend_ - 1);
}

bool FrameLatencyRing::get(uint64_t sequence, FrameLatencyRecord& out) const {
  if (sequence >= total()) return false;
  const Slot& slot = slots_[sequence & kMask];
  // Sequence numbers a full capacity apart share a slot, so a mismatch means that another frame
  // holds it.
  if (slot.sequence.load(std::memory_order_relaxed) != sequence) return false;
  out = {slot.stamps[0].load(std::memory_order_relaxed), slot.stamps[1].load(std::memory_order_relaxed),
         slot.stamps[2].load(std::memory_order_relaxed), slot.stamps[3].load(std::memory_order_relaxed), sequence};
  return true;
}

size_t FrameLatencyRing::summary_json(char* buffer, size_t size, int32_t n, uint64_t frequency) const {
  if (n <= 0) n = kDefaultSummaryFrames;
  const uint64_t total = this->total();
  const double scale = micros_per_tick(frequency);
  std::vector<double> values[4];
  const auto take = [&](std::vector<double>& into, uint64_t earlier, uint64_t later) {
    // Drops pairs with a missing stamp or with the later one behind the earlier, which would wrap
    // as unsigned. At 10 MHz a gap of 166667 ticks is 16666.7 microseconds.
    if (earlier != 0 && later != 0 && later >= earlier && into.size() < kFrameLatencyCapacity)
      into.push_back(double(later - earlier) * scale);
  };
  for (uint64_t i = window_start(total, n); i < total; ++i) {
    FrameLatencyRecord r, previous;
    if (!get(i, r)) continue;
    // The previous frame may lie just before the window, so the first frame listed can have a
    // period too.
    if (i > 0 && get(i - 1, previous)) take(values[0], previous.input, r.input);
    take(values[1], r.input, r.swap_end);
    take(values[2], r.swap_begin, r.swap_end);
    take(values[3], r.input, r.paced);
  }
  static const char* const kNames[4] = {"frame_period", "input_to_swap", "swap_block", "input_to_paced"};
  Text text(buffer, size);
  text.add("{\"backend\":\"%s\",\"present_mode\":%d,\"frames\":%llu", backend_,
           present_mode_.load(std::memory_order_relaxed), static_cast<unsigned long long>(total));
  for (int m = 0; m < 4; ++m) {
    const Stats s = summarise(values[m]);
    text.add(",\"%s\":{\"mean_us\":%.1f,\"min_us\":%.1f,\"max_us\":%.1f,\"p50_us\":%.1f,\"p95_us\":%.1f,\"n\":%d}",
             kNames[m], s.mean, s.min, s.max, s.p50, s.p95, s.count);
  }
  text.add("}");
  return text.used();
}

size_t FrameLatencyRing::frames_json(char* buffer, size_t size, int32_t n, uint64_t frequency) const {
  if (n <= 0) n = kDefaultListedFrames;
  const uint64_t total = this->total();
  const double scale = micros_per_tick(frequency);
  Text text(buffer, size);
  text.add("[");
  bool first = true;
  uint64_t base = 0;
  for (uint64_t i = window_start(total, n); i < total && text.room() >= kEntryRoom; ++i) {
    FrameLatencyRecord r;
    if (!get(i, r)) continue;
    if (first) base = r.input;
    // Converted to double before subtracting, so a stamp before base comes out negative instead of
    // wrapping. At 10 MHz a stamp 20000 ticks after base prints 2000.0.
    const auto at = [&](uint64_t stamp) { return stamp == 0 ? -1.0 : (double(stamp) - double(base)) * scale; };
    text.add("%s{\"f\":%llu,\"input\":%.1f,\"paced\":%.1f,\"swap_begin\":%.1f,\"swap_end\":%.1f}", first ? "" : ",",
             static_cast<unsigned long long>(i), at(r.input), at(r.paced), at(r.swap_begin), at(r.swap_end));
    first = false;
  }
  text.add("]");
  return text.used();
}

void diag_latency_frame_begin() { latency().frame_begin(SDL_GetPerformanceCounter()); }
void diag_latency_stamp(int32_t point) { latency().stamp(point, SDL_GetPerformanceCounter()); }
void diag_latency_restamp_input() { latency().restamp_input(SDL_GetPerformanceCounter()); }
void diag_latency_set_backend(const char* name) { latency().set_backend(name); }
void diag_latency_set_present_mode(int32_t mode) { latency().set_present_mode(mode); }

size_t diag_latency_summary_json(char* buffer, size_t size, int32_t n) {
  return latency().summary_json(buffer, size, n, SDL_GetPerformanceFrequency());
}

size_t diag_latency_frames_json(char* buffer, size_t size, int32_t n) {
  return latency().frames_json(buffer, size, n, SDL_GetPerformanceFrequency());
}
