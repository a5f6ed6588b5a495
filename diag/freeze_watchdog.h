// The freeze watchdog: a thread that samples the guest machine's progress
// every 100 ms into a heartbeat ring, rewrites "psx_freeze_heartbeat.json",
// classifies the last 1.9 seconds and writes a freeze dump on the first
// sample of a new wedge.
#pragma once

#include <cstdint>

// One heartbeat: what shows whether the emulation thread moves.
struct HeartbeatSample {
  uint64_t frame;
  uint64_t cycle;
  uint64_t reentry_blocks;
  uint64_t dirty_insns;
  uint32_t current_func;
  uint32_t store_pc;
  uint32_t i_stat;
  uint16_t sio_stat;
  uint16_t sio_ctrl;
  uint8_t in_exception;
  uint8_t card_max_state;
  int64_t wall;
  uint64_t send_stall_ms;
  uint16_t t1_count;
  uint64_t t1_irq_fired;
};

// Everything one watchdog iteration samples; the heartbeat is its part kept
// in the ring.
struct WatchdogSample {
  HeartbeatSample beat;
  uint64_t total_checks;
  uint32_t dispatch_count;
  uint64_t cooldown;
  uint64_t exception_entries;
  uint32_t sio_irq_pending;
  int32_t sio_irq_countdown;
  uint32_t sio_card_active;
  uint32_t i_mask;
  uint32_t tx_writes;
  uint64_t dirty_blocks;
  uint64_t dirty_pump_max_gap;
  uint64_t dirty_pump_count;
  uint16_t t1_target;
  uint32_t t1_mode;
};

constexpr uint32_t kHeartbeatSamples = 64;
// The two samples compared are this many slots apart (1.9 s).
constexpr uint32_t kHeartbeatSpan = 19;

struct HeartbeatRing {
  HeartbeatSample samples[kHeartbeatSamples];
  uint32_t write;
  uint32_t count;  // saturates at kHeartbeatSamples; 0 after a suspension
};

enum WedgeKind : uint32_t {
  kWedgeNone = 0,
  kWedgeHard = 1,
  kWedgeReentryStorm = 2,
  kWedgeSlowFrames = 3,
  kWedgeFatal = 4,  // the crash dump's only
  kWedgeSpin = 5,
};
const char* diag_wedge_kind_name(uint32_t kind);

// Index 1 of the per-class arrays is the hard freeze, 0 the soft kinds.
struct WatchdogDumpState {
  uint32_t written;
  uint32_t failed;
  uint32_t suppressed;
  uint32_t clear_streak;
  uint32_t kind;
  uint32_t pending;
  uint32_t failures[2];
  uint32_t disabled[2];
  uint32_t in_wedge;
};
constexpr uint32_t kAutomaticDumpLimit = 2;

// Stores the sample and classifies the newest 1.9 s (a WedgeKind, 0 while
// there are too few samples). A suspended sample is stored too but restarts
// the count, so detection needs 20 new samples. video_active(n): a movie
// frame was decoded within about n frames, which explains a spin.
uint32_t diag_heartbeat_push(HeartbeatRing& ring, const HeartbeatSample& sample, bool suspended,
                             bool (*video_active)(uint32_t));
// Whether this class starts a dump; at most one successful dump per class
// (hard, soft) per run, none once a fatal reason is recorded.
bool diag_watchdog_should_dump(WatchdogDumpState& state, uint32_t wedge_class, bool fatal);
void diag_watchdog_dump_done(WatchdogDumpState& state, bool ok);

// Once per run, on the emulation thread: starts the watchdog (backend name
// cut to 31 characters; null or empty keeps "psx-runtime").
void diag_watchdog_start(const char* backend);
// Non-zero while the shell blocks on purpose (dialogs, waits).
void diag_watchdog_suspend(int flag);
int diag_watchdog_suspended();
// Ends the watchdog thread before the machine it reads is torn down.
void diag_watchdog_stop();

// The values of one iteration, read without locks from the running machine.
WatchdogSample diag_watchdog_sample();

// What the dumps share with the watchdog: its backend name and its ring
// (read without a lock).
const char* diag_watchdog_backend();
const HeartbeatRing& diag_watchdog_ring();
