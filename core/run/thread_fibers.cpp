// The legacy thread switch: every guest thread runs on its own host fiber of
// the emulation thread, and ChangeThread returns in the old thread when
// something switches back to it.
#include "core/exec/exec.h"
#include "core/hooks/debug.h"
#include "core/hooks/overlay.h"
#include "core/run/run.h"
#include "core/run/threads_internal.h"
#include "core/timing/timing.h"
#include "platform/platform.h"

namespace {

enum FiberEvent : uint32_t {
  kEventOldTcbFree = 6,
  kEventTargetNotInUse = 7,
  kEventSwitched = 8,
  kEventOldResumed = 9,
  kEventFiberEntry = 10,
  kEventFiberRunEnded = 11,
  kEventFiberReturns = 12,
  kEventRunEndedOutside = 13,
  kEventRunEndedInHandler = 26,
};

BiosThreadFiber slots[kThreadFiberSlots];
// Set once, by the first psx_fiber_change_thread. A slot whose fiber is this one is marked as not
// owned, which keeps it from being deleted.
PlatformFiber* main_fiber = nullptr;

// The value is widened before the multiplication: 1024 KB gives 1048576 bytes, while 1 << 30 KB
// would give 1 << 40, which does not fit in 32 bits.
uint64_t fiber_stack_bytes() {
  static constinit VarnlodeV4::EnvNumber kb{"PSX_FIBER_STACK_KB", 1024, 256, 1ll << 30};
  return uint64_t(kb.value()) * 1024;
}

// Expects a slot that is already claimed, as in_use is not touched. switch_fiber is cleared here
// and must be set by psx_fiber_change_thread before the new fiber first runs, or the fiber has
// nowhere to go when its run ends.
void fill_new_slot(BiosThreadFiber* slot, GuestContext* ctx, uint32_t tcb) {
  slot->tcb = tcb;
  slot->context = ctx;
  slot->switch_fiber = nullptr;
  slot->switch_tcb = 0;
  slot->owned = 1;
  slot->finished = 0;
  slot->fiber = psx_fiber_create(fiber_stack_bytes(), thread_fiber_entry, slot);
  if (!slot->fiber) psx_fatal_crash("psx_fiber_create failed for BIOS thread");
}

}  // namespace

PlatformFiber* psx_fiber_convert_thread() { return platform_fiber_convert_thread(); }
PlatformFiber* psx_fiber_current() { return platform_fiber_current(); }
PlatformFiber* psx_fiber_create(uint64_t stack_bytes, void (*entry)(void*), void* parameter) {
  return platform_fiber_create(stack_bytes, entry, parameter);
}
void psx_fiber_switch(PlatformFiber* fiber) { platform_fiber_switch(fiber); }
void psx_fiber_delete(PlatformFiber* fiber) {
  if (fiber) platform_fiber_delete(fiber);
}

BiosThreadFiber* psx_fiber_find(uint32_t tcb) {
  for (BiosThreadFiber& slot : slots) {
    if (slot.in_use && slot.tcb == tcb) return &slot;
  }
  return nullptr;
}

BiosThreadFiber* psx_fiber_alloc() {
  for (BiosThreadFiber& slot : slots) {
    if (!slot.in_use) {
      // A reused slot must not keep the fiber or finished flag of its former thread. The caller
      // fills in tcb, by which psx_fiber_find looks slots up.
      slot = {};
      slot.in_use = 1;
      return &slot;
    }
  }
  psx_fatal_crash("BIOS thread fiber table full");
}

// Body of a thread's fiber. It runs the guest from the TCB's resume PC and must not return: when
// the run ends it hands control to switch_fiber, the fiber that last switched to this thread.
void thread_fiber_entry(void* parameter) {
  BiosThreadFiber* slot = static_cast<BiosThreadFiber*>(parameter);
  GuestContext* ctx = slot->context;
  debug_hooks.dbg_thread_trace_record(kEventFiberEntry, ctx, slot->tcb, 0, 0);
  psx_guest_set_current_tcb(ctx, slot->tcb);
  uint32_t resume = restore_context_from_tcb(ctx, slot->tcb);
  if (resume) psx_bios_backend_run(ctx, resume);
  debug_hooks.dbg_thread_trace_record(psx_irq_in_exception() ? kEventRunEndedInHandler : kEventRunEndedOutside, ctx,
                                      slot->tcb, 0, 0);
  debug_hooks.dbg_thread_trace_record(kEventFiberRunEnded, ctx, slot->tcb, 0, resume);
  // Set before leaving, so that the next ChangeThread to this TCB builds a fresh fiber instead of
  // waking this one after its run, where it would fall into the fatal call below.
  slot->finished = 1;
  if (slot->switch_fiber) {
    // The waiting fiber shares the guest context, so its thread is made current and its registers
    // are loaded before it goes on.
    if (psx_guest_tcb_valid(ctx, slot->switch_tcb)) {
      psx_guest_set_current_tcb(ctx, slot->switch_tcb);
      restore_context_from_tcb(ctx, slot->switch_tcb);
    }
    debug_hooks.dbg_thread_trace_record(kEventFiberReturns, ctx, slot->tcb, slot->switch_tcb, 0);
    psx_fiber_switch(slot->switch_fiber);
  }
  psx_fatal_crash("BIOS thread fiber returned with no scheduler target");
}

