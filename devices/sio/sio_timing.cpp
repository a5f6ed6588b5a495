// Transfer timing: a byte shifts for 1088 cycles, the device answers when the
// shift ends and its acknowledge (ACK level, interrupt 7) follows 170 cycles
// later. The legacy countdown only runs when a loaded save state armed it.
#include <algorithm>

#include "core/core.h"
#include "core/hooks/diagnostics.h"
#include "devices/sio/sio_internal.h"

namespace {

// Counts emulated cycles down to the end of a serial byte and to the device's acknowledge, and
// carries out what each one brings. sio_advance takes the elapsed cycles and calls run_transfer
// only when an event falls within them; finish_shift then gets the reply, arms the acknowledge and
// starts a buffered byte, and fire_acknowledge raises the interrupt if one is wanted. The state
// sits in the shared sio struct, where a shift and an acknowledge can be counting at the same
// time.
constexpr uint8_t kEventAux = 28;

bool nothing_pending() { return !sio.shift_active && !sio.tx_buffered && !sio.ack_active; }

void raise_interrupt(int source) {
  const uint32_t before = psx_memory_map.i_stat;
  psx_irq_raise(kIrqSio, source);
  diagnostics_hooks.diag_event_ring_push(kEventDeq, kEventAux, uint32_t(source));
  sio_trace_irq(before, psx_memory_map.i_stat);
  ++sio.counters.irqs_raised;
}

void finish_shift() {
  sio_trace_event(kEvShiftEnd);
  const uint8_t byte = sio.shift_byte;
  if (byte == 0x01 && card.live.state >= 10 && card.live.state <= 12)
    ++sio.counters.pad_byte_processed_in_card_data;
  sio_device_reply(byte);
  ++sio.counters.shifts_completed;
  sio.shift_active = 0;
  // The total less one is the number of the newest byte record; sio_trace_irq uses it to tie a
  // later interrupt to this byte.
  sio.last = {uint8_t(sio.device == kDeviceCard ? 1 : 2), uint8_t(sio.selected_port), uint8_t(kAckDelayCycles),
              uint8_t(card.live.state), sio_trace_total() - 1};
  if (sio.stat & kStatAck) {
    sio.ack_active = 1;
    sio.ack_remaining = kAckDelayCycles;
    // Must be copied before the promotion below, which overwrites shift_irq_latch with the
    // buffered byte's own latch.
    sio.irq_pending = sio.shift_irq_latch;
  }
  if (sio.tx_buffered) {
    sio.shift_byte = sio.buffered_byte;
    sio.shift_active = 1;
    sio.shift_remaining = kShiftCycles;
    sio.shift_irq_latch = sio.buffered_irq_latch;
    sio.tx_buffered = 0;
    sio.buffered_irq_latch = 0;
    ++sio.bus_byte_index;
    ++sio.counters.tx_buffer_promoted;
    if (sio.bus_owner == kOwnerCard) ++sio.counters.tx_buffer_promoted_during_card;
    sio.stat = uint16_t((sio.stat & ~kStatAck) | kStatRxReady | kStatTxIdle);
    return;
  }
  sio.stat = uint16_t((sio.stat & ~kStatAck) | kStatReplied);
  if (nothing_pending()) sio.timing_active = 0;
}

void fire_acknowledge() {
  sio.ack_active = 0;
  sio.stat |= kStatAck;
  sio.ack_level_countdown = 2;
  sio_trace_event(kEvAck);
  // Either the latch taken with the byte or the control bit as it stands now is enough to raise
  // the interrupt.
  if (!sio.irq_pending && !(sio.ctrl & kCtrlAckIrq)) return;
  sio.irq_pending = 0;
  sio.stat |= kStatIrq;
  sio_handoff_note_card_ack();
  raise_interrupt(0);
  if (nothing_pending()) sio.timing_active = 0;
}

// Steps exactly to the nearest event, handles it and goes on with the cycles left. With 100 left
// on the shift, a byte buffered, an acknowledge due and n = 300: the shift ends at 100, the
// acknowledge fires at 270, and the last 30 cycles leave the new shift at 1088 - 170 - 30 = 888.
void run_transfer(int64_t n) {
  for (;;) {
    const bool shift_due = sio.shift_active && sio.shift_remaining <= 0;
    const bool ack_due = sio.ack_active && sio.ack_remaining <= 0;
    if (shift_due) {
      finish_shift();
      continue;
    }
    if (ack_due) {
      fire_acknowledge();
      continue;
    }
    // Tested after the due events, so that one ending exactly on the last cycle is still handled
    // in this call.
    if (n <= 0) return;
    int64_t step = n;
    if (sio.shift_active) step = std::min<int64_t>(step, sio.shift_remaining);
    if (sio.ack_active) step = std::min<int64_t>(step, sio.ack_remaining);
    n -= step;
    if (sio.shift_active) sio.shift_remaining -= int32_t(step);
    if (sio.ack_active) sio.ack_remaining -= int32_t(step);
    if (!(sio.shift_active && sio.shift_remaining <= 0) && !(sio.ack_active && sio.ack_remaining <= 0)) return;
  }
}

void step_legacy_countdown() {
  if (!sio.legacy_armed || sio.legacy_count <= 0) return;
  if (--sio.legacy_count > 0) return;
  sio.stat |= kStatTxReady | kStatTxIdle | kStatAck | kStatIrq;
  sio.legacy_armed = 0;
  sio.ack_level_countdown = 2;
  raise_interrupt(1);
}

}  // namespace

int32_t sio_tick_ack(uint32_t cycles) {
  if (cycles > 0) run_transfer(cycles);
  step_legacy_countdown();
  return sio.legacy_count;
}

void sio_tick_quantum() { sio_tick_ack(kQuantumCycles); }

void sio_advance(uint32_t n) {
  if (n == 0) return;
  ++sio.advance_count;
  if (!sio.timing_active) return;
  ++sio.advance_timed_count;
  // The scheduler steps a transfer a few dozen cycles at a time: most steps
  // end before the shift or the acknowledge does and only count down.
  const bool shift_ends = sio.shift_active && sio.shift_remaining <= int64_t(n);
  // Compared in 64 bits because a negative remainder turned unsigned would look huge and not count
  // as due.
  const bool ack_fires = sio.ack_active && sio.ack_remaining <= int64_t(n);
  if (!shift_ends && !ack_fires) {
    if (sio.shift_active) sio.shift_remaining -= int32_t(n);
    if (sio.ack_active) sio.ack_remaining -= int32_t(n);
    return;
  }
  run_transfer(n);
}

uint32_t sio_cycles_to_next_event(uint32_t i_mask) {
  if (!(i_mask & (1u << kIrqSio))) return kNoDeviceEvent;
  uint32_t next = kNoDeviceEvent;
  auto take = [&next](bool armed, int32_t remaining) {
    // The minimum relies on kNoDeviceEvent being larger than a real count. With 170 left on the
    // acknowledge and 1088 on the shift, the answer is 170.
    if (armed && remaining > 0) next = std::min(next, uint32_t(remaining));
  };
  take(sio.legacy_armed, sio.legacy_count);
  take(sio.ack_active && sio.timing_active, sio.ack_remaining);
  take(sio.shift_active && sio.timing_active, sio.shift_remaining);
  return next;
}
