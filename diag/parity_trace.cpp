/*
 * Records scheduler events in a ring, each with the current TCB and the watched RAM words. Stores
 * come in through diag_parity_note_write, which makes no record of its own: it updates a latch per
 * watch, and the next event copies the latches into its record. Both paths do nothing while
 * disarmed or frozen. An event that reaches the trigger freezes the capture until
 * diag_parity_reset.
 */
#include "diag/parity_trace.h"

#include <algorithm>
#include <iterator>

#include "core/exec/exec.h"
#include "core/mem/access_watch.h"
#include "diag/trace_ring.h"

namespace {

struct ParityWatchState {
  uint32_t tcb_filter = 0;
  uint32_t trigger = 0;
  uint32_t tcb_offset1 = 0;
  uint32_t tcb_offset2 = 0;
  uint32_t address[kParityWatchCount] = {};
  int32_t count = 0;
  uint32_t store_pc[kParityWatchCount] = {};
  uint64_t store_cycle[kParityWatchCount] = {};
  uint32_t store_frame[kParityWatchCount] = {};
  uint32_t store_tcb[kParityWatchCount] = {};
  bool frozen = false;
  uint32_t current_tcb = 0;
};

ParityWatchState watch;
TraceRing<ParityTraceRecord, kParityRingCapacity> events;
TraceRing<ParityTraceRecord, kParityRingCapacity> writes;

void forget_stores() {
  std::fill(std::begin(watch.store_pc), std::end(watch.store_pc), 0u);
  std::fill(std::begin(watch.store_cycle), std::end(watch.store_cycle), uint64_t{0});
  std::fill(std::begin(watch.store_frame), std::end(watch.store_frame), 0u);
  std::fill(std::begin(watch.store_tcb), std::end(watch.store_tcb), 0u);
}

bool recording() { return diag_parity_trace_on != 0 && !watch.frozen; }

// The bus offers stores to the watch only while someone watches them.
void set_armed(bool armed) {
  // Arming twice must not count this trace twice among the store watchers, or a single disarm
  // would leave the count raised.
  if (armed == (diag_parity_trace_on != 0)) return;
  diag_parity_trace_on = armed ? 1 : 0;
  psx_fntrace_set_entry_work(kFnEntryWorkParity, armed);
  // uint32_t(-1) is 0xFFFFFFFF, which in 32-bit arithmetic takes one away.
  diag_ram_store_watchers += armed ? 1u : uint32_t(-1);
}

}  // namespace

// Arming, the recorded events and the frozen flag survive a new configuration, so after a trigger
// hit nothing records again before diag_parity_reset.
void diag_parity_configure(uint32_t tcb_filter, uint32_t trigger, uint32_t tcb_offset1, uint32_t tcb_offset2,
                           const uint32_t* list, int32_t count) {
  watch.tcb_filter = tcb_filter;
  watch.trigger = trigger;
  watch.tcb_offset1 = tcb_offset1;
  watch.tcb_offset2 = tcb_offset2;
  // A count of 9 becomes 6 and -1 becomes 0; the addresses past the count are zeroed, and zero
  // marks an unused watch.
  watch.count = list == nullptr ? 0 : std::clamp(count, 0, kParityWatchCount);
  for (int i = 0; i < kParityWatchCount; ++i) watch.address[i] = i < watch.count ? list[i] : 0;
  forget_stores();
  writes.reset();
}

void diag_parity_arm(int32_t flag) { set_armed(flag != 0); }
int32_t diag_parity_armed() { return diag_parity_trace_on != 0 ? 1 : 0; }
int32_t diag_parity_frozen() { return watch.frozen ? 1 : 0; }
uint64_t diag_parity_total() { return events.total(); }

const char* diag_parity_event_name(uint32_t kind) {
  // Indexed by ParityEventKind, so the order must follow the enum.
  static const char* const names[] = {"dispatch", "changethread", "rfe", "yield", "save", "restore", "trigger"};
  return kind < std::size(names) ? names[kind] : "?";
}

