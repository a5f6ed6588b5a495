// Words translated code keeps up to date or reads on its way: the
// entered-function word, the precise-slice switch and check, and the access
// recorder's mode and replay flag, the fast-path switch word and the quiet
// call.
#pragma once

#include <cstdint>

struct GuestContext;

// The entered-function word: every translated function stores its start here
// on entry.
extern uint32_t psx_exec_current_function;

// Precise interrupt slices (the PSX_PRECISE_SLICE switch word, set with
// psx_exec_set_precise_slice, and the slice check translated code makes at
// block ends).
extern int32_t psx_exec_precise_slice_enabled;
void psx_exec_set_precise_slice(bool on);
int32_t psx_exec_precise_slice(GuestContext* ctx, uint32_t block_pc, uint32_t count, int32_t force);

// The access recorder's mode (set with psx_recorder_set_mode) and replay flag.
extern int32_t psx_recorder_mode;
extern int32_t psx_recorder_replaying;

// The switches that keep translated code's fast paths off, one bit each, so
// that a fast path's guard tests them in one word. A bit is set while its
// switch may refuse (a switch not read yet among them); the guard then asks
// the switches themselves. Each switch's owner keeps its bit.
constexpr uint32_t kFastOffTracking = 1u << 0;      // precision tracking
constexpr uint32_t kFastOffPreciseSlice = 1u << 1;  // precise slicing
constexpr uint32_t kFastOffLoadDelay = 1u << 2;     // the load-delay switch not on: paths with loads
constexpr uint32_t kFastOffPollProof = 1u << 3;     // extra poll cycles on byte loads: paths with loads
constexpr uint32_t kFastOffAny = kFastOffTracking | kFastOffPreciseSlice;
constexpr uint32_t kFastOffLoads = kFastOffAny | kFastOffLoadDelay | kFastOffPollProof;
extern uint32_t psx_exec_fast_off;
void psx_exec_set_fast_off(uint32_t bit, bool on);

// Quiet calls: transfers that translated code makes itself where the BIOS
// module's dispatch loop would only pass them on, a call of another
// translated game function and its return to the label after the call. The
// loop opens them for the function it enters on its plain road; every other
// entry into translated code closes them while it runs, and the interrupt
// service point and the run loop put them back when frames are abandoned.
struct QuietCallWords {
  uint32_t open;     // 1 while the running function came from the loop's plain road
  uint32_t stop_pc;  // that loop's stop (0: none), which only the loop may see reached
  uint32_t entered;  // the last pc entered, for the loop's record of a zero pc
  uint32_t depth;    // host frames of quiet calls nested now
};
extern QuietCallWords psx_exec_quiet;

// A translated call, after its quiet block end left `target` in the context
// pc, made the way the BIOS module's dispatch loop would make it, where that
// loop would only pass it on (core/exec/quiet_calls.h). Off: the loop is to
// have it, nothing done. Back: the callee returned to `ret`, which the caller
// goes on at with the loop's entry of it made. Left: the callee's transfer
// is the loop's to have, from the caller's return, whose leave was made.
enum RecQuietCall : int32_t { kRecQuietOff = 0, kRecQuietBack = 1, kRecQuietLeft = 2 };
int32_t psx_exec_quiet_call(GuestContext* ctx, uint32_t target, uint32_t ret);
