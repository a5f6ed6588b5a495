// The shell's own diagnostic records, written by the per-frame host step and
// read by the debug command server and the last-run report: stack depth of
// the emulation thread, one entry per present decision, one per change of the
// loading state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Keeps the latest `Capacity` of a stream of entries; entry n (counted from
// 0) lives at n % Capacity until it is overwritten.
template <typename Entry, std::size_t Capacity>
class EntryRing {
 public:
  // The stored copy, which the writer may still amend.
  Entry& record(const Entry& entry) {
    Entry& stored = entries_[count_ % Capacity];
    stored = entry;
    ++count_;
    return stored;
  }
  uint64_t count() const { return count_; }
  // False when n is not yet written or already overwritten.
  bool get(uint64_t n, Entry& out) const {
    if (n >= count_ || count_ - n > Capacity) return false;
    out = entries_[n % Capacity];
    return true;
  }

 private:
  Entry entries_[Capacity] = {};
  uint64_t count_ = 0;
};

struct PresentRingEntry {
  uint32_t frame;
  uint16_t width;
  uint16_t lines;
  uint16_t presented_width;
  uint16_t wide_extra;      // native-wide extra width; negative stored as 0
  uint8_t kind;             // 0 nothing shown, 1 2D or FMV, 2 native-wide, 3 normal
  uint8_t wide_fallback;    // a native-wide render failed and the frame was shown narrow
  uint8_t gameplay;
  uint8_t is_2d;
  int32_t frames_since_stamp;  // 0x7FFFFFFF when it does not fit
  uint16_t ws_counters[2];     // saturated to 0xFFFF
  uint8_t ws_flag;
};
static_assert(sizeof(PresentRingEntry) == 28);

struct LoadTransitionEntry {
  uint32_t frame;
  uint32_t ticks_ms;
  uint16_t loading_run;  // frames loading so far, saturated to 0xFFFF
  uint8_t disc_read_active;
  uint8_t loading;
  uint8_t accelerating;
};
static_assert(sizeof(LoadTransitionEntry) == 16);

// Stack use of the emulation thread in KiB.
class StackDepthLog {
 public:
  static constexpr uint32_t kStride = 128;
  // Keeps the latest and the largest; a sample goes into the ring every
  // kStride-th frame and whenever a new largest is seen.
  void record(uint32_t frame, uint32_t kib);
  // The JSON object of the samples, snprintf's convention: the length the
  // whole text needs.
  int json(char* buffer, std::size_t length) const;

 private:
  struct Sample {
    uint32_t frame;
    uint32_t kib;
  };
  EntryRing<Sample, 512> samples_;
  uint32_t latest_frame_ = 0;
  uint32_t latest_kib_ = 0;
  uint32_t peak_kib_ = 0;
};

// The program's records.
StackDepthLog& shell_stack_log();
EntryRing<PresentRingEntry, 4096>& shell_present_ring();
EntryRing<LoadTransitionEntry, 512>& shell_load_transition_ring();

// Measures the calling (emulation) thread's stack depth for this frame.
void shell_stack_sample(uint64_t frame);

int shell_stack_samples_json(char* buffer, std::size_t length);
// Appends one present decision of the frame now running (kind as in
// PresentRingEntry), with the widescreen engine's view of the frame; the
// caller may still mark a fallback in it.
PresentRingEntry* shell_present_ring_push(uint8_t kind, int width, int lines, int presented_width);
// The widescreen part of a present record, copied as the engine reports it.
struct WsStatus;
void shell_present_ring_fill_ws(PresentRingEntry* entry, const WsStatus& status);
uint64_t shell_present_ring_count();
// 1 with the entry copied to out; 0 when n is not yet written or overwritten.
int shell_present_ring_get(uint64_t n, PresentRingEntry* out);
uint64_t shell_load_transition_count();
int shell_load_transition_get(uint64_t n, LoadTransitionEntry* out);
// Always 0: this build has no debug key.
int shell_debug_key(const char* ignored, char* buffer, std::size_t length);
// The variable as an unsigned number (decimal, 0x hexadecimal or leading-0
// octal) when set and not empty, else fallback.
uint32_t shell_env_u32(const char* name, uint32_t fallback);
