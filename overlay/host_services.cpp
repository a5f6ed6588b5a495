/*
 * Supplies native overlay code with its interface to the emulator: a table of functions and a
 * second table of pointers to live state. Initialisation fills both static tables and returns the
 * first, and native code then calls back through the slots. Interrupt checks pass a chain of
 * switches and CPU conditions before anything is delivered, and each outcome is counted. A bail
 * request is only stored here, for the run loop side to collect later.
 */
#include "overlay/host_services.h"

#include "core/core.h"
#include "core/exec/exec.h"
#include "core/hooks/mods.h"
#include "core/mem/access_watch.h"
#include "core/hooks/overlay.h"
#include "core/hooks/recompiled.h"
#include "core/mem/memory_map.h"
#include "core/mem/timed_loads.h"
#include "core/pgxp/cpu_hooks.h"
#include "core/relaxed.h"
#include "core/run/run.h"
#include "core/run/translated_calls.h"
#include "core/timing/cpu_stalls.h"
#include "core/timing/cpu_timing.h"
#include "core/timing/event_scheduler.h"
#include "core/timing/scheduler.h"
#include "core/timing/irq.h"
#include "core/timing/irq_words.h"
#include "core/gte/gte_transfers.h"
#include "core/gte/precision.h"
#include "core/exec/translated_words.h"
#include "gpu/widescreen/ws_backdrop.h"
#include "gpu/widescreen/ws_cull.h"
#include "gpu/widescreen/ws_engine.h"
#include "gpu/widescreen/ws_sites.h"
#include "overlay/native_call.h"
#include "overlay/switch_words.h"

OverlayFlushCyclesFn overlay_flush_hooks[kOverlayMaxModules];
OverlayFlushCyclesFn overlay_pending_flush;

