/*
 * Stamps each event with the cycle, the execution position and the interrupt registers, stores it
 * in a ring, and turns the ring into JSON for a file or a caller's buffer. Both outputs read the
 * total once, work out the oldest sequence number to show, and fetch record by record up to that
 * total, so events pushed meanwhile are left out. Both share one record format.
 */
#include "diag/event_ring.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <string>

#include "core/exec/exec.h"
#include "core/exec/translated_words.h"
#include "core/mem/memory_map.h"
#include "core/run/translated_calls.h"
#include "core/timing/scheduler.h"
#include "diag/hooks/overlay.h"
#include "diag/trace_ring.h"
#include "platform/platform.h"

namespace {

TraceRing<EventRingRecord, kEventRingCapacity> ring;

constexpr std::size_t kRecordText = 512;
// The tail lists a record only while this much room is left.
constexpr std::size_t kTailRoom = 600;
constexpr int32_t kTailDefault = 256;

uint8_t current_mode(uint32_t ovl) {
  // A running native overlay wins over the interpreter check.
  if (ovl != 0) return kModeNativeOverlay;
  return psx_exec_interp_active() != 0 ? kModeInterp : kModeStatic;
}

void record_text(const EventRingRecord& r, char (&text)[kRecordText]) {
  std::snprintf(text, sizeof text,
                       "{\"seq\":%" PRIu64 ",\"cycle\":%" PRIu64
                       ",\"kind\":\"%s\",\"mode\":\"%s\",\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"ovl\":\"0x%08X\","
                       "\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"detail\":%u,\"aux\":\"0x%08X\"}",
                       r.sequence, r.cycle, diag_event_ring_kind_name(r.kind), diag_event_ring_mode_name(r.mode),
                       r.pc, r.func, r.ovl, r.istat, r.imask, r.detail, unsigned(r.aux));
}

// Sequence numbers [first, total) still in the ring, at most n of the newest.
uint64_t first_kept(uint64_t total, uint64_t n) {
  // With 70000 events and n = 65536 the result is 70000 - 65536 = 4464; with 100 events and n =
  // 256 it is 0.
  const uint64_t kept = std::min<uint64_t>({n, total, kEventRingCapacity});
  return total - kept;
}

}  // namespace

void diag_event_ring_push(uint16_t kind, uint8_t aux, uint32_t detail) {
  const uint32_t ovl = diag_overlay_hooks.overlay_native_in_progress();
  EventRingRecord& r = ring.next();
  // The slot is filled in place and committed last; total() is read before the commit and becomes
  // the sequence number.
  r = {ring.total(),    psx_sched_now(), last_store_pc, psx_exec_current_function, ovl,
       psx_memory_map.i_stat, psx_memory_map.i_mask, detail, kind, current_mode(ovl), aux};
  ring.commit();
}

void diag_event_ring_mark(uint16_t kind, uint8_t aux) { diag_event_ring_push(kind, aux, 0); }
void diag_event_ring_clear() { ring.reset(); }
uint64_t diag_event_ring_total() { return ring.total(); }

const char* diag_event_ring_kind_name(uint16_t kind) {
  static const char* const names[] = {"NONE",     "IRQ_DELIVER", "IRQ_GATE", "ISTAT_RAISE", "ISTAT_CHANGE", "DMA_KICK",
                                      "DMA_DONE", "MODE",        "DMA_SCHED", "ENQ",        "DEQ"};
  return kind < std::size(names) ? names[kind] : "NONE";
}

const char* diag_event_ring_mode_name(uint8_t mode) {
  switch (mode) {
    case kModeStatic: return "STATIC";
    case kModeNativeOverlay: return "NATIVE_OVERLAY";
    case kModeInterp: return "INTERP";
    default: return "UNKNOWN";
  }
}

int32_t diag_event_ring_dump_file(const char* path) {
  const uint64_t total = ring.total();
  std::string text = "[";
  char line[kRecordText];
  int32_t written = 0;
  for (uint64_t s = first_kept(total, kEventRingCapacity); s < total; ++s) {
    EventRingRecord r;
    // A record the ring does not return is skipped and not counted, and the comma depends on that
    // count, so the array stays well formed.
    if (!ring.get(s, r)) continue;
    if (written++ > 0) text += ",\n";
    record_text(r, line);
    text += line;
  }
  text += "]\n";
  std::string error;
  if (!platform_replace_file(path != nullptr ? path : "event_ring.json", text.data(), text.size(), error)) return -1;
  return written;
}

int32_t diag_event_ring_tail_json(char* buffer, std::size_t size, int32_t n) {
  if (buffer == nullptr || size == 0) return 0;
  const uint64_t total = ring.total();
  std::size_t used = 0;
  const auto append = [&](const char* piece) {
    const int length = std::snprintf(buffer + used, size - used, "%s", piece);
    // snprintf returns the length the whole piece needed, even when it was cut, so used is held to
    // size - 1, where the terminator sits.
    used = std::min(used + std::size_t(std::max(length, 0)), size - 1);
  };
  char line[kRecordText];
  std::snprintf(line, sizeof line, "{\"total\":%" PRIu64 ",\"events\":[", total);
  append(line);
  bool first = true;
  for (uint64_t s = first_kept(total, uint64_t(n <= 0 ? kTailDefault : n)); s < total; ++s) {
    // A record is at most 511 characters, plus a comma and the two closing brackets: 514 and the
    // terminator, so a listed record is never cut.
    if (size - used < kTailRoom) break;
    EventRingRecord r;
    if (!ring.get(s, r)) continue;
    if (!first) append(",");
    record_text(r, line);
    append(line);
    first = false;
  }
  append("]}");
  return int32_t(used);
}
