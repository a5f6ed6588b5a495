// BIOS HLE tiers: the kernel's event calls carried out on the kernel's event
// blocks in guest RAM, the boot skip of the shell, and a record of every A0,
// B0 and C0 kernel call, all through the BIOS-call hook of the dispatch loop.
#include "core/exec/exec.h"
#include "core/exec/quiet_handoff.h"
#include "core/hooks/overlay.h"
#include "core/mem/mem.h"
#include "core/run/bios_dispatch_words.h"
#include "core/run/bios_hle_pass.h"
#include "core/run/run.h"
#include "core/timing/timing.h"

// Answers some BIOS calls in place of the translated kernel and logs the A0, B0 and C0 calls.
// psx_bios_hle_configure fits the wanted tiers to the active image and installs the hook, so it
// has to follow backend activation, which resets both tiers. The dispatch loop then offers each pc
// to the hook: 1 means the call is done, 0 lets the BIOS code run. Event calls work directly on
// guest RAM, then set the result register, charge cycles and log. The boot skip answers the shell
// entry once and uses itself up.
int32_t psx_bios_boot_skip_left = 0;

namespace {

constexpr uint32_t kEventTableBase = 0xA0000120;
constexpr uint32_t kEventTableSize = 0xA0000124;
constexpr uint32_t kEventBlockBytes = 28;
// Exclusive bound on the table's byte size. The largest size accepted, 0x1C01B, still divides to
// 4096 blocks, as 0x1C000 / 28 = 4096.
constexpr uint32_t kEventTableLimit = kEventBlockBytes + 0x1C000;
constexpr uint32_t kEventFree = 0;
constexpr uint32_t kEventDisabled = 0x1000;
constexpr uint32_t kEventEnabled = 0x2000;
constexpr uint32_t kEventDelivered = 0x4000;
constexpr uint32_t kModeCallHandler = 0x1000;
constexpr uint32_t kModeMarkDelivered = 0x2000;
constexpr uint64_t kLookBack = 8;

struct HleTiers {
  int32_t kernel_calls;
  int32_t boot_skip;
  HleCallRecord ring[kHleRingRecords];
  uint64_t total;
};
HleTiers tiers;

struct EventTable {
  uint32_t base;
  uint32_t count;
};

// Both words are read anew on each call because they live in guest RAM. While they hold no
// plausible table the call is left to the BIOS. The size is in bytes: 448 gives 448 / 28 = 16
// blocks.
bool event_table(GuestContext* ctx, EventTable* table) {
  uint32_t base = ctx->read32(kEventTableBase);
  uint32_t size = ctx->read32(kEventTableSize);
  if (base == 0 || size < kEventBlockBytes || size >= kEventTableLimit) return false;
  *table = {base, size / kEventBlockBytes};
  return true;
}

uint32_t current_tcb(GuestContext* ctx) {
  uint32_t p = ctx->read32(0xA0000108);
  if (p == 0 || (p & 0x1FFFFFFF) >= psx_mem_ram_size()) return 0;
  return ctx->read32((p & 0x1FFFFFFF) | 0xA0000000);
}

// A call equal in all compared fields to one of the last eight records only raises that record's
// repeat count, so a guest polling a few events in turn does not flush the ring. A changed result
// or tcb starts a new record. The total therefore counts records, not calls.
void record(GuestContext* ctx, uint32_t vec, uint32_t fn, uint32_t v0, uint8_t route) {
  const uint32_t* g = ctx->gpr;
  uint32_t tcb = current_tcb(ctx);
  uint8_t exc = psx_irq_in_exception() ? 1 : 0;
  uint64_t now = psx_sched_now();
  uint64_t back = tiers.total < kLookBack ? tiers.total : kLookBack;
  for (uint64_t i = 1; i <= back; ++i) {
    HleCallRecord& r = tiers.ring[(tiers.total - i) % kHleRingRecords];
    if (r.vec == vec && r.fn == fn && r.route == route && r.a0 == g[4] && r.a1 == g[5] && r.a2 == g[6] &&
        r.a3 == g[7] && r.ra == g[31] && r.v0 == v0 && r.tcb == tcb && r.exc == exc) {
      ++r.repeat;
      r.cycle_last = now;
      return;
    }
  }
  tiers.ring[tiers.total % kHleRingRecords] = {tiers.total, now, now, vec, fn, g[4], g[5], g[6], g[7], g[31],
                                               v0, 1, tcb, route, exc};
  ++tiers.total;
}

// The kernel call's cost in guest cycles, through the clock scale.
void charge(uint32_t cost) {
  uint32_t n = psx_sched_scale(cost);
  if (n == 0) return;
  EventScheduler& s = psx_scheduler;
  // Cycles still waiting in the batch are moved into the clock first, so that the deadline test
  // below sees the full time.
  if (s.batch) {
    s.cycle += s.batch;
    s.batch = 0;
    s.batch_limit = 0;
  }
  if (s.conservative || overlay_hooks.overlay_in_shadow()) {
    psx_sched_add_cycles(n);
    return;
  }
  s.cycle += n;
  // Inside a step the due events are left for later instead of being run from here.
  if (!s.in_step && s.cycle >= s.deadline) psx_sched_run_events();
}

uint32_t block(const EventTable& t, uint32_t index) { return t.base + kEventBlockBytes * index; }

void deliver_event(GuestContext* ctx, const EventTable& t) {
  // Copied before the loop, since a handler run below may overwrite the argument registers while
  // later blocks still need comparing.
  uint32_t cls = ctx->gpr[4], spec = ctx->gpr[5];
  uint32_t ret = psx_bios_active().image.deliver_event_ret;
  for (uint32_t i = 0; i < t.count; ++i) {
    uint32_t b = block(t, i);
    // Only enabled blocks match, so one already marked delivered is passed over until it is
    // enabled again.
    if (ctx->read32(b + 4) != kEventEnabled || ctx->read32(b) != cls || ctx->read32(b + 8) != spec) continue;
    uint32_t mode = ctx->read32(b + 12);
    if (mode == kModeMarkDelivered) {
      ctx->write32(b + 4, kEventDelivered);
    } else if (mode == kModeCallHandler) {
      uint32_t handler = ctx->read32(b + 16);
      if (handler == 0 || ret == 0) continue;
      uint32_t saved_ra = ctx->gpr[31];
      int32_t saved_phase = psx_exec.phase.load(std::memory_order_relaxed);
      // The handler runs as a guest subroutine: its return address is also the stop pc, so
      // returning ends the nested run. The caller's own return address and phase are put back
      // afterwards.
      ctx->gpr[31] = ret;
      psx_exec.phase.store(kPhaseStatic, std::memory_order_relaxed);
      psx_bios_backend_run_until(ctx, handler, ret);
      psx_exec.phase.store(saved_phase, std::memory_order_relaxed);
      ctx->gpr[31] = saved_ra;
    }
  }
}

// Carries out B0 function fn on the event blocks; false when it is passed on.
bool event_call(GuestContext* ctx, uint32_t fn, const EventTable& t, uint32_t* result, uint32_t* cost) {
  // The low half of an event handle is the block index: 0xF1000003 selects block 3. Functions 0x07
  // and 0x08 take a class in this register and do not use b.
  uint32_t b = block(t, ctx->gpr[4] & 0xFFFF);
  switch (fn) {
    case 0x07:
      deliver_event(ctx, t);
      *result = 0;
      *cost = 12 * t.count + 36;
      return true;
    case 0x08: {
      // The cost follows the blocks scanned: a free block at index 2 costs 6 * 3 + 40 = 58, a full
      // table of 16 costs 6 * 16 + 40 = 136.
      uint32_t i = 0;
      while (i < t.count && ctx->read32(block(t, i) + 4) != kEventFree) ++i;
      *cost = 6 * (i < t.count ? i + 1 : t.count) + 40;
      // A full table is still a handled call; the guest gets the error value and the BIOS is not
      // asked again.
      if (i == t.count) {
        *result = 0xFFFFFFFF;
        return true;
      }
      uint32_t open = block(t, i);
      ctx->write32(open, ctx->gpr[4]);
      ctx->write32(open + 8, ctx->gpr[5]);
      ctx->write32(open + 12, ctx->gpr[6]);
      ctx->write32(open + 16, ctx->gpr[7]);
      ctx->write32(open + 4, kEventDisabled);
      *result = 0xF1000000 | i;
      return true;
    }
    case 0x09:
      ctx->write32(b + 4, kEventFree);
      *result = 1;
      *cost = 36;
      return true;
    case 0x0B:
      *result = ctx->read32(b + 4) == kEventDelivered;
      // Testing consumes the delivery: the event is reported once and is then ready for the next.
      if (*result) ctx->write32(b + 4, kEventEnabled);
      *cost = 40;
      return true;
    case 0x0C:
    case 0x0D:
      // A free block stays free, though the call reports 1 either way.
      if (ctx->read32(b + 4) != 0) ctx->write32(b + 4, fn == 0x0C ? kEventEnabled : kEventDisabled);
      *result = 1;
      *cost = 40;
      return true;
    default:
      return false;
  }
}

}  // namespace

