// Event scheduler and cycle accounting, clock multiplier, interrupts, VBlank,
// root counters and the CPU timing model.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/exec/exec.h"
#include "core/run/guest_context.h"
#include "core/timing/cpu_timing.h"
#include "core/timing/irq_words.h"
#include "core/timing/scheduler.h"

// ---- Guest clock multiplier and its gate ----

void psx_sched_set_clock_multiplier(uint32_t m);
void psx_sched_set_mod_gate(int on);
int psx_sched_set_gate_open(int open);
void psx_sched_set_gate_reader(uint32_t (*reader)(uint32_t address, uint32_t width));
int psx_sched_add_gate_condition(uint32_t address, uint32_t width, uint32_t mask, uint32_t value);
void psx_sched_clear_gate_conditions();
void psx_sched_gate_poll();
uint32_t psx_sched_clock_multiplier();
void psx_sched_recompute_multiplier();
struct ClockRecord {
  uint32_t scale_fraction;
  uint32_t gate_open;
  uint32_t gate_holds;
};
void psx_sched_clock_state_save(ClockRecord* record);
uint32_t psx_sched_clock_state_load(const ClockRecord* record);

// ---- Interrupt controller and service point ----

enum IrqLine : int {
  kIrqVblank = 0, kIrqGpu = 1, kIrqCdrom = 2, kIrqDma = 3, kIrqTimer0 = 4, kIrqTimer1 = 5,
  kIrqTimer2 = 6, kIrqSio = 7, kIrqSio1 = 8, kIrqSpu = 9, kIrqPio = 10,
};
constexpr uint32_t kIrqLinesMask = 0x7FF;

// Last delivery decision.
enum IrqGateReason : uint16_t {
  kGateNothingPending = 0,
  kGateDelivered = 0x100,
  kGateHandlerRunning = 0x201,
  kGateCooldown = 0x202,
  kGateIecClear = 0x203,
  kGateNotEnabled = 0x204,
  kGateUnset = 0xFFFF,
};

void psx_irq_raise(int line, int source);
uint32_t* psx_irq_update_cause();
void psx_irq_set_cause_pointer(uint32_t* cause);
bool psx_irq_checked_here(uint32_t pc);
void psx_irq_service_if_moved(GuestContext* ctx, uint32_t pc);
void psx_irq_leave_if_returned(GuestContext* ctx);
// Leaves the running handler; returns only when no handler runs.
void psx_irq_leave_handler();
bool psx_irq_deliverable(GuestContext* ctx);
uint32_t psx_irq_next_event_cycles();
int psx_irq_in_exception();
uint32_t psx_irq_last_check_pc();
uint32_t psx_irq_check_hint();
uint64_t psx_irq_last_check_cycle();
uint64_t psx_irq_check_count();
uint32_t psx_irq_refusal_count();
uint64_t psx_irq_exception_seq();
uint16_t psx_irq_gate_reason();
int32_t psx_irq_nest_depth();
void psx_host_call_enter();
uint32_t psx_host_call_leave();
uint32_t psx_host_call_depth();
void psx_host_call_set_depth(uint32_t depth);
void psx_host_call_reset();
void psx_irq_exception_stats(uint64_t* checks, uint32_t* dispatch_count, uint8_t* in_exception, uint64_t* cooldown_left,
                             uint64_t* entries, uint64_t* reentry_blocks);
void psx_irq_check_stats(uint64_t* service_calls, uint64_t* sr_refusals, uint64_t* none_refusals, uint64_t* checks,
                         uint64_t* gate_decisions, uint64_t* deliveries);
void psx_irq_deliver_stats(uint64_t* need_defer, uint64_t* need_delivery, uint64_t* skip_none, uint64_t* skip_sr,
                           uint64_t* skip_cooldown, uint64_t* skip_nested);
void psx_irq_dump_last_context(const char* tag);
void psx_irq_set_check_hint(uint32_t pc);
void psx_irq_clear_hints();
bool psx_irq_defer_switch_enabled();
// The dispatcher's site kind and site pc of the check in progress.
uint32_t psx_irq_check_site_kind();
uint32_t psx_irq_check_site_pc();
// Whether a state snapshot may be taken with pc as the resume pc.
bool psx_irq_safe_snapshot_pc(uint32_t pc);
// A ChangeThread refused inside a handler leaves it as a thread return.
void psx_irq_note_thread_return();
// Completes a handler leave that had to switch back to this fiber first.
void psx_irq_complete_fiber_leave();
void psx_irq_reset();
void psx_irq_reset_exception_state();
// VBlank starts a new count of service passes.
void psx_irq_reset_dispatch_count();

