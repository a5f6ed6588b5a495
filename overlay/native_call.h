// The native/interpreter switch: whether a native function may run a guest
// target, and the native call itself. Every doubt answers 0 and the caller
// interprets.
#pragma once

#include <atomic>
#include <cstdint>

struct GuestContext;
struct OverlayCandidate;

constexpr int32_t kOverlayNativeStackCap = 64;
constexpr uint32_t kOverlayNativeRingSize = 16384;

// One native call, written cyclically: record s (from 1) at (s - 1) % size.
struct OverlayNativeRingRecord {
  uint32_t pc, expected_crc, frame;
  uint64_t sequence;
  int32_t returned;
};

struct OverlaySwitchCounters {
  uint64_t dispatch_native, dispatch_interp_fallback, would_run, calls_total;
  uint64_t segment_native, segment_alias_interp;
  uint32_t last_write_pc, last_write_address, last_write_size;
};
extern OverlaySwitchCounters overlay_switch_counters;

int32_t overlay_native_try_call(GuestContext* ctx, uint32_t pc);
int32_t overlay_interp_try_native(GuestContext* ctx, uint32_t pc);
int32_t overlay_pc_has_candidate(uint32_t pc);
// The candidate's native entry with its module's cycle flush installed and
// the phase set to native code.
void overlay_run_native_entry(GuestContext* ctx, const OverlayCandidate& c);
void overlay_blacklist_self_mod(uint32_t address, uint32_t length);
void overlay_decision_cache_invalidate();
// Bumped by every successful module load, rescan and decision reset.
void overlay_load_generation_bump();
void overlay_escape_flush(uint64_t exception_entries);
// After a return to the top-level run loop: also forgets the native calls the unwinding abandoned.
void overlay_escape_flush_now();

// The innermost running candidate's physical pc, 0 when none; read by other
// threads without a lock.
uint32_t overlay_native_in_progress();
void overlay_native_stack_get(int32_t* depth, uint32_t* in_progress);
void overlay_native_stack_set(int32_t depth, uint32_t in_progress);
int32_t overlay_call_unit_depth();
// The ring and the sequence of its newest record (0 when none).
const OverlayNativeRingRecord* overlay_native_ring(uint64_t* sequence);