// Only decides, changing no state. Wanting kernel calls brings the boot skip along unless the
// intro is kept; fast boot asks for it regardless. With no known game entry the skip is neither on
// nor reported unavailable.
HleDecision psx_bios_hle_decide(const HleRequest& request) {
  HleDecision d = {};
  if (request.kernel_calls_wanted) {
    if (request.deliver_event_ret_present) {
      d.kernel_calls_on = 1;
    } else {
      d.kernel_calls_unavailable = 1;
    }
  }
  bool skip_wanted = request.fast_boot || (request.kernel_calls_wanted && !request.keep_intro);
  if (skip_wanted && request.game_entry_known) {
    if (request.shell_entry_present) {
      d.boot_skip_on = 1;
    } else {
      d.boot_skip_unavailable = 1;
    }
  }
  return d;
}

void psx_bios_hle_configure(int32_t kernel_call_wanted, int32_t boot_skip_wanted) {
  const BiosImageInfo& image = psx_bios_active().image;
  tiers.kernel_calls = kernel_call_wanted && image.deliver_event_ret != 0;
  tiers.boot_skip = boot_skip_wanted && image.shell_entry_phys != 0;
  // Must be set before the hook is installed, because installing it calls
  // psx_bios_call_hook_changed, which reads this word.
  psx_bios_boot_skip_left = tiers.boot_skip;
  rec_bios_set_call_hook(tiers.kernel_calls || tiers.boot_skip ? psx_bios_call_hook : nullptr);
}

