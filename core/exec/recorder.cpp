// The access recorder: the trace of one run's memory accesses, replayed to a
// second run so that it sees the same I/O and any divergence shows at the
// first differing access.
#include "core/exec/recorder.h"

#include "core/exec/exec.h"
#include "core/exec/quiet_handoff.h"
#include "core/mem/access_watch.h"
#include "core/mem/memory_map.h"
#include "core/timing/scheduler.h"

AccessRecorder psx_recorder{};
int32_t psx_recorder_mode = kRecorderOff;
int32_t psx_recorder_replaying = 0;

namespace {

// The one trace buffer, shared by the lockstep checks and the shadow runs. Whoever records next
// overwrites it.
AccessTraceEntry trace[kAccessTraceEntries];

AccessRecorder& r = psx_recorder;

// 1 while a shadow run's native half replays: past its first mismatch or
// overrun the replayed values are not the run's, and code fed them may run
// anywhere, so every nested run is asked to unwind.
uint8_t shadow_replay = 0;

void stop_shadow_replay() {
  if (shadow_replay) psx_exec_set_shadow_escape(1);
}

// Leaves count, position and pass to the caller.
void clear_flags() {
  r.overflow = r.isolated_store = r.mismatch = r.mismatch_kind = r.overrun = r.interrupted = 0;
  r.div_pc = r.div_address = r.div_expected = r.div_actual = 0;
}

// Keeps the first kAccessTraceEntries accesses. Later ones are dropped and flagged, which makes
// the trace unfit for replay.
void append(uint8_t kind, uint32_t address, uint32_t width, uint32_t value) {
  if (r.count >= kAccessTraceEntries) {
    r.overflow = 1;
    return;
  }
  trace[r.count++] = {kind, uint8_t(width), address, value};
}

// Only the first divergence is kept, since later ones may just follow from it. Expected is the
// replaying run's value, actual the recorded one.
void diverge(uint8_t kind, uint32_t address, uint32_t expected, uint32_t actual) {
  if (r.mismatch) return;
  stop_shadow_replay();
  r.mismatch = 1;
  r.mismatch_kind = kind;
  r.div_pc = r.replay_pc;
  r.div_address = address;
  r.div_expected = expected;
  r.div_actual = actual;
}

void set_replaying(int32_t on) {
  psx_recorder_replaying = on;
  psx_sched_update_charge_special();
}

}  // namespace

const AccessTraceEntry* psx_recorder_trace() { return trace; }

// The mode is changed through here so that the memory access watch is on exactly while the
// recorder is not off.
void psx_recorder_set_mode(RecorderMode mode) {
  psx_recorder_mode = mode;
  psx_mem_set_access_watch(kAccessWatchRecorder, mode != kRecorderOff);
}

// Opens a recording, or returns 0 if any other recording, replay or lockstep check is under way.
// Pass 1 marks it as this interface's own, while lockstep recordings keep pass 0.
int32_t psx_recorder_begin_record() {
  if (r.pass != 0 || psx_recorder_replaying || psx_recorder_mode != kRecorderOff || psx_lockstep_busy()) return 0;
  r.count = r.position = 0;
  clear_flags();
  r.pass = 1;
  psx_recorder_set_mode(kRecorderRecord);
  return 1;
}

// Fills the outputs even when no recording is open. An interruption is reported but does not
// affect the result; the caller decides what it means.
int32_t psx_recorder_end_record(uint32_t* count, int32_t* interrupted) {
  if (count) *count = r.count;
  if (interrupted) *interrupted = r.interrupted;
  if (r.pass != 1) return 0;
  r.pass = 0;
  psx_recorder_set_mode(kRecorderOff);
  return !r.overflow && !r.isolated_store;
}

int32_t psx_recorder_begin_replay() {
  if (r.pass != 0 || psx_recorder_replaying || psx_recorder_mode != kRecorderOff || psx_lockstep_busy()) return 0;
  // The last trace must be whole: an overflow or an isolated store means that some accesses are
  // missing from it.
  if (r.overflow || r.isolated_store) return 0;
  r.position = 0;
  r.mismatch = r.mismatch_kind = r.overrun = 0;
  r.div_pc = r.div_address = r.div_expected = r.div_actual = 0;
  r.pass = 2;
  psx_recorder_set_mode(kRecorderReplay);
  set_replaying(1);
  return 1;
}

// Succeeds only if the whole trace was consumed without an overrun or mismatch, so 4 accesses
// replayed out of 5 recorded return 0.
int32_t psx_recorder_end_replay(uint32_t* replayed, int32_t* mismatch_kind, uint32_t* pc, uint32_t* address,
                                uint32_t* expected, uint32_t* actual) {
  if (replayed) *replayed = r.position;
  if (mismatch_kind) *mismatch_kind = r.mismatch ? r.mismatch_kind : 0;
  if (pc) *pc = r.div_pc;
  if (address) *address = r.div_address;
  if (expected) *expected = r.div_expected;
  if (actual) *actual = r.div_actual;
  if (r.pass != 2) return 0;
  r.pass = 0;
  psx_recorder_set_mode(kRecorderOff);
  set_replaying(0);
  return r.position == r.count && !r.overrun && !r.mismatch;
}

