// SIO0's register file: data, STAT, MODE, CTRL and BAUD, the select line, the
// port reset and the read-outs.
#include "core/core.h"
#include "core/devices/device_table.h"
#include "core/hooks/debug.h"
#include "core/hooks/diagnostics.h"
#include "devices/sio/sio_internal.h"
#include "platform/platform.h"

// Emulates the SIO0 register window on top of the shared state in sio, pad_bus and card. Reads and
// writes are decoded by the low five address bits. A data byte is either shifted out over time,
// with one more byte buffered behind it, or answered at once when synchronous pad replies are on.
// CTRL writes drive everything else by their edges: dropping TX enable discards bytes in flight,
// and dropping select ends the transfer for both device kinds. Timed work is only set up here, as
// counts of remaining cycles and flags in sio.
SioState sio;

namespace {

constexpr uint32_t kOffsetData = 0x0;
constexpr uint32_t kOffsetStat = 0x4;
constexpr uint32_t kOffsetMode = 0x8;
constexpr uint32_t kOffsetCtrl = 0xA;
constexpr uint32_t kOffsetBaud = 0xE;
constexpr uint32_t kDebugPollEvery = 1024;

// Reads and writes share one counter, so the debug server is polled on each 1024th register access
// of either kind.
void common_head() {
  if (++sio.access_count % kDebugPollEvery == 0) debug_hooks.dbg_server_poll();
}

// Drops the byte being shifted, the buffered one and a scheduled acknowledge. The STAT ready bits,
// bus owner and timing_active are left alone, so the caller must bring those in line.
void clear_paced_fields() {
  sio.shift_active = 0;
  sio.shift_remaining = 0;
  sio.shift_byte = 0;
  sio.tx_buffered = 0;
  sio.buffered_byte = 0;
  sio.shift_irq_latch = 0;
  sio.buffered_irq_latch = 0;
  sio.ack_active = 0;
  sio.ack_remaining = 0;
  sio.irq_pending = 0;
}

void release_bus() {
  clear_paced_fields();
  sio.bus_owner = kOwnerNone;
  sio.bus_byte_index = 0;
  sio.timing_active = 0;
}

[[gnu::always_inline]] inline uint16_t read_stat() {
  const uint16_t value = sio.stat;
  if (value != sio.last_stat_read) {
    sio.last_stat_read = value;
    sio_trace_event(kEvStatChange);
  }
  // The countdown runs in STAT reads, and the value was copied beforehand. With a count of 1, this
  // read still returns the old STAT and the next one finds kStatAck gone.
  if (sio.ack_level_countdown > 0 && --sio.ack_level_countdown == 0) sio.stat &= ~kStatAck;
  return value;
}

uint8_t read_data() {
  // Only the ready flag goes; sio.rx stays, so a second read returns the same byte.
  sio.stat &= ~kStatRxReady;
  sio_trace_event(kEvRxRead);
  const uint32_t state = card.live.state;
  if (sio.device == kDeviceCard && state >= 10 && state <= 12)
    diagnostics_hooks.diag_card_write_arm(sio.rx, state, card.live.counter, card.port);
  return sio.rx;
}

// The written value serves only for the abort record; sio.ctrl itself ends up 0. The abort note
// and the transaction close come first because they depend on the card state that is set to idle
// further down.
void port_reset(uint16_t written) {
  if (card.live.state != kCardIdle) {
    ++card_counters.mc_aborts;
    card_counters.mc_abort_state = card.live.state;
    card_counters.mc_abort_ctrl = written;
  }
  if (sio_txn_is_open()) sio_txn_close(kTxnPortReset);
  sio.stat = 0x0005;
  sio.mode = sio.ctrl = sio.baud = 0;
  sio_pad_end_transfer();
  card.live.state = kCardIdle;
  card.saved[0].state = card.saved[1].state = kCardIdle;
  sio.device = kDeviceNone;
  sio.legacy_armed = 0;
  sio.legacy_count = 0;
  sio.ack_level_countdown = 0;
  release_bus();
  sio_trace_event(kEvPortReset);
}

void select_released() {
  if (sio.device == kDeviceCard) {
    // Must run before the live state goes idle, since a state other than idle is what marks the
    // transaction as cut short.
    if (card.live.state != kCardIdle && sio_txn_is_open()) sio_txn_close(kTxnOther);
    // Keeps the live flag in the saved context of the port that was in use.
    card.saved[card.port].flag = card.live.flag;
  }
  card.live.state = kCardIdle;
  sio_card_context_release(card.saved[0]);
  sio_card_context_release(card.saved[1]);
  sio_pad_end_transfer();
  sio.device = kDeviceNone;
  release_bus();
  sio.stat |= kStatTxReady | kStatTxIdle;
  sio_trace_event(kEvRelease);
}

void write_ctrl(uint16_t written) {
  const uint16_t old = sio.ctrl;
  sio.ctrl = written;
  sio_trace_event(kEvCtrlWrite);
  if (written & kCtrlAcknowledge) {
    sio.stat &= ~(kStatAck | kStatIrq);
    sio.ack_level_countdown = 0;
  }
  // The edge tests below use old and written, not sio.ctrl, which a reset has just zeroed. A reset
  // that also drops select therefore still runs select_released.
  if (written & kCtrlReset) port_reset(written);
  const bool select_old = old & kCtrlSelect, select_new = written & kCtrlSelect;
  if (!select_old && select_new) {
    sio.bus_owner = kOwnerNone;
    sio.bus_byte_index = 0;
    sio_trace_event(kEvSelect);
  }
  const bool pending = sio.shift_active || sio.tx_buffered || sio.ack_active;
  if ((old & kCtrlTxEnable) && !(written & kCtrlTxEnable) && pending) {
    clear_paced_fields();
    // While select stays on, owner and byte index are kept, so the next byte counts as a
    // continuation and not as a new address byte.
    if (!select_new) {
      sio.bus_owner = kOwnerNone;
      sio.bus_byte_index = 0;
    }
    sio.timing_active = 0;
    // start_shift took these bits away, and the shift that was under way is gone, so they are
    // given back here.
    sio.stat |= kStatTxReady | kStatTxIdle;
  }
  if (select_old && !select_new) select_released();
}

void write_data(uint8_t byte);

}  // namespace

