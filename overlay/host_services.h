// The runtime side of the shard ABI: the services table, the services this
// layer owns (nested guest runs, interrupt checks, cycle charging, bail-outs)
// and the modules' cycle-flush hooks.
#pragma once

#include <cstdint>

#include "overlay/native_abi.h"

// Fills every slot (slot 7 null) and returns the one table; calling it again
// rewrites the same values.
const OverlayHostServices* overlay_host_services_init();

int32_t overlay_svc_run_guest(GuestContext* ctx, uint32_t pc, uint32_t stop_pc);
void overlay_svc_irq_check(GuestContext* ctx);
void overlay_svc_irq_check_call(GuestContext* ctx, uint32_t target);
void overlay_svc_add_cycles(uint32_t cycles);
void overlay_svc_bail_to_interp(GuestContext* ctx, uint32_t pc, uint32_t code);

// The last bail-out to the non-null pointers.
void overlay_bail_info(uint32_t* pc, uint32_t* code, uint64_t* count);
// 1 once when native code bailed since the last call.
int32_t overlay_bail_take();

// The six outcomes of native interrupt checks, in order.
void overlay_irq_counters(uint64_t* deferred, uint64_t* suppressed, uint64_t* none_pending, uint64_t* masked,
                          uint64_t* not_deliverable, uint64_t* delivered);
void overlay_irq_suppress_state(int32_t* flag, uint32_t* rate, uint64_t* suppressed);
void overlay_irq_suppress_reset();
// The rate limit's call counter and the suppressed-check count, which a
// shadow run keeps as they were.
struct OverlayIrqSuppressCounts {
  uint64_t rate_calls, suppressed_checks;
};
OverlayIrqSuppressCounts overlay_irq_suppress_counts();
void overlay_irq_suppress_counts_set(const OverlayIrqSuppressCounts& counts);

// Flush hooks: one per owner module, and the one of the module running now.
extern OverlayFlushCyclesFn overlay_flush_hooks[kOverlayMaxModules];
extern OverlayFlushCyclesFn overlay_pending_flush;
