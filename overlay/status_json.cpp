#include "overlay/status_json.h"

#include <cstdarg>
#include <cstdio>

#include "overlay/candidates.h"
#include "overlay/native_call.h"
#include "overlay/switch_words.h"

namespace {

// Appends while the text fits; never writes past the buffer.
struct Writer {
  char* buffer;
  size_t size;
  size_t length = 0;

  size_t left() const { return size > length ? size - length : 0; }
  void put(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (left() <= 1) return;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer + length, left(), format, args);
    va_end(args);
    if (n > 0) length += size_t(n) < left() ? size_t(n) : left() - 1;
  }
};

struct LiveCrc {
  uint32_t live;
  int32_t match;
  uint32_t generation;
};

LiveCrc live_of(const OverlayCandidate& c) {
  uint32_t crc = 0;
  overlay_ranges_crc(c.range_start, c.range_length, c.range_count, &crc);
  return {crc, crc == c.expected_crc, overlay_ranges_generation_sum(c.range_start, c.range_length, c.range_count)};
}

}  // namespace

size_t overlay_native_ring_json(char* buffer, size_t size) {
  Writer w{buffer, size};
  const OverlaySwitchCounters& k = overlay_switch_counters;
  w.put("{\"native_exec\":%d,\"calls_total\":%llu,\"would_run\":%llu,\"in_progress\":\"0x%08X\",\"recent\":[",
        overlay_switches.native_exec, static_cast<unsigned long long>(k.calls_total),
        static_cast<unsigned long long>(k.would_run), overlay_native_in_progress());
  uint64_t newest = 0;
  const OverlayNativeRingRecord* ring = overlay_native_ring(&newest);
  const char* separator = "";
  for (uint64_t n = 0; n < kOverlayNativeRingSize - 1 && newest > n && w.left() >= 140; ++n) {
    const OverlayNativeRingRecord& r = ring[(newest - 1 - n) % kOverlayNativeRingSize];
    if (r.sequence == 0) break;
    w.put("%s{\"addr\":\"0x%08X\",\"crc\":\"0x%08X\",\"frame\":%u,\"seq\":%llu,\"returned\":%d}", separator, r.pc,
          r.expected_crc, r.frame, static_cast<unsigned long long>(r.sequence), r.returned);
    separator = ",";
  }
  w.put("]}");
  return w.length;
}

size_t overlay_candidates_json(char* buffer, size_t size) {
  Writer w{buffer, size};
  w.put("[");
  const char* separator = "";
  for (int32_t i = 0; i < overlay_candidate_count && w.left() >= 160; ++i) {
    const OverlayCandidate& c = overlay_candidates[i];
    const LiveCrc live = live_of(c);
    w.put("%s{\"addr\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,"
          "\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u}",
          separator, c.pc, c.state, c.range_count, c.expected_crc, live.live, live.match, c.generation_sum,
          live.generation, int32_t(c.owner), c.diff_passes);
    separator = ",";
  }
  w.put("]");
  return w.length;
}

size_t overlay_candidates_at_json(uint32_t pc, char* buffer, size_t size) {
  Writer w{buffer, size};
  w.put("[");
  const char* separator = "";
  for (int32_t i = overlay_candidate_first(pc & 0x1FFFFFFF); i >= 0 && w.left() >= 180;
       i = overlay_candidates[i].next) {
    const OverlayCandidate& c = overlay_candidates[i];
    const LiveCrc live = live_of(c);
    w.put("%s{\"index\":%d,\"addr\":\"0x%08X\",\"seg\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\","
          "\"live\":\"0x%08X\",\"match\":%d,\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u,"
          "\"device_touch\":%d}",
          separator, i, c.pc, c.segment, c.state, c.range_count, c.expected_crc, live.live, live.match,
          c.generation_sum, live.generation, int32_t(c.owner), c.diff_passes, c.withheld);
    separator = ",";
  }
  w.put("]");
  return w.length;
}