namespace {

OverlayHostServices services;

// Every check through `irq_check_passes` adds to exactly one of the first six counts, so their
// growth shows where checks end. `suppressed_checks` repeats `suppressed` but can be reset or
// restored on its own.
struct IrqCheckCounts {
  uint64_t deferred, suppressed, none_pending, masked, not_deliverable, delivered;
  uint64_t rate_calls;
  uint64_t suppressed_checks;  // what overlay_irq_suppress_state reports
} irq_counts;

// The flag is cleared when taken; the address, code and count stay readable afterwards.
struct BailState {
  int32_t flag;
  uint32_t pc, code;
  uint64_t count;
} bail;

// The run loop's unwind words; the nested runs of native code share them.
int32_t unwind_flag;
uint64_t unwind_begun;
uint64_t unwind_resolved;

constexpr uint32_t kIrqCdromBit = 1u << 2;

void count_suppressed() {
  ++irq_counts.suppressed;
  ++irq_counts.suppressed_checks;
}

// Steps 1 to 8 of a native interrupt check: true when the check may deliver.
bool irq_check_passes(GuestContext* ctx) {
  OverlaySwitches& s = overlay_switches;
  // Tested before all else, so a check made inside a unit does not advance the rate counter or the
  // budget clock.
  if (overlay_unit_depth > 0) {
    ++irq_counts.deferred;
    return false;
  }
  if (overlay_hooks.overlay_in_shadow()) return count_suppressed(), false;
  if (s.irq_suppress) {
    if (s.irq_rate == 0) return count_suppressed(), false;
    // A rate of 4 lets the 4th, 8th and 12th check go on. Passing here is no delivery: the
    // conditions below still apply.
    if (++irq_counts.rate_calls % s.irq_rate != 0) return count_suppressed(), false;
  }
  const uint32_t pending = psx_memory_map.i_stat & psx_memory_map.i_mask;
  // Holds back only when the CD-ROM is the sole pending line; with another line pending as well,
  // the check goes on.
  if (s.irq_no_cdrom && pending == kIrqCdromBit) return count_suppressed(), false;
  if (s.irq_budget != 0) {
    const uint64_t now = psx_sched_now();
    // With a budget of 1000 and a check accepted at cycle 5000, one at 5600 is suppressed and one
    // at 6000 goes on. The sentinel lets the very first check through.
    if (s.last_check_cycle != kOverlayNoCheckYet && now - s.last_check_cycle < s.irq_budget) {
      return count_suppressed(), false;
    }
    // Set even if nothing turns out to be pending, so the budget spaces out checks, not
    // deliveries. Suppressed checks do not move it.
    s.last_check_cycle = now;
  }
  if (pending == 0) {
    ++irq_counts.none_pending;
    return false;
  }
  // Both the interrupt enable bit and the mask bit for hardware interrupts must be set in the
  // status register; one alone is not enough.
  if ((ctx->cop0[kCop0Sr] & (kSrIec | kSrIm2)) != (kSrIec | kSrIm2)) {
    ++irq_counts.masked;
    return false;
  }
  if (!psx_irq_deliverable(ctx)) {
    ++irq_counts.not_deliverable;
    return false;
  }
  // Counted before the service routine has run.
  ++irq_counts.delivered;
  return true;
}

// CD-ROM deferral keeps the CD-ROM line masked for one delivery.
template <typename Deliver>
void deliver(Deliver&& run) {
  // Decided once, before the mask changes, so the bit is put back only if it was set to begin
  // with.
  const bool defer = overlay_switches.irq_defer_cdrom && (psx_memory_map.i_mask & kIrqCdromBit);
  if (defer) psx_memory_map.i_mask &= ~kIrqCdromBit;
  run();
  if (defer) psx_memory_map.i_mask |= kIrqCdromBit;
}

// Adapters where the runtime's own signature differs from the slot's.
// The slot carries no code field: the call reads its number from a0.
int32_t syscall_service(GuestContext* ctx) { return psx_exc_syscall(ctx, 0); }
void muldiv_begin(GuestContext* ctx, uint32_t latency) { psx_cpu_muldiv_begin(ctx, latency); }
int32_t mult_latency(int32_t rs) { return psx_cpu_mult_latency(rs); }
int32_t multu_latency(uint32_t rs) { return psx_cpu_multu_latency(rs); }
uint32_t backdrop_adjust(uint32_t value, int32_t b, int32_t step) { return gpu_ws_backdrop_adjust(value, b, step); }
uint32_t select_flag(uint32_t value, int32_t flag) { return gpu_ws_select_flag(value, flag); }
int32_t mask_flag(int32_t a, int32_t b) { return gpu_ws_mask_flag(a, b); }
// The slot passes an int; any nonzero value counts as true.
int32_t nclip_branch(uint32_t a, uint32_t b, uint32_t c, int32_t d) { return gpu_ws_nclip_branch(a, b, c, d != 0); }
// The widescreen engine keeps no per-site values yet: the value passes as is.
void remember_value(GuestContext*) {}
uint32_t site_store_hook(uint32_t, uint32_t value, uint32_t, uint32_t, uint32_t, uint32_t) { return value; }
// Looks the hook up at each call, so replacing it in `recompiled_hooks` takes effect without
// rebuilding the table. The two mod adapters below do the same through `mods_hooks`.
int32_t game_entry_valid(uint32_t pc) { return recompiled_hooks.rec_game_entry_valid(pc); }
int32_t entry_hooks(GuestContext* ctx, uint32_t pc) { return mods_hooks.mod_dispatch_entry_hooks(ctx, pc); }
void instruction_hooks(GuestContext* ctx, uint32_t pc, uint32_t word) {
  mods_hooks.mod_dispatch_instruction_hooks(ctx, pc, word);
}

// Has static storage because the service table hands out its address.
OverlayNativeFastWords fast_words;

constexpr OverlayPgxpCpuHooks pgxp_hooks = {pgxp_cpu_load, pgxp_cpu_store, pgxp_cpu_alu, pgxp_cpu_muldiv,
                                            pgxp_cpu_cop2};

}  // namespace

