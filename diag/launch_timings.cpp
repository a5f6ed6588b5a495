/*
 * Times nested launch stages and keeps the latest results in a fixed ring. A LaunchTimingScope
 * takes an id and start time when built, and shell_launch_timing_end, called directly or by the
 * destructor, stores the finished record. A thread-local id links a scope to the one around it, so
 * scopes must end in reverse order on the thread that opened them. One mutex guards the ring and
 * its counters.
 */
#include "diag/launch_timings.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/platform.h"

namespace {

struct RingEntry {
  uint64_t sequence;
  HostLaunchTiming record;
};

struct HostLaunchTimingRing {
  std::mutex lock;
  std::array<RingEntry, kLaunchTimingRingSize> entries{};
  uint64_t next_scope_id = 0;
  uint64_t write_count = 0;
};

// The one ring, which the host_launch_timings command reads.
HostLaunchTimingRing host_launch_timings;
// The innermost open scope of this thread; 0 means none, as ids start at 1.
thread_local uint64_t t_current_scope = 0;

// Indexed by the numeric stage value, so the order must follow LaunchStage.
constexpr const char* kStageNames[] = {
    "provider_commit", "runtime_commit", "commit",           "disc_hash",     "prepare_resources", "media_provider",
    "resolve",         "overlay_verify", "derived_disc",     "save_state",    "build_disc_index",  "overlay_worker",
    "overlay_join",    "plugin_activation", "plugin_callback", "provider_netplay_commit",
};

uint64_t now_us() { return platform_monotonic_ns() / 1000; }

// Copies text into a 64-byte label; true when it had to be cut.
bool copy_label(char (&label)[64], const char* text) {
  if (text == nullptr) text = "";
  const size_t length = std::strlen(text);
  // Leaves one byte for the NUL: a text of 70 characters keeps 63.
  const size_t kept = std::min(length, sizeof label - 1);
  std::memcpy(label, text, kept);
  label[kept] = '\0';
  return kept < length;
}

}  // namespace

LaunchTimingScope::LaunchTimingScope(LaunchStage stage) {
  previous_scope_ = t_current_scope;
  {
    const std::lock_guard<std::mutex> hold(host_launch_timings.lock);
    record_.scope_id = ++host_launch_timings.next_scope_id;
  }
  record_.parent_id = previous_scope_;
  record_.stage = static_cast<uint32_t>(stage);
  record_.start_us = now_us();
  t_current_scope = record_.scope_id;
}

LaunchTimingScope::~LaunchTimingScope() { shell_launch_timing_end(*this); }

// Has to come before the scope ends, since the ring receives a copy of the record.
void LaunchTimingScope::set_labels(const char* package, const char* feature) {
  const bool package_cut = copy_label(record_.package, package);
  const bool feature_cut = copy_label(record_.feature, feature);
  record_.labels_truncated = package_cut || feature_cut ? 1 : 0;
}

void shell_launch_timing_end(LaunchTimingScope& scope) {
  // Makes the destructor harmless after an explicit end, so a scope is recorded once.
  if (!scope.open_) return;
  scope.open_ = false;
  scope.record_.duration_us = now_us() - scope.record_.start_us;
  t_current_scope = scope.previous_scope_;
  const std::lock_guard<std::mutex> hold(host_launch_timings.lock);
  const uint64_t n = host_launch_timings.write_count++;
  host_launch_timings.entries[n % kLaunchTimingRingSize] = {n + 1, scope.record_};
}

size_t diag_launch_timings_snapshot(HostLaunchTiming* out, size_t max_count, uint64_t* total, uint64_t* overwritten) {
  const std::lock_guard<std::mutex> hold(host_launch_timings.lock);
  const uint64_t written = host_launch_timings.write_count;
  const size_t count = static_cast<size_t>(std::min<uint64_t>({max_count, kLaunchTimingRingSize, written}));
  for (size_t i = 0; i < count && out != nullptr; ++i) {
    // Oldest first: with 10 written and 3 copied, the sequences are 8, 9 and 10. Sequence n sits
    // in slot n - 1, modulo the ring size.
    const uint64_t sequence = written - count + i + 1;
    out[i] = host_launch_timings.entries[(sequence - 1) % kLaunchTimingRingSize].record;
  }
  if (total != nullptr) *total = written;
  if (overwritten != nullptr) *overwritten = written > kLaunchTimingRingSize ? written - kLaunchTimingRingSize : 0;
  // A null out still delivers the totals, but reports no copied records.
  return out != nullptr ? count : 0;
}

const char* diag_launch_stage_name(uint32_t stage) {
  return stage < std::size(kStageNames) ? kStageNames[stage] : "unknown";
}

size_t diag_launch_timings_copy(HostLaunchTiming* out, size_t n, uint64_t* total, uint64_t* first_sequence) {
  return diag_launch_timings_snapshot(out, n, total, first_sequence);
}

const char* diag_launch_phase_name(uint32_t phase) { return diag_launch_stage_name(phase); }
