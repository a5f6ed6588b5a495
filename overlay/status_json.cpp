/*
 * Renders the overlay's call ring, candidate table and shadow comparison results as JSON text in a
 * buffer the caller owns. Each function starts a Writer, puts the opening fields, appends records
 * separated by commas, closes the brackets and returns the length without the terminator. The list
 * loops stop early when room runs short, so a list may hold fewer records than its source.
 * Candidate CRCs are worked out from memory during the call, while the other values are read as
 * they stand.
 */
#include "overlay/status_json.h"

#include <cstdarg>
#include <cstdio>

#include "overlay/candidates.h"
#include "overlay/native_call.h"
#include "overlay/shadow.h"
#include "overlay/switch_words.h"

namespace {

// Appends while the text fits; never writes past the buffer.
struct Writer {
  char* buffer;
  // Whole buffer size, including the byte for the terminator.
  size_t size;
  size_t length = 0;

  size_t left() const { return size > length ? size - length : 0; }
  void put(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    // With one byte left there is room for the terminator only. A buffer of size 0 or 1 is
    // therefore not written at all.
    if (left() <= 1) return;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer + length, left(), format, args);
    va_end(args);
    // vsnprintf returns the length it wanted, not what it stored. With 10 bytes left and 25
    // wanted, 9 characters are kept, `length` grows by 9 and later calls add nothing.
    if (n > 0) length += size_t(n) < left() ? size_t(n) : left() - 1;
  }
};

// What a candidate's ranges hold now, to set beside the values stored in the candidate.
struct LiveCrc {
  uint32_t live;
  int32_t match;
  uint32_t generation;
};

// Walks the candidate's ranges for the CRC and again for the generation sum, so listing many
// candidates costs time in proportion to their code size.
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
  // `newest` is one past the latest record: with 5, the slots read are 4, 3, 2, 1 and 0. The limit
  // of one less than the ring size leaves out the oldest slot of a full ring. A record takes at
  // most 110 characters, so 140 also covers the closing brackets.
  for (uint64_t n = 0; n < kOverlayNativeRingSize - 1 && newest > n && w.left() >= 140; ++n) {
    const OverlayNativeRingRecord& r = ring[(newest - 1 - n) % kOverlayNativeRingSize];
    // Sequence 0 marks a slot without a record.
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
    // "val_gen" is the generation sum stored in the candidate and "gen" the current one; different
    // values mean the ranges' generations have moved since it was stored.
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
  // The top three address bits are dropped to match the key used at registration, so 0x80010000
  // and 0xA0010000 list the same chain. A negative index ends it, and an address without
  // candidates gives "[]".
  for (int32_t i = overlay_candidate_first(pc & 0x1FFFFFFF); i >= 0 && w.left() >= 180;
       i = overlay_candidates[i].next) {
    const OverlayCandidate& c = overlay_candidates[i];
    const LiveCrc live = live_of(c);
    // "index" is the position in the candidate table, not in this list.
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

size_t overlay_shadow_dump_json(char* buffer, size_t size) {
  Writer w{buffer, size};
  const OverlayShadowCounters& k = overlay_shadow_counts();
  w.put("{\"diff_mode\":%d,\"shadow_calls\":%llu,\"divergences\":%llu,\"skipped_device\":%llu,\"interior_gated\":%llu,"
        "\"in_shadow\":%d,\"native_exec\":%d,\"escapes\":%u,\"escapes_native\":%u,\"records\":[",
        overlay_switches.diff_mode, static_cast<unsigned long long>(k.shadow_calls),
        static_cast<unsigned long long>(k.divergences), static_cast<unsigned long long>(k.skipped_device),
        static_cast<unsigned long long>(k.interior_gated), overlay_in_shadow(), overlay_switches.native_exec, k.escapes,
        k.escapes_native);
  int32_t count = 0;
  const OverlayDivergenceRecord* records = overlay_shadow_records(&count);
  const char* separator = "";
  for (int32_t i = 0; i < count && w.left() >= 200; ++i) {
    const OverlayDivergenceRecord& r = records[i];
    // The keys ending in "interp" carry the record's reference values.
    w.put("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"kind\":%d,\"index\":%d,\"reg\":%d,\"reg_native\":\"0x%08X\","
          "\"reg_interp\":\"0x%08X\",\"hi\":%d,\"lo\":%d,\"ram_off\":%lld,\"ram_native\":\"0x%08X\","
          "\"ram_interp\":\"0x%08X\",\"cycle_native\":%llu,\"cycle_interp\":%llu,\"trace_ops\":%u,\"replay_ops\":%u,"
          "\"trace_kind\":%d,\"trace_pc\":\"0x%08X\",\"trace_addr\":\"0x%08X\",\"trace_expected\":\"0x%08X\","
          "\"trace_actual\":\"0x%08X\"}",
          separator, static_cast<unsigned long long>(r.sequence), r.pc, r.kind, r.index, r.reg, r.value_native,
          r.value_reference, r.hi_differs, r.lo_differs, static_cast<long long>(r.ram_offset), r.ram_native,
          r.ram_reference, static_cast<unsigned long long>(r.cycles_native),
          static_cast<unsigned long long>(r.cycles_reference), r.trace_ops, r.replay_ops, r.trace_kind, r.trace_pc,
          r.trace_address, r.trace_expected, r.trace_actual);
    separator = ",";
  }
  w.put("]}");
  return w.length;
}

size_t overlay_shadow_detail_json(char* buffer, size_t size) {
  // Indexed by register number, in the conventional MIPS order.
  static constexpr const char* kNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                             "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                             "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
  Writer w{buffer, size};
  const OverlayShadowSnapshot& s = overlay_shadow_snapshot();
  w.put("{\"captured\":%d,\"addr\":\"0x%08X\",\"regs\":[", s.captured, s.pc);
  const char* separator = "";
  // Only registers that differ are listed, so equal sets give an empty array. There is no room
  // test here: with all 32 differing the whole text is about 2.2 KB, and a smaller buffer cuts it
  // short.
  for (int32_t r = 0; r < 32; ++r) {
    if (s.native[r] == s.reference[r]) continue;
    w.put("%s{\"r\":%d,\"name\":\"%s\",\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}", separator, r, kNames[r],
          s.native[r], s.reference[r]);
    separator = ",";
  }
  // HI and LO are written even when they agree, so a reader has to compare the two values.
  w.put("],\"hi\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"},\"lo\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}}",
        s.hi_native, s.hi_reference, s.lo_native, s.lo_reference);
  return w.length;
}
