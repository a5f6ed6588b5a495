/*
 * Keeps process-wide diagnostic records and hands them out as JSON or as single entries. Stack
 * depth is measured from the current frame address and goes to a log that thins the stream before
 * storing it. Present records take their widescreen part from the engine's status before they are
 * appended. Readers of the rings take the count first, then fetch entries by running number.
 */
#include "shell/debug_rings.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "gpu/widescreen/widescreen.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace {

// Room a sample needs; fewer bytes left ends the list early.
constexpr std::size_t kSampleRoom = 48;

// snprintf into what is left of the buffer; returns the length it reports.
int append(char* buffer, std::size_t length, std::size_t used, const char* format, auto... values) {
  // Once the text outgrows the buffer, a null target with zero room makes snprintf only count, so
  // nothing is written past the end.
  char* at = used < length ? buffer + used : nullptr;
  const std::size_t room = used < length ? length - used : 0;
  return std::snprintf(at, room, format, values...);
}

}  // namespace

void StackDepthLog::record(uint32_t frame, uint32_t kib) {
  latest_frame_ = frame;
  latest_kib_ = kib;
  const bool new_peak = kib > peak_kib_;
  if (new_peak) peak_kib_ = kib;
  // With depths 40, 44, 44 at frames 0, 1, 2, frames 0 and 1 are stored as new peaks and frame 2
  // is not.
  if (frame % kStride == 0 || new_peak) samples_.record(Sample{frame, kib});
}

int StackDepthLog::json(char* buffer, std::size_t length) const {
  const uint64_t count = samples_.count();
  const uint64_t listed = std::min<uint64_t>(count, 512);
  std::size_t used = 0;
  used += append(buffer, length, used,
                 "{\"now\":{\"f\":%u,\"kb\":%u},\"max_kb\":%u,\"stride\":%u,\"count\":%u,\"samples\":[", latest_frame_,
                 latest_kib_, peak_kib_, kStride, static_cast<unsigned>(listed));
  for (uint64_t n = count - listed; n < count; ++n) {
    // A sample takes at most 33 characters, so one begun with 48 bytes left still leaves room for
    // the closing "]}" and the terminator.
    if (used >= length || length - used < kSampleRoom) break;
    Sample sample{};
    samples_.get(n, sample);
    used += append(buffer, length, used, "%s{\"f\":%u,\"kb\":%u}", n == count - listed ? "" : ",", sample.frame,
                   sample.kib);
  }
  used += append(buffer, length, used, "]}");
  return static_cast<int>(used);
}

StackDepthLog& shell_stack_log() {
  static StackDepthLog log;
  return log;
}

EntryRing<PresentRingEntry, 4096>& shell_present_ring() {
  static EntryRing<PresentRingEntry, 4096> ring;
  return ring;
}

EntryRing<LoadTransitionEntry, 512>& shell_load_transition_ring() {
  static EntryRing<LoadTransitionEntry, 512> ring;
  return ring;
}

void shell_stack_sample(uint64_t frame) {
  // Read once, on the first call, so later calls must come from the same thread. The depth assumes
  // a stack that grows downwards.
  static const std::uintptr_t top = platform_thread_stack_top();
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  const std::uintptr_t depth = here < top ? top - here : 0;
  shell_stack_log().record(static_cast<uint32_t>(frame), static_cast<uint32_t>(depth / 1024));
}

int shell_stack_samples_json(char* buffer, std::size_t length) { return shell_stack_log().json(buffer, length); }

namespace {

// Limits before narrowing: 70000 becomes 65535, where a bare cast would give 4464.
uint16_t saturated_u16(uint64_t value) { return static_cast<uint16_t>(std::min<uint64_t>(value, 0xFFFF)); }

}  // namespace

void shell_present_ring_fill_ws(PresentRingEntry* entry, const WsStatus& status) {
  entry->frame = static_cast<uint32_t>(status.frame);
  entry->wide_extra = static_cast<uint16_t>(std::clamp<int32_t>(status.nw_extra, 0, 0xFFFF));
  entry->gameplay = status.gameplay != 0 ? 1 : 0;
  entry->is_2d = status.is_2d != 0 ? 1 : 0;
  // Signed, so a stamp ahead of the frame comes out negative: frame 940 with stamp 1000 gives -60.
  const int64_t since = static_cast<int64_t>(status.frame) - static_cast<int64_t>(status.remember_frame);
  entry->frames_since_stamp = since >= INT32_MIN && since <= INT32_MAX ? static_cast<int32_t>(since) : 0x7FFFFFFF;
  entry->ws_counters[0] = saturated_u16(status.proj_count_prev);
  entry->ws_counters[1] = saturated_u16(status.spill_count_prev);
  entry->ws_flag = status.coverage_recent != 0 ? 1 : 0;
}

PresentRingEntry* shell_present_ring_push(uint8_t kind, int width, int lines, int presented_width) {
  PresentRingEntry entry{};
  entry.width = static_cast<uint16_t>(width);
  entry.lines = static_cast<uint16_t>(lines);
  entry.presented_width = static_cast<uint16_t>(presented_width);
  entry.kind = kind;
  WsStatus status{};
  gpu_ws_get_status(&status);
  shell_present_ring_fill_ws(&entry, status);
  // The pointer leads into the ring itself, so it is good for amending this record only until 4096
  // further pushes reuse the slot.
  return &shell_present_ring().record(entry);
}

uint64_t shell_present_ring_count() { return shell_present_ring().count(); }

// After 5000 pushes, numbers 904 to 4999 can be read.
int shell_present_ring_get(uint64_t n, PresentRingEntry* out) {
  return out != nullptr && shell_present_ring().get(n, *out) ? 1 : 0;
}

uint64_t shell_load_transition_count() { return shell_load_transition_ring().count(); }

int shell_load_transition_get(uint64_t n, LoadTransitionEntry* out) {
  return out != nullptr && shell_load_transition_ring().get(n, *out) ? 1 : 0;
}

int shell_debug_key(const char*, char* buffer, std::size_t length) {
  if (buffer != nullptr && length > 0) std::snprintf(buffer, length, "unavailable (debug tools not built)");
  return 0;
}

uint32_t shell_env_u32(const char* name, uint32_t fallback) {
  const char* value = platform_env_text(name);
  // Text that does not start with a number yields 0, not the fallback.
  if (value == nullptr || value[0] == '\0') return fallback;
  return static_cast<uint32_t>(std::strtoul(value, nullptr, 0));
}