void sio_trace_event(uint32_t code) { psx_sio_trace_hook(code, sio.tx, sio.rx, sio.ctrl); }

// Called with a device's answer. It only adds STAT bits: with acknowledge false, kStatAck keeps
// the value it had.
void sio_answer(uint8_t rx, bool acknowledge) {
  sio.rx = rx;
  sio.stat |= kStatReplied;
  if (acknowledge) sio.stat |= kStatAck;
}

// Lets write_data answer pad traffic within the register write itself instead of after a timed
// shift.
bool sio_pad_sync_rx() {
  static constinit VarnlodeV4::EnvSwitch sync_rx{"PSX_SIO_PAD_SYNC_RX", EnvSwitchStyle::on_if_one};
  return sync_rx.enabled();
}

namespace {
// Both register reads, the plain one and the one made quiet.
[[gnu::always_inline]] inline uint32_t read_register(uint32_t address) {
  common_head();
  // Only an armed loaded-state countdown moves with an access.
  if (sio.legacy_armed) sio_tick_ack(0);
  // The mask keeps five bits: 0x1F80104A gives 0xA, CTRL, while 0x1F801050 gives 0x10, which
  // matches no register and reads 0.
  switch (address & 0x1F) {
    case kOffsetData: return read_data();
    case kOffsetStat: return read_stat();
    case kOffsetMode: return sio.mode;
    case kOffsetCtrl: return sio.ctrl;
    case kOffsetBaud: return sio.baud;
    default: return 0;
  }
}

// A read that notes nothing on the trace and leaves the next event alone:
// STAT as last read, MODE, CTRL and BAUD. Not the access whose debug poll
// may look at any device, nor while a loaded state's countdown runs, which
// every access moves.
[[gnu::always_inline]] inline bool read_is_quiet(uint32_t address) {
  // common_head counts before it tests, so the coming access is judged by the count plus one: at
  // 1023 the next access polls and is not quiet.
  if ((sio.access_count + 1) % kDebugPollEvery == 0 || sio.legacy_armed) return false;
  const uint32_t offset = address & 0x1F;
  // STAT first: the pads' polling loops read it most.
  if (offset == kOffsetStat) [[likely]] return sio.stat == sio.last_stat_read;
  // The data register is left out because reading it clears the ready flag and writes a trace
  // event.
  return offset == kOffsetMode || offset == kOffsetCtrl || offset == kOffsetBaud;
}

}  // namespace