const OverlayHostServices* overlay_host_services_init() {
  EventScheduler& s = psx_scheduler;
  // Most entries are addresses, not values, so native code sees every later change of the clock,
  // masks and switches. The variables behind them must therefore stay where they are.
  fast_words = OverlayNativeFastWords{
      .cycle = &s.cycle,
      .batch = &s.batch,
      .deadline = &s.deadline,
      .charge_special = &s.charge_special,
      .icache_tags = psx_icache_tags(),
      .load_delay = &psx_load_delay_cached,
      .poll_proof = &psx_poll_proof_cached,
      .recorder_mode = &psx_recorder_mode,
      .datashard_recording = &overlay_datashard_recording,
      .ram_read_trace = &dbg_ram_read_trace_armed,
      .dma_depth = &dma_activity.depth,
      .ram = &psx_memory_map.ram,
      .ram_mask = &psx_memory_map.ram_mask,
      .unit_depth = &overlay_unit_depth,
      .irq_deferred = &irq_counts.deferred,
      .i_stat = &psx_memory_map.i_stat,
      .i_mask = &psx_memory_map.i_mask,
      .irq_suppress = &overlay_switches.irq_suppress,
      .irq_budget = &overlay_switches.irq_budget,
      .in_shadow = &overlay_hooks.overlay_in_shadow,
      .irq_none_pending = &irq_counts.none_pending,
  };
  // The members must stay in the order the struct declares them, as designated initialisers
  // require. The empty `reserved7` entry holds its place in the layout. Calling again refills the
  // same object, so pointers given out earlier stay valid.
  services = OverlayHostServices{
      .overlay_svc_run_guest = overlay_svc_run_guest,
      .overlay_svc_irq_check = overlay_svc_irq_check,
      .overlay_svc_irq_check_call = overlay_svc_irq_check_call,
      .overlay_svc_add_cycles = overlay_svc_add_cycles,
      .gte_command = gte_command,
      .psx_exc_syscall = syscall_service,
      .psx_exec_no_static_code = psx_exec_no_static_code,
      .reserved7 = nullptr,
      .psx_irq_leave_on_return = psx_irq_leave_on_return,
      .unwind_flag = &unwind_flag,
      .unwind_begun = &unwind_begun,
      .unwind_resolved = &unwind_resolved,
      .gpu_ws_remap_x = gpu_ws_remap_x,
      .gpu_ws_margin = gpu_ws_margin,
      .gpu_ws_remember_value = remember_value,
      .gpu_ws_backdrop_adjust = backdrop_adjust,
      .overlay_svc_bail_to_interp = overlay_svc_bail_to_interp,
      .psx_mem_read32_timed = psx_mem_read32_timed,
      .psx_mem_read16_timed = psx_mem_read16_timed,
      .psx_mem_read8_timed = psx_mem_read8_timed,
      .psx_mem_read32_cop2 = psx_mem_read32_cop2,
      .psx_icache_fetch_svc = psx_icache_fetch_svc,
      .psx_cpu_muldiv_begin = muldiv_begin,
      .psx_cpu_muldiv_wait = psx_cpu_muldiv_wait,
      .psx_cpu_mult_latency = mult_latency,
      .psx_cpu_multu_latency = multu_latency,
      .psx_cpu_gte_wait = psx_cpu_gte_wait,
      .psx_cpu_gte_move_wait = psx_cpu_gte_move_wait,
      .psx_exec_precise_slice = psx_exec_precise_slice,
      .gte_read_data = gte_read_data,
      .gte_read_control = gte_read_control,
      .gte_write_data = gte_write_data,
      .gte_write_control = gte_write_control,
      .psx_irq_note_rfe = psx_irq_note_rfe,
      .gpu_ws_widen_signed_x = gpu_ws_widen_signed_x,
      .pgxp_sxy_write_hook = pgxp_sxy_write_hook,
      .gpu_ws_scale_depth_bound = gpu_ws_scale_depth_bound,
      .gpu_ws_squash_plane_nx = gpu_ws_squash_plane_nx,
      .gpu_ws_xclip_load_value = gpu_ws_xclip_load_value,
      .gpu_ws_select_flag = select_flag,
      .gpu_ws_site_store_hook = site_store_hook,
      .gpu_ws_widen_limit = gpu_ws_widen_limit,
      .rec_game_entry_valid = game_entry_valid,
      .pgxp_cpu_hooks = &pgxp_hooks,
      .gpu_ws_widen_signed_bound = gpu_ws_widen_signed_bound,
      .mod_dispatch_entry_hooks = entry_hooks,
      .store_pc = &last_store_pc,
      .gpu_ws_mask_flag = mask_flag,
      .gpu_ws_nclip_branch = nclip_branch,
      .gpu_ws_widen_by = gpu_ws_widen_by,
      .gte_nclip_sign_hook = gte_nclip_sign_hook,
      .mod_dispatch_instruction_hooks = instruction_hooks,
      .native_fast_words = &fast_words,
  };
  return &services;
}