// One record per delivery, newest at (count - 1) & (kIrqContextRecords - 1).
struct IrqContextRecord {
  uint64_t seq;
  uint64_t cycle;
  uint32_t frame;
  uint32_t istat;
  uint32_t imask;
  uint32_t sr;
  uint32_t d44;
  uint32_t cdrom_active;
  uint32_t vblank;
  uint32_t dma_depth;
  uint32_t take_pc;
  uint32_t real_epc;
  uint32_t exit_pc;
  uint32_t exit_reason;
  uint32_t same_thread;
  uint32_t restored;
  uint32_t v0_exit, v0_saved;
  uint32_t v1_exit, v1_saved;
  uint32_t ra_exit, ra_saved;
  uint32_t redirects;
  uint32_t entry_sp;
  uint32_t pump_site;
  uint64_t exit_cycle;
};
constexpr uint32_t kIrqContextRecords = 4096;
// The ring (null before the first delivery) and the number of deliveries.
const IrqContextRecord* psx_irq_context_ring(uint64_t* count);

// ---- VBlank timing, video standard and SPU sample events ----

constexpr uint32_t kVblankCyclesNtsc = 564480;
constexpr uint32_t kVblankCyclesPal = 677376;
constexpr uint32_t kSampleCycles = 768;

struct VblankCounters {
  uint64_t next_event_queries, queries_off, queries_no_hook, queries_irq_disabled, queries_scheduled;
  uint64_t step_calls, steps_irq_enabled, steps_on_boundary, boundary_disagreements, hook_calls;
};

void psx_vblank_add_cycles(uint32_t n);
void psx_vblank_step();
uint32_t psx_vblank_cycles_left();
uint32_t psx_vblank_accum_get();
void psx_vblank_accum_set(uint32_t value);
int psx_vblank_set_pal(int pal);
int psx_vblank_is_pal();
uint32_t psx_vblank_standard_switches();
uint32_t psx_vblank_hblank_cycles();
uint32_t psx_vblank_lines_per_frame();
uint64_t psx_vblank_raised();
void psx_vblank_set_sample_hook(void (*hook)());
uint32_t psx_spu_sample_next_event();
void psx_spu_sample_step();
uint64_t psx_vblank_state_hash(uint64_t start);
void psx_vblank_state_get(uint32_t* accumulator, uint8_t* in_exception);
uint32_t psx_vblank_span_scaled(uint64_t start, uint64_t end, uint64_t rate, uint64_t cap);
const VblankCounters& psx_vblank_counters();
// Boot reset of the accumulator, the raise count and the SIO activity note.
void psx_vblank_reset();

// ---- Root counters ----

uint32_t psx_timers_read(uint32_t address);
uint32_t psx_timers_write(uint32_t address, uint32_t value);
void psx_timers_step(uint32_t cycles);
uint32_t psx_timers_next_event(uint32_t mask);
void psx_timers_reset();
void psx_timers_save_state(uint16_t counts[3], uint32_t modes[3], uint16_t targets[3], uint32_t toggles[3],
                           uint32_t rests[3]);
void psx_timers_load_state(const uint16_t counts[3], const uint32_t modes[3], const uint16_t targets[3],
                           const uint32_t toggles[3], const uint32_t rests[3]);
void psx_timers_snapshot(uint32_t n, uint16_t* count, uint16_t* target, uint32_t* mode, uint64_t* irq_fired);
void psx_timers_step_per_tick(uint32_t cycles);

// ---- CPU timing model ----

void psx_sio_trace_hook(uint32_t event, uint8_t a, uint8_t b, uint32_t flags);
void psx_host_poll_hook();

// ---- VSync query replacement ----

// 1 when pc is the registered VSync query routine and its replacement ran (the
// return address is then in the context pc): the call's translated code must
// not run.
int psx_vsync_query_try(GuestContext* ctx, uint32_t pc);
