// The warm load: a thread of below-normal priority that maps whole-image
// shards ahead of their first dispatch. It only keeps the libraries mapped;
// the emulation thread's load of the same file shares the mapping, and the
// warm reference is dropped then. It touches nothing but its job list, the
// per-entry slots (compare-exchange) and two counters.
#pragma once

#include <cstdint>

enum OverlayWarmState : int32_t {
  kWarmIdle = 0,
  kWarmPending = 1,
  kWarmLoaded = 2,
  kWarmCancelled = 3,
  kWarmFailed = -1,
};

// Selects the entries and starts the thread; its loads begin `delay_ms` from now.
void overlay_warm_load_start(uint32_t delay_ms);
// Before the emulation thread loads an entry: a pending warm load is cancelled.
void overlay_warm_cancel(int32_t entry);
// After it: a warm-loaded library's reference is dropped and the slot is idle.
void overlay_warm_release(int32_t entry);
int32_t overlay_warm_state(int32_t entry);
uint64_t overlay_warm_loaded_count();
int32_t overlay_warm_pending_count();