bool sio_read_is_quiet(uint32_t address) { return read_is_quiet(address); }

uint32_t sio_read_register(uint32_t address) { return read_register(address); }

uint32_t sio_read16_if_quiet(uint32_t address) {
  // The question comes before the read, because read_register moves access_count, on which the
  // answer depends.
  if (!read_is_quiet(address)) return kReadNotQuiet;
  return read_register(address);
}

void sio_write_register(uint32_t address, uint32_t value) {
  common_head();
  switch (address & 0x1F) {
    case kOffsetData: write_data(uint8_t(value)); break;
    case kOffsetMode:
      sio.mode = uint16_t(value);
      sio_trace_event(kEvModeWrite);
      break;
    case kOffsetCtrl: write_ctrl(uint16_t(value)); break;
    case kOffsetBaud:
      sio.baud = uint16_t(value);
      sio_trace_event(kEvBaudWrite);
      break;
    default: break;
  }
  // Runs after each write, even one to an unknown offset, whereas reads tick only while
  // legacy_armed is set.
  sio_tick_ack(0);
}

// Goes further than sio_pads_reset: counters, card state and the dial and force values of both
// pads go back to their defaults.
void sio_reset() {
  sio = SioState{};
  pad_bus = PadBus{};
  pad_ports[0] = pad_ports[1] = PadPort{};
  card = CardState{};
  sio_txn_reset();
}

uint16_t sio_stat() { return sio.stat; }
uint16_t sio_ctrl() { return sio.ctrl; }
uint8_t sio_rx_byte() { return sio.rx; }
int32_t sio_ack_read_countdown() { return sio.ack_level_countdown; }
uint64_t sio_advance_count() { return sio.advance_count; }
uint64_t sio_advance_timed_count() { return sio.advance_timed_count; }
SioPortCounters sio_port_counters() { return sio.counters; }

void sio_pending_irq_info(uint32_t* legacy_armed, int32_t* legacy_count, uint16_t* stat, uint16_t* ctrl,
                          uint32_t* card_transfer) {
  // Each output is optional; a null pointer skips it.
  if (legacy_armed) *legacy_armed = sio.legacy_armed;
  if (legacy_count) *legacy_count = sio.legacy_count;
  if (stat) *stat = sio.stat;
  if (ctrl) *ctrl = sio.ctrl;
  if (card_transfer) *card_transfer = sio_exchange_active() ? 1 : 0;
}

void sio_pace_snapshot(SioPaceSnapshot* out) {
  const SioPortCounters& c = sio.counters;
  *out = {.model = 1,
          .quantum = kQuantumCycles,
          .shift_active = sio.shift_active,
          .shift_remaining = sio.shift_remaining,
          .tx_buffered = sio.tx_buffered,
          .ack_active = sio.ack_active,
          .ack_remaining = sio.ack_remaining,
          .bus_owner = sio.bus_owner,
          .bus_byte_index = sio.bus_byte_index,
          .tx_writes_buffered = c.tx_writes_buffered,
          .tx_writes_dropped_busy = c.tx_writes_dropped_busy,
          .tx_writes_dropped_cross_device = 0,
          .tx_buffer_promoted = c.tx_buffer_promoted,
          .tx_buffer_promoted_during_card = c.tx_buffer_promoted_during_card,
          .pad_byte_processed_in_card_data = int64_t(c.pad_byte_processed_in_card_data),
          .cross_device_pad_during_card = 0};
}

void sio_burst_stats_snapshot(uint64_t out[kSioBurstWords]) {
  for (int i = 0; i < kSioBurstWords; ++i) out[i] = 0;
}

bool sio_exchange_active() {
  // A context parked for either port counts as well as the live one.
  return card.live.state != kCardIdle || card.saved[0].state != kCardIdle || card.saved[1].state != kCardIdle;
}

