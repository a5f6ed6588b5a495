// What SIO0 leaves behind for the debug commands and the reports: the byte
// and interrupt traces, the card hand-off ring, the card transaction log, the
// acknowledge-arming audit and the card-activity window. None of it feeds
// back into emulation.
#include <algorithm>
#include <cstring>

#include "core/core.h"
#include "devices/sio/sio_internal.h"

namespace {

// Keeps several fixed-size rings that overwrite their oldest entries, with running counts that go
// on past the ring size, so a reader can tell how much was lost. The transfer code calls the note
// functions as bytes, acknowledges and mask changes happen, and each record copies the sio, card
// and CPU state of that moment. Card transactions are built up in one open record and reach their
// ring only on close. The hand-off ring stays silent until a card access arms it. The ring getters
// return pointers to the live storage, not copies. This mask needs kSioTxnRecords to be a power of
// two.
constexpr uint32_t kTxnMask = kSioTxnRecords - 1;
constexpr uint32_t kGuestCounterAddress = 0x7514;
constexpr uint64_t kCardQuietCycles = 5644800;

// Its total is devices_sio_trace_total.
struct ByteTrace {
  SioTraceRecord ring[kSioTraceRecords];
  uint32_t index;
} byte_trace;

struct IrqTrace {
  SioIrqTraceRecord ring[kSioTraceRecords];
  uint32_t index;
  uint32_t count;
} irq_trace;

struct Handoff {
  SioHandoffRecord ring[kSioHandoffRecords];
  uint32_t index;
  uint32_t count;
  // Set by a selected 0x81 byte or a cut probe and not cleared again, so recording goes on from
  // then.
  uint32_t armed;
} handoff;

struct TxnLog {
  SioCardTxn open_txn;
  SioCardTxn ring[kSioTxnRecords];
  uint32_t index;
  uint32_t open;
  uint32_t total;
} txn;

SioArmAuditDevice arm_audit[3];

struct ActivityWindow {
  uint32_t total;
  uint64_t cycle;
  uint32_t started;
} activity;

uint8_t guest_counter_byte() { return uint8_t(psx_mem_read8(kGuestCounterAddress)); }

void handoff_push(uint8_t kind, uint8_t byte) {
  SioHandoffRecord& r = handoff.ring[handoff.index];
  r = {kind,
       byte,
       uint16_t(psx_memory_map.i_mask & 0x7FF),
       last_store_pc,
       psx_exec_current_function,
       sio.ctrl,
       sio.stat,
       card.live.state,
       psx_sched_now()};
  handoff.index = (handoff.index + 1) % kSioHandoffRecords;
  ++handoff.count;
}

// Record order: card, pad, none.
uint32_t audit_slot(uint32_t device) { return device == kDeviceCard ? 0 : device == kDevicePad ? 1 : 2; }

}  // namespace

void sio_trace_byte(const SioByteNote& note) {
  SioTraceRecord& r = byte_trace.ring[byte_trace.index];
  // Takes the total before it is raised, so the newest record's number is the total less one;
  // finish_shift counts on this.
  r.seq = devices_sio_trace_total;
  r.tx = note.tx;
  r.rx = note.rx;
  r.mc_pre = note.mc_pre;
  r.mc_post = note.mc_post;
  r.dev_pre = note.dev_pre;
  r.dev_post = note.dev_post;
  r.ctrl = sio.ctrl;
  r.func = psx_exec_current_function;
  r.abort = note.abort;
  // Clamped first, since a plain cast would wrap: a count of 300 is stored as 255, not 44.
  r.irq_cd = uint8_t(std::clamp(sio.legacy_count, 0, 255));
  r.in_exc = uint8_t(psx_irq_in_exception());
  r.ctr = guest_counter_byte();
  r.sr = psx_mem_read_sr();
  r.slot0 = uint8_t(card.saved[0].state);
  r.slot1 = uint8_t(card.saved[1].state);
  byte_trace.index = (byte_trace.index + 1) % kSioTraceRecords;
  ++devices_sio_trace_total;
}

// Changes the numbering only. The ring and its write index stay, so a record's slot can't be
// worked out from its number.
void sio_trace_set_total(uint32_t total) { devices_sio_trace_total = total; }

uint32_t sio_trace_ring(const SioTraceRecord** base, uint32_t* write_index) {
  if (base) *base = byte_trace.ring;
  if (write_index) *write_index = byte_trace.index;
  return devices_sio_trace_total;
}

uint32_t sio_trace_total() { return devices_sio_trace_total; }

void sio_trace_irq(uint32_t i_stat_before, uint32_t i_stat_after) {
  SioIrqTraceRecord& r = irq_trace.ring[irq_trace.index];
  // The byte details come from sio.last, which finish_shift filled. A promoted byte doesn't
  // disturb them: its shift takes 1088 cycles and the acknowledge comes after 170.
  r = {irq_trace.count, sio.last.seq,           i_stat_before,        i_stat_after,         card.live.state,
       sio.device,      sio.ctrl,               psx_exec_current_function, guest_counter_byte(), sio.last.source,
       sio.last.port,   sio.last.delay};
  irq_trace.index = (irq_trace.index + 1) % kSioTraceRecords;
  ++irq_trace.count;
}

uint32_t sio_irq_trace_ring(const SioIrqTraceRecord** base, uint32_t* write_index) {
  if (base) *base = irq_trace.ring;
  if (write_index) *write_index = irq_trace.index;
  return irq_trace.count;
}

void sio_handoff_note_tx(uint8_t byte) {
  // Arms before the test below, so the 0x81 that starts the recording is itself recorded.
  if (byte == 0x81 && (sio.ctrl & kCtrlSelect)) handoff.armed = 1;
  if (!handoff.armed) return;
  if (byte == 0x52 || byte == 0x53 || byte == 0x57 || byte == 0x81) handoff_push(kHandoffTx, byte);
}

