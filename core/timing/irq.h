// Interrupt controller (I_STAT, I_MASK) and the interrupt service point.
#pragma once

#include <cstdint>

#include "core/run/guest_context.h"
#include "core/timing/irq_words.h"

enum IrqLine : int {
  kIrqVblank = 0, kIrqGpu = 1, kIrqCdrom = 2, kIrqDma = 3, kIrqTimer0 = 4, kIrqTimer1 = 5,
  kIrqTimer2 = 6, kIrqSio = 7, kIrqSio1 = 8, kIrqSpu = 9, kIrqPio = 10,
};
constexpr uint32_t kIrqLinesMask = 0x7FF;

// ---- I_STAT and I_MASK ----

// The register word at address (I_STAT or I_MASK); an I_STAT read is noted
// to the SIO's acknowledge timing.
uint32_t psx_irq_read_register(uint32_t address);
// A store of lane_value into the lanes of the word at address: I_STAT only
// acknowledges (clears the lines written as 0), I_MASK keeps its eleven lines.
void psx_irq_write_register(uint32_t address, uint32_t lane_value, uint32_t lanes, uint32_t width);

struct ImaskTraceEntry {
  uint32_t old_mask;
  uint32_t new_mask;
  uint32_t function;
  uint32_t pc;
  uint8_t width;
  uint8_t bit7_set;
  uint8_t bit7_cleared;
  uint8_t in_exception;
};
constexpr uint32_t kImaskTraceEntries = 4096;

void psx_irq_write_imask(uint32_t value, uint32_t lanes, uint32_t width);
uint32_t psx_irq_imask_bit7_sets();
uint32_t psx_irq_imask_bit7_clears();
const ImaskTraceEntry* psx_irq_imask_trace(int32_t* position, uint32_t* total);
// I_STAT writes that cleared a pending VBlank bit.
uint64_t psx_io_vblank_ack_count();

// ---- Delivery and the service point ----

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
void psx_irq_leave_if_returned(GuestContext* ctx);
// Leaves the running handler; returns only when no handler runs.
void psx_irq_leave_handler();
bool psx_irq_deliverable(GuestContext* ctx);
uint32_t psx_irq_next_event_cycles();
int psx_irq_in_exception();
// The handler-running flag's one writer.
void psx_irq_set_in_exception(uint8_t on);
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
// VBlank interrupts delivered to the guest; safe from other threads.
uint64_t psx_irq_vblank_deliveries();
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