namespace {

void start_shift(uint8_t byte) {
  sio.shift_byte = byte;
  sio.shift_active = 1;
  sio.shift_remaining = kShiftCycles;
  // The interrupt enable is sampled as the shift starts, so a later change of that CTRL bit does
  // not alter the value held for this byte.
  sio.shift_irq_latch = (sio.ctrl & kCtrlAckIrq) ? 1 : 0;
  sio.stat &= ~(kStatTxReady | kStatTxIdle);
  sio.timing_active = 1;
  sio_trace_event(kEvShiftStart);
}

void write_paced(uint8_t byte) {
  sio_trace_event(kEvTxWrite);
  // Only the first byte after select or a bus release names the owner: 0x81 card, 0x01 pad. Later
  // bytes with those values are plain data.
  if (sio.bus_byte_index == 0)
    sio.bus_owner = byte == 0x81 ? kOwnerCard : byte == 0x01 ? kOwnerPad : kOwnerUnknown;
  ++sio.bus_byte_index;
  if (!sio.shift_active) return start_shift(byte);
  // There is room for one waiting byte. Of three writes during one shift time, the first shifts,
  // the second is buffered and the third is dropped and counted.
  if (sio.tx_buffered) {
    ++sio.counters.tx_writes_dropped_busy;
    sio_trace_event(kEvDropped);
    return;
  }
  sio.buffered_byte = byte;
  sio.tx_buffered = 1;
  sio.stat &= ~kStatTxIdle;
  sio.buffered_irq_latch = (sio.ctrl & kCtrlAckIrq) ? 1 : 0;
  ++sio.counters.tx_writes_buffered;
  sio_trace_event(kEvBuffered);
}

// Gets the device's reply inside the write. Only the acknowledge can still take time, and only if
// it is to raise an interrupt.
void write_immediate(uint8_t byte) {
  clear_paced_fields();
  sio.bus_owner = kOwnerPad;
  ++sio.bus_byte_index;
  sio.timing_active = 0;
  sio_trace_event(kEvTxWrite);
  const uint16_t stat_before = sio.stat;
  sio_device_reply(byte);
  const bool acked = sio.stat & kStatAck;
  const bool scheduled = acked && (sio.ctrl & kCtrlAckIrq);
  if (scheduled) {
    // The reply has already raised kStatAck. It is taken back, along with the ready bits, and a
    // countdown of kImmediateAckCycles with irq_pending set takes its place.
    sio.stat &= ~(kStatTxReady | kStatTxIdle | kStatAck);
    sio.ack_active = 1;
    sio.ack_remaining = kImmediateAckCycles;
    sio.irq_pending = 1;
    sio.timing_active = 1;
    diagnostics_hooks.diag_event_ring_push(kEventEnq, 28, uint32_t(kImmediateAckCycles));
    sio.last = {2, uint8_t(sio.selected_port), uint8_t(kAckDelayCycles), uint8_t(card.live.state),
                sio_trace_total() - 1};
  } else {
    sio.stat |= kStatTxReady | kStatTxIdle;
  }
  sio_arm_audit_note(sio.device, sio.ctrl, stat_before, sio.stat, scheduled ? 1 : 0, sio.legacy_count);
}

void write_data(uint8_t byte) {
  sio.tx = byte;
  ++sio.counters.tx_writes;
  sio.counters.last_ctrl_on_tx = sio.ctrl;
  sio_handoff_note_tx(byte);
  // With TX disabled the byte is still stored in sio.tx and counted, but no device sees it and no
  // shift starts.
  if (!(sio.ctrl & kCtrlTxEnable)) {
    ++sio.counters.tx_gated;
    sio_trace_event(kEvTxWrite);
    return;
  }
  // 0x01 opens a pad transfer, and the other two tests catch its later bytes. A 0x01 within card
  // data is kept out by the device test below.
  const bool pad_traffic = byte == 0x01 || sio.device == kDevicePad || sio.bus_owner == kOwnerPad;
  if (sio_pad_sync_rx() && sio.device != kDeviceCard && pad_traffic) {
    write_immediate(byte);
  } else {
    write_paced(byte);
  }
  // The deadline was set before this byte existed; bring it in to its shift
  // end or acknowledge.
  if (sio.timing_active && !psx_scheduler.in_step) psx_sched_set_deadline();
}

}  // namespace