// Reached from fire_acknowledge only when an interrupt follows, after the status bits are set and
// before the interrupt is raised, so the record shows the new sio.stat.
void sio_handoff_note_card_ack() {
  if (handoff.armed && (sio.last.source == 1 || sio.device == kDeviceCard)) handoff_push(kHandoffCardAck, 0);
}

void sio_card_trace_note_imask(uint32_t old_mask, uint32_t new_mask) {
  if (!handoff.armed) return;
  // Bit 7 is the SIO interrupt, and only its edges are recorded: 0x00 to 0x80 gives a set entry,
  // 0x80 to 0x81 gives none.
  const bool was = old_mask & 0x80, now = new_mask & 0x80;
  if (!was && now) handoff_push(kHandoffB7Set, 0);
  if (was && !now) handoff_push(kHandoffB7Clear, 0);
}

const SioHandoffRecord* sio_card_handoff_ring(uint32_t* index, uint32_t* count) {
  if (index) *index = handoff.index;
  if (count) *count = handoff.count;
  return handoff.ring;
}

uint32_t sio_card_handoff_capacity() { return kSioHandoffRecords; }
int sio_card_handoff_armed() { return int(handoff.armed); }

// Wipes the open record without storing it, so an earlier transaction has to be closed first or it
// is lost. The id is the number of transactions closed so far.
void sio_txn_open(uint32_t port) {
  SioCardTxn& t = txn.open_txn;
  std::memset(&t, 0, sizeof t);
  t.id = txn.total;
  t.first_seq = devices_sio_trace_total;
  t.open_func = psx_exec_current_function;
  t.port = uint8_t(port);
  // Stays -1 for a transaction in which the card never reaches state 6, which keeps it apart from
  // sector 0.
  t.sector = -1;
  txn.open = 1;
}

void sio_txn_byte(uint8_t tx, uint8_t rx, bool acked) {
  SioCardTxn& t = txn.open_txn;
  if (t.count < kSioTxnBytes) {
    t.sent[t.count] = tx;
    t.answered[t.count] = rx;
  }
  // Goes on counting after the byte arrays are full, and stops at 0xFFFF rather than wrapping to 0
  // and overwriting the first bytes.
  if (t.count < 0xFFFF) ++t.count;
  t.last_seq = devices_sio_trace_total;
  // Keeps the first nonzero command seen, even if the live one changes later.
  if (!t.command && card.live.command) t.command = card.live.command;
  if (card.live.state >= 6) t.sector = int16_t(card.live.sector);
  if (acked) ++t.acked;
}

// Doesn't look at txn.open: a close without a matching open would log the old record again.
void sio_txn_close(uint8_t reason) {
  SioCardTxn& t = txn.open_txn;
  t.end_state = uint8_t(card.live.state);
  t.end_reason = reason;
  t.close_func = psx_exec_current_function;
  txn.ring[txn.index] = t;
  txn.index = (txn.index + 1) & kTxnMask;
  ++txn.total;
  txn.open = 0;
  // True for a transaction that ended after exactly the two bytes 0x81 0x52. It arms the hand-off
  // ring itself, so the cut is recorded even if nothing armed it before.
  const bool probe_cut = reason == kTxnOther && t.count == 2 && t.sent[0] == 0x81 && t.sent[1] == 0x52;
  if (probe_cut) {
    handoff.armed = 1;
    handoff_push(kHandoffProbeAbort, 0x52);
  }
}

bool sio_txn_is_open() { return txn.open != 0; }

// Forgets the open transaction without logging it; finished records and the total stay.
void sio_txn_reset() { txn.open = 0; }

uint32_t sio_card_txn_ring(const SioCardTxn** base, uint32_t* write_index, int32_t* open) {
  if (base) *base = txn.ring;
  if (write_index) *write_index = txn.index;
  if (open) *open = int32_t(txn.open);
  return txn.total;
}

const SioCardTxn* sio_card_txn_open_record() { return txn.open ? &txn.open_txn : nullptr; }

void sio_arm_audit_note(uint32_t device, uint16_t ctrl, uint16_t stat_pre, uint16_t stat_post, int scheduled,
                        int32_t countdown) {
  SioArmAuditDevice& a = arm_audit[audit_slot(device)];
  ++a.tx_total;
  // Each call raises exactly one of the three outcome counters, so together they add up to
  // tx_total.
  if (scheduled) {
    ++a.armed;
  } else if (!(stat_post & kStatAck)) {
    ++a.no_ack;
  } else {
    ++a.no_ackirqen;
  }
  a.ctrl_last = ctrl;
  a.stat_pre_last = stat_pre;
  a.stat_post_last = stat_post;
  a.countdown = countdown;
}

void sio_arm_audit_snapshot(SioArmAuditDevice out[3]) { std::copy(arm_audit, arm_audit + 3, out); }
int32_t sio_arm_audit_last_card_countdown() { return arm_audit[0].countdown; }
SioCardCounters sio_card_counters() { return card_counters; }

int sio_card_activity_recent() {
  if (!sio_exchange_active()) {
    activity.started = 0;
    return 0;
  }
  const uint64_t now = psx_sched_now();
  // The window runs from the call that first saw the current total, not from the byte itself. Seen
  // at cycle 1000 with no byte since, the answer is 1 up to cycle 5645799 and 0 from 5645800.
  if (activity.started && activity.total == devices_sio_trace_total) return now - activity.cycle < kCardQuietCycles;
  activity = {devices_sio_trace_total, now, 1};
  return 1;
}
