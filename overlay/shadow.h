// The shadow comparison: a candidate selected for diff runs in the
// interpreter on the live machine, as the real run, and then natively on a
// copy of the same input with the interpreter's accesses replayed; a
// candidate whose results differ never runs natively again.
#pragma once

#include <cstdint>

struct GuestContext;

constexpr int32_t kOverlayShadowRecordCap = 512;
constexpr int32_t kOverlayShadowRecordsPerPc = 16;
constexpr uint32_t kOverlayDiffPassesCap = 32;

// The first difference found, in this order.
enum OverlayDivergenceKind : int32_t {
  kShadowDiffNone = 0,
  kShadowDiffNextPc = 1,
  kShadowDiffGpr = 2,  // index = register
  kShadowDiffHi = 3,
  kShadowDiffLo = 4,
  kShadowDiffCop0 = 5,
  kShadowDiffGteData = 6,
  kShadowDiffGteControl = 7,
  kShadowDiffMuldivReady = 8,
  kShadowDiffGteReady = 9,
  kShadowDiffLoadWindow = 10,  // index = the scoreboard byte
  kShadowDiffLoadCursor = 11,
  kShadowDiffLoadLast = 12,
  kShadowDiffLoadPending = 13,
  kShadowDiffLoadLatency = 14,
  kShadowDiffEndCycle = 15,
  kShadowDiffReplay = 16,  // the replay was incomplete or mismatched, or the native half did not start
  kShadowDiffEscape = 18,  // results equal, but the native half asked to escape
};

struct OverlayDivergenceRecord {
  uint64_t sequence;  // the shadow call's
  uint32_t pc;
  int32_t kind;
  int32_t index;
  int64_t cycles_native;  // from the start cycle
  int64_t cycles_reference;
  uint32_t trace_ops;
  uint32_t replay_ops;
  int32_t trace_kind;
  uint32_t trace_pc, trace_address, trace_expected, trace_actual;
  int32_t reg;  // the general register of kind 2, else -1
  uint32_t value_native, value_reference;
  int32_t hi_differs, lo_differs;
  int64_t ram_offset;  // RAM is never compared: -1
  uint32_t ram_native, ram_reference;
};

struct OverlayShadowCounters {
  uint64_t shadow_calls, divergences, skipped_device, interior_gated;
  uint32_t escapes, escapes_native;
};

// The registers of the run's first divergence.
struct OverlayShadowSnapshot {
  int32_t captured;
  uint32_t pc;
  uint32_t native[32], reference[32];
  uint32_t hi_native, hi_reference, lo_native, lo_reference;
};

// 1 when the call is done (the reference run was the real one), 0 when the
// caller must interpret it.
int32_t overlay_shadow_run(GuestContext* ctx, uint32_t pc, int32_t candidate);
// Whether the switch compares this candidate at its physical entry now.
bool overlay_diff_selects(int32_t candidate, uint32_t physical);
// Inside a shadow run's native half: asks every nested run to unwind and
// returns 1; otherwise 0.
int32_t overlay_shadow_request_escape();
// Ends a shadow run that an unwinding leaves; withholds its candidate.
void overlay_shadow_abort();
// Aborts a running shadow that began at or after `exception_entries` entries.
void overlay_shadow_abort_if_left(uint64_t exception_entries);
int32_t overlay_in_shadow();
// The candidate whose native half runs now, or -1.
int32_t overlay_shadow_candidate();
void overlay_shadow_count_interior_gated();

int32_t overlay_set_diff_mode(int32_t flag);
const OverlayShadowCounters& overlay_shadow_counts();
// Calls, divergences and the first divergence's pc (0 until one happened).
void overlay_shadow_counters(uint64_t* calls, uint64_t* divergences, uint32_t* captured_pc);
const OverlayDivergenceRecord* overlay_shadow_records(int32_t* count);
const OverlayShadowSnapshot& overlay_shadow_snapshot();