// Any hook but the tiers' own looks at every pc; theirs passes game pcs on
// once the boot skip is spent.
void psx_bios_call_hook_changed() {
  const RecBiosCallHook hook = rec_bios_call_hook;
  psx_exec_quiet_off_mark(kQuietOffBiosHook, hook != nullptr && (hook != psx_bios_call_hook || psx_bios_boot_skip_left));
}

namespace {

[[gnu::noinline]] int32_t vector_or_shell_call(GuestContext* ctx, uint32_t pc) {
  if (pc == 0xA0 || pc == 0xC0) {
    record(ctx, pc, ctx->gpr[9], 0, 0);
    return 0;
  }
  if (pc == 0xB0) {
    uint32_t fn = ctx->gpr[9];
    EventTable table;
    uint32_t result = 0, cost = 0;
    // The order matters: the table is filled by event_table before event_call uses it, and a false
    // from either falls through to the BIOS with only a log entry.
    if (tiers.kernel_calls && event_table(ctx, &table) && event_call(ctx, fn, table, &result, &cost)) {
      ctx->gpr[2] = result;
      charge(cost);
      record(ctx, pc, fn, result, 1);
      return 1;
    }
    record(ctx, pc, fn, 0, 0);
    return 0;
  }
  if (!psx_bios_boot_skip_left) return 0;
  uint32_t shell = psx_bios_active().image.shell_entry_phys;
  if (pc != shell || shell == 0 || psx_exec_entry_reached()) return 0;
  // Cleared before the update below, which can then let quiet calls go unseen by this hook again.
  psx_bios_boot_skip_left = 0;
  psx_bios_call_hook_changed();
  ctx->gpr[2] = 0;
  record(ctx, shell, 0, 0, 2);
  return 1;
}

}  // namespace

// Called for every dispatched pc: past the vectors, once the boot skip is
// spent, it leaves at the first test.
int32_t psx_bios_call_hook(GuestContext* ctx, uint32_t pc) {
  if (psx_bios_call_hook_passes(pc)) [[likely]] return 0;
  return vector_or_shell_call(ctx, pc);
}

int32_t psx_bios_boot_skip_enabled() { return tiers.boot_skip; }
// Stays 1 after the shell was skipped, until the game's entry is reached.
int32_t psx_bios_boot_skip_pending() { return tiers.boot_skip && !psx_exec_entry_reached(); }
int32_t psx_bios_kernel_tier_enabled() { return tiers.kernel_calls; }
const char* psx_bios_backend_mode_name() {
  return tiers.kernel_calls ? "HLE (LLE fallback)" : "LLE (recompiled BIOS)";
}
uint64_t psx_bios_hle_ring_total() { return tiers.total; }
// The index is a record's running number, not a slot; numbers already overwritten or not yet
// written give null.
const HleCallRecord* psx_bios_hle_ring_at(uint64_t index) {
  if (index >= tiers.total || tiers.total - index > kHleRingRecords) return nullptr;
  return &tiers.ring[index % kHleRingRecords];
}