// Returns 1 when execution goes on at ctx->pc and 0, with pc 0, when the call is complete. In the
// second case the return happens only after some fiber has switched back to this one.
int32_t psx_fiber_change_thread(GuestContext* ctx, uint32_t cur, uint32_t target) {
  if (overlay_hooks.overlay_shadow_request_escape()) return 1;
  if (!main_fiber) {
    main_fiber = psx_fiber_convert_thread();
    if (!main_fiber) psx_fatal_crash("psx_fiber_convert_thread failed");
  }
  PlatformFiber* here = psx_fiber_current();
  // The outgoing thread may have no slot yet, as on the first switch away from the main fiber; it
  // gets one that records the fiber now running.
  BiosThreadFiber* old_slot = psx_fiber_find(cur);
  if (!old_slot) old_slot = psx_fiber_alloc();
  old_slot->tcb = cur;
  old_slot->fiber = here;
  old_slot->context = ctx;
  old_slot->in_use = 1;
  old_slot->owned = here != main_fiber;
  old_slot->finished = 0;

  uint32_t cur_status = psx_guest_tcb_status(ctx, cur);
  // Kept on this fiber's stack across the switch: registers are loaded back below only if they
  // were saved here.
  bool saved = cur_status == kTcbInUse;
  if (saved) {
    save_context_to_tcb(ctx, cur, ctx->gpr[31]);
  } else {
    // A freed thread is not resumed where it stopped; marking it finished makes a later switch to
    // this TCB start a new fiber.
    if (cur_status == kTcbFree) old_slot->finished = 1;
    debug_hooks.dbg_thread_trace_record(kEventOldTcbFree, ctx, cur, target, 0);
  }
  // The current TCB is still cur at this point, so the refused call reloads the context from cur's
  // own block.
  if (psx_guest_tcb_status(ctx, target) != kTcbInUse) {
    debug_hooks.dbg_thread_trace_record(kEventTargetNotInUse, ctx, cur, target, 0);
    return psx_change_thread_return(ctx);
  }

  BiosThreadFiber* new_slot = psx_fiber_find(target);
  if (!new_slot) {
    fill_new_slot(psx_fiber_alloc(), ctx, target);
    new_slot = psx_fiber_find(target);
  } else if (!new_slot->fiber || new_slot->finished) {
    // The fiber running this code cannot delete itself, and the main fiber is not owned, so both
    // are left alone.
    if (new_slot->fiber && new_slot->owned && new_slot->fiber != here) psx_fiber_delete(new_slot->fiber);
    fill_new_slot(new_slot, ctx, target);
  }
  // If A switches to B, B's slot names A's fiber and TCB, and A resumes should B's run end. A
  // later switch to B by C replaces both.
  new_slot->switch_fiber = old_slot->fiber;
  new_slot->switch_tcb = cur;

  psx_guest_set_current_tcb(ctx, target);
  restore_context_from_tcb(ctx, target);
  debug_hooks.dbg_thread_trace_record(kEventSwitched, ctx, cur, target, 0);
  // The other thread's translated code entered on roads of its own.
  const QuietCallWords saved_quiet = psx_exec_quiet_close();
  // Everything below runs only once another fiber switches back here, possibly after many other
  // threads have run.
  psx_fiber_switch(new_slot->fiber);
  psx_exec_quiet = saved_quiet;

  if (saved && psx_guest_tcb_valid(ctx, cur)) {
    psx_guest_set_current_tcb(ctx, cur);
    restore_context_from_tcb(ctx, cur);
  }
  psx_irq_complete_fiber_leave();
  debug_hooks.dbg_thread_trace_record(kEventOldResumed, ctx, target, cur, 0);
  ctx->pc = 0;
  return 0;
}