void diag_parity_reset() {
  events.reset();
  writes.reset();
  watch.frozen = false;
  forget_stores();
  watch.current_tcb = 0;
}

void diag_parity_record(uint32_t kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target, DiagWordReader reader,
                        GuestContext* ctx) {
  if (reader == nullptr || !recording()) return;
  // Two steps: the word at guest address 0x108 is itself an address, and the word there is the
  // current TCB. A zero pointer gives TCB 0.
  const uint32_t tcb_pointer = reader(ctx, 0x108);
  const uint32_t tcb = tcb_pointer != 0 ? reader(ctx, tcb_pointer) : 0;
  // Latched before the filter, so that stores are credited to the thread of the latest event even
  // when that event is not recorded.
  watch.current_tcb = tcb;
  if (watch.tcb_filter != 0 && tcb != watch.tcb_filter) return;

  ParityTraceRecord& r = events.next();
  r.sequence = events.total();
  r.frame = psx_trace_frame();
  r.kind = kind;
  r.cycle = psx_trace_cycle();
  r.tcb = tcb;
  r.pc = pc;
  r.ra = ra;
  r.sp = sp;
  // Past the filter, tcb equals tcb_filter whenever one is set; without a filter both words stay
  // 0.
  r.tcb_word1 = watch.tcb_filter != 0 ? reader(ctx, watch.tcb_filter + watch.tcb_offset1) : 0;
  r.tcb_word2 = watch.tcb_filter != 0 ? reader(ctx, watch.tcb_filter + watch.tcb_offset2) : 0;
  r.target = target;
  for (int i = 0; i < kParityWatchCount; ++i) {
    const bool live = i < watch.count && watch.address[i] != 0;
    r.watch_value[i] = live ? reader(ctx, watch.address[i]) : 0;
    r.watch_store_pc[i] = watch.store_pc[i];
    r.watch_store_cycle[i] = watch.store_cycle[i];
    r.watch_store_frame[i] = watch.store_frame[i];
    r.watch_store_tcb[i] = watch.store_tcb[i];
  }
  events.commit();
  // Only an event that passed the filter gets here. Its kind is overwritten in the ring, so the
  // last record before the freeze reads as the trigger and its target still shows the address.
  if (watch.trigger != 0 && target == watch.trigger) {
    r.kind = kParityTrigger;
    watch.frozen = true;
  }
}

void diag_parity_note_write(uint32_t address, uint32_t length, uint32_t store_pc) {
  if (!recording()) return;
  // Dropping the top three bits makes mirrored addresses compare equal: 0x80012344 and 0xA0012344
  // both become 0x00012344.
  const uint64_t begin = address & 0x1FFFFFFFu;
  const uint64_t end = begin + std::max<uint32_t>(length, 1);
  for (int i = 0; i < watch.count; ++i) {
    if (watch.address[i] == 0) continue;
    const uint64_t word = watch.address[i] & 0x1FFFFFFFu;
    // Skips stores that do not overlap the four watched bytes. For a word at 0x1000, two bytes
    // stored at 0x1002 overlap, while a store at 0x1004 does not.
    if (begin >= word + 4 || word >= end) continue;
    watch.store_pc[i] = store_pc;
    watch.store_cycle[i] = psx_trace_cycle();
    watch.store_frame[i] = psx_trace_frame();
    watch.store_tcb[i] = watch.current_tcb;
  }
}

uint32_t diag_parity_copy_events(ParityTraceRecord* out, uint32_t n) { return events.copy_newest(out, n); }

void diag_parity_record_write(const ParityTraceRecord& record) {
  if (!recording()) return;
  ParityTraceRecord& r = writes.next();
  r = record;
  // The sequence passed in is replaced by this ring's own count.
  r.sequence = writes.total();
  writes.commit();
}

uint64_t diag_parity_write_total() { return writes.total(); }
uint32_t diag_parity_copy_writes(ParityTraceRecord* out, uint32_t n) { return writes.copy_newest(out, n); }