// Runs guest code from `pc` until `stop_pc`, with a probe note on either side of the crossing.
int32_t overlay_svc_run_guest(GuestContext* ctx, uint32_t pc, uint32_t stop_pc) {
  psx_xprobe_note_crossing(ctx, pc, stop_pc, 0);
  // Saved and put back, so a nested run returns the outer one to its own phase.
  const int32_t phase = relaxed_get(psx_exec.phase);
  relaxed_set(psx_exec.phase, kPhaseStatic);
  psx_bios_backend_run_until(ctx, pc, stop_pc);
  relaxed_set(psx_exec.phase, phase);
  psx_xprobe_note_crossing(ctx, pc, stop_pc, 1);
  return 0;  // the crossing probe reports nothing back
}

void overlay_svc_irq_check(GuestContext* ctx) {
  if (irq_check_passes(ctx)) deliver([ctx] { psx_irq_service(ctx); });
}

// Applies the same tests as the plain check but services the interrupt at `target`, for checks
// made when a call is about to go there.
void overlay_svc_irq_check_call(GuestContext* ctx, uint32_t target) {
  if (irq_check_passes(ctx)) deliver([ctx, target] { psx_irq_service_at(ctx, target); });
}

void overlay_svc_add_cycles(uint32_t cycles) {
  // Native code counts CPU cycles: the clock scale makes them guest cycles,
  // carrying the fraction, before the charge folds the batch and runs events.
  // Shards charge every instruction's cycle here: the charge is inline.
  cycles = psx_sched_scale(cycles);
  // Scaling can leave nothing to charge for now; the fraction is carried into a later call.
  if (cycles != 0) psx_sched_charge_inline(cycles);
}

// Records the request and returns to the native code. A second bail before the first is taken
// replaces its address and code, while the count includes both.
void overlay_svc_bail_to_interp(GuestContext*, uint32_t pc, uint32_t code) {
  bail.flag = 1;
  bail.pc = pc;
  bail.code = code;
  ++bail.count;
}

void overlay_bail_info(uint32_t* pc, uint32_t* code, uint64_t* count) {
  // Each output is optional: a null pointer skips that value.
  if (pc) *pc = bail.pc;
  if (code) *code = bail.code;
  if (count) *count = bail.count;
}

// Hands over a request once: the first call after a bail returns 1, the next 0.
int32_t overlay_bail_take() {
  const int32_t flag = bail.flag;
  bail.flag = 0;
  return flag;
}

void overlay_irq_counters(uint64_t* deferred, uint64_t* suppressed, uint64_t* none_pending, uint64_t* masked,
                          uint64_t* not_deliverable, uint64_t* delivered) {
  const IrqCheckCounts& c = irq_counts;
  if (deferred) *deferred = c.deferred;
  if (suppressed) *suppressed = c.suppressed;
  if (none_pending) *none_pending = c.none_pending;
  if (masked) *masked = c.masked;
  if (not_deliverable) *not_deliverable = c.not_deliverable;
  if (delivered) *delivered = c.delivered;
}

void overlay_irq_suppress_state(int32_t* flag, uint32_t* rate, uint64_t* suppressed) {
  if (flag) *flag = overlay_switches.irq_suppress;
  if (rate) *rate = overlay_switches.irq_rate;
  // This is the resettable tally, which may be lower than the count from `overlay_irq_counters`.
  if (suppressed) *suppressed = irq_counts.suppressed_checks;
}

// Also restarts the rate cycle: with a rate of 4, three more checks are suppressed before one goes
// on. The totals in `overlay_irq_counters` are left alone.
void overlay_irq_suppress_reset() {
  irq_counts.rate_calls = 0;
  irq_counts.suppressed_checks = 0;
}

OverlayIrqSuppressCounts overlay_irq_suppress_counts() { return {irq_counts.rate_calls, irq_counts.suppressed_checks}; }

// Counterpart of `overlay_irq_suppress_counts`: putting back both values resumes the rate cycle at
// the same position, so the same checks are let through as before.
void overlay_irq_suppress_counts_set(const OverlayIrqSuppressCounts& counts) {
  irq_counts.rate_calls = counts.rate_calls;
  irq_counts.suppressed_checks = counts.suppressed_checks;
}
