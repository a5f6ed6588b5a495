// Timed start-up phases: each finished scope becomes one 176-byte record in
// a ring of 256, read by the debug command server. Scopes nest per thread.
// The shell, the overlay start-up and the mod packages time their phases;
// the ring sits here, below all of them, beside its reader.
#pragma once

#include <cstddef>
#include <cstdint>

enum class LaunchStage : uint32_t {
  provider_commit = 0,
  runtime_commit = 1,
  commit = 2,
  disc_hash = 3,
  prepare_resources = 4,
  media_provider = 5,
  resolve = 6,
  overlay_verify = 7,
  derived_disc = 8,
  save_state = 9,
  build_disc_index = 10,
  overlay_worker = 11,
  overlay_join = 12,
  plugin_activation = 13,
  plugin_callback = 14,
  provider_netplay_commit = 15,
};

struct HostLaunchTiming {
  uint64_t scope_id;
  uint64_t parent_id;  // the scope open on the same thread at the start; 0 none
  uint64_t start_us;   // steady clock
  uint64_t duration_us;
  uint32_t stage;
  uint32_t ok;
  uint32_t labels_truncated;
  char package[64];
  char feature[64];
  uint8_t reserved[4];
};
static_assert(sizeof(HostLaunchTiming) == 176);

constexpr size_t kLaunchTimingRingSize = 256;

// One timed phase, open from construction to shell_launch_timing_end() (or
// destruction). The owner sets ok and the labels while it is open.
class LaunchTimingScope {
 public:
  explicit LaunchTimingScope(LaunchStage stage);
  ~LaunchTimingScope();
  LaunchTimingScope(const LaunchTimingScope&) = delete;
  LaunchTimingScope& operator=(const LaunchTimingScope&) = delete;

  void set_ok(bool ok) { record_.ok = ok ? 1 : 0; }
  void set_labels(const char* package, const char* feature);
  const HostLaunchTiming& record() const { return record_; }

 private:
  friend void shell_launch_timing_end(LaunchTimingScope& scope);

  HostLaunchTiming record_{};
  uint64_t previous_scope_ = 0;
  bool open_ = true;
};

// Closes the scope and appends its record; later calls do nothing.
void shell_launch_timing_end(LaunchTimingScope& scope);

// The newest min(max_count, 256, written) records, oldest first; total is the
// number ever written and overwritten those no longer held.
size_t diag_launch_timings_snapshot(HostLaunchTiming* out, size_t max_count, uint64_t* total, uint64_t* overwritten);
// The stage's name; "unknown" for any other number.
const char* diag_launch_stage_name(uint32_t stage);

// The same copy for the debug server's reader: first_sequence is the number
// of records no longer held.
size_t diag_launch_timings_copy(HostLaunchTiming* out, size_t n, uint64_t* total, uint64_t* first_sequence);
// diag_launch_stage_name under the reader's word for a stage.
const char* diag_launch_phase_name(uint32_t phase);