// Drops whatever is open without judging it. The replaying flag is cleared only for a pass of 2,
// the one that set it.
void psx_recorder_abort() {
  if (r.pass == 2) set_replaying(0);
  r.pass = 0;
  r.interrupted = 0;
  psx_recorder_set_mode(kRecorderOff);
}

// Any recording, a lockstep check's too, is spoiled by a store the isolated
// cache absorbs: a replay could not see it.
void psx_recorder_note_isolated_store() {
  if (psx_recorder_mode == kRecorderRecord) r.isolated_store = 1;
}

// Recording notes the value and passes it through. Replay ignores the value given and returns the
// recorded one if kind, width and address match the next entry; otherwise it returns 0 and does
// not advance.
uint32_t psx_recorder_read(uint32_t address, uint32_t width, uint32_t value) {
  if (psx_recorder_mode == kRecorderRecord) {
    append(0, address, width, value);
    return value;
  }
  if (psx_recorder_mode != kRecorderReplay) return value;
  if (r.position >= r.count) {
    r.overrun = 1;
    stop_shadow_replay();
    return 0;
  }
  const AccessTraceEntry& e = trace[r.position];
  if (e.kind == 0 && e.width == width && e.address == address) {
    ++r.position;
    return e.value;
  }
  diverge(kDivergenceRead, address, address, e.address);
  return 0;
}

void psx_recorder_write(uint32_t address, uint32_t width, uint32_t value) {
  if (psx_recorder_mode == kRecorderRecord) {
    append(1, address, width, value);
    return;
  }
  if (psx_recorder_mode != kRecorderReplay) return;
  if (r.position >= r.count) {
    r.overrun = 1;
    stop_shadow_replay();
    return;
  }
  const AccessTraceEntry& e = trace[r.position];
  if (e.kind == 1 && e.width == width && e.address == address) {
    ++r.position;
    // The entry is already consumed, as the access itself matched. If the trace holds 5 and the
    // replay writes 6, expected is 6 and actual is 5.
    if (e.value != value) diverge(kDivergenceWriteValue, address, value, e.value);
    return;
  }
  diverge(kDivergenceWriteWhere, address, address, e.address);
}

namespace {

constexpr uint32_t kBiosRomBase = 0x1FC00000;
constexpr uint32_t kBiosRomBytes = 0x80000;

// Whether an access reached a device: its value depends on when it happened,
// so a second run cannot be held to it.
bool touches_device(uint32_t address) {
  if (address >= 0xC0000000) return true;  // the cache control port
  // Makes the segments alike: 0xBFC00000 becomes 0x1FC00000, the start of the ROM, and is no
  // device, while 0x1F801070 lies below the ROM and counts as one.
  const uint32_t phys = address & 0x1FFFFFFF;
  if (phys < kRamStoreBytes) return false;
  if (phys >= kScratchpadBase && phys < kScratchpadBase + kScratchpadBytes) return false;
  return phys < kBiosRomBase || phys >= kBiosRomBase + kBiosRomBytes;
}

}  // namespace

int32_t psx_shadow_trace_begin() { return psx_recorder_begin_record(); }

int32_t psx_shadow_trace_end(uint32_t* ops, uint32_t* device_touches) {
  int32_t interrupted = 0;
  const int32_t usable = psx_recorder_end_record(ops, &interrupted);
  uint32_t touches = 0;
  // Ending the recording leaves the count and the entries in place, so they can still be scanned
  // here.
  for (uint32_t i = 0; i < r.count && i < kAccessTraceEntries; ++i) touches += touches_device(trace[i].address);
  if (device_touches) *device_touches = touches;
  return usable && !interrupted;
}

// The flag is set only if the replay really opened, so a refused start cannot make later
// divergences raise the escape.
int32_t psx_shadow_replay_begin() { return shadow_replay = uint8_t(psx_recorder_begin_replay()); }

// Clears the flag before closing. The report is filled even when the replay failed, which is when
// its divergence fields matter.
int32_t psx_shadow_replay_end(ShadowReplayReport* report) {
  shadow_replay = 0;
  ShadowReplayReport out{};
  out.trace_ops = r.count;
  const int32_t complete =
      psx_recorder_end_replay(&out.replay_ops, &out.mismatch_kind, &out.pc, &out.address, &out.expected, &out.actual);
  if (report) *report = out;
  return complete;
}

void psx_shadow_trace_reset() {
  shadow_replay = 0;
  psx_recorder_abort();
}

int32_t psx_debug_access_depth = 0;

void psx_debug_access_begin() { ++psx_debug_access_depth; }

// Begin and end may nest. An end without a begin leaves the depth at 0 and does not make it
// negative.
void psx_debug_access_end() {
  if (psx_debug_access_depth > 0) --psx_debug_access_depth;
}
