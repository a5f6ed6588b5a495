// SIO0's save record: 565 bytes, or one of the three shorter records older
// saves hold. A load reads into a copy, checks every counter and protocol
// state that is later used to pick a buffer byte or a port, and only then
// replaces the live state.
#include <cstring>

#include "devices/sio/sio_internal.h"
#include "devices/sio/sio_record.h"

namespace {

// Saves and restores the port, pad and card state through one visit function that fixes the order
// of the fields. Saving measures a snapshot and then writes it. Loading reads over a snapshot of
// the live state, fills in what a shorter record lacks, runs the checks and assigns the globals
// last, so a refused record changes nothing. The record's size alone tells which trailing parts it
// holds.
constexpr size_t kSizeNoRumble = 541;
constexpr size_t kSizeNoJogcon = 557;
// The sizes follow from the trailing parts: 541 plus two 6-byte rumble maps and four rumble bytes
// is 557, four dial and force bytes make 561, and four mode lock and analog type bytes make 565.
constexpr size_t kSizeNoModeLock = 561;
constexpr uint32_t kLayout[5] = {10, 38, 475, 533, 565};

struct SioSnapshot {
  SioState port;
  PadBus bus;
  PadPort pads[2];
  CardState card;
};

SioSnapshot capture() { return {sio, pad_bus, {pad_ports[0], pad_ports[1]}, card}; }

// Only the live context passes a port, because the record holds the card's port number right after
// the live state; the saved contexts have no such field.
template <class V>
void visit_card_context(V& v, CardPortContext& c, uint32_t* port) {
  v.field(c.state);
  if (port) v.field(*port);
  v.field(c.command);
  v.field(c.sector);
  v.field(c.address_high);
  v.field(c.address_low);
  v.bytes(c.data, sizeof c.data);
  v.field(c.counter);
  v.field(c.checksum);
  v.field(c.flag);
}

// The order of the calls is the record format, for all three visitors alike. Moving a field or
// changing its width breaks existing saves; a new one belongs at the end, behind a further size
// check.
template <class V>
void visit(V& v, SioSnapshot& s, size_t size) {
  SioState& p = s.port;
  PadPort* pads = s.pads;
  v.field(p.tx);
  v.field(p.rx);
  v.field(p.stat);
  v.field(p.mode);
  v.field(p.ctrl);
  v.field(p.baud);
  // Pad fields are grouped by field and not by pad: both types come here, and both config modes
  // follow later.
  for (PadPort& pad : s.pads) v.field(pad.type);
  v.field(s.bus.connected);
  v.field(s.bus.phase);
  v.field(p.selected_port);
  v.bytes(s.bus.reply, sizeof s.bus.reply);
  v.field(s.bus.length);
  v.field(s.bus.index);
  v.field(s.bus.command);
  for (PadPort& pad : s.pads) v.field(pad.config_mode);
  // Sign-extended, so "none" is 0xFFFF; the low byte is what counts.
  for (PadPort& pad : s.pads) {
    // 0xFF becomes -1 and is stored as 0xFFFF, while type 2 is stored as 0x0002.
    int16_t pending = int8_t(pad.pending_type);
    v.field(pending);
    // Needed for reading, where the visitor has just replaced the temporary. When writing or
    // measuring it puts back the same value.
    pad.pending_type = uint8_t(pending);
  }
  visit_card_context(v, s.card.live, &s.card.port);
  for (CardPortContext& saved : s.card.saved) visit_card_context(v, saved, nullptr);
  v.field(p.device);
  v.field(p.timing_active);
  v.field(p.shift_active);
  v.field(p.shift_byte);
  v.field(p.shift_remaining);
  v.field(p.tx_buffered);
  v.field(p.buffered_byte);
  v.field(p.shift_irq_latch);
  v.field(p.buffered_irq_latch);
  v.field(p.ack_active);
  v.field(p.ack_remaining);
  v.field(p.irq_pending);
  v.field(p.bus_owner);
  v.field(p.bus_byte_index);
  v.field(p.legacy_armed);
  v.field(p.legacy_count);
  v.field(p.ack_level_countdown);
  v.field(p.last.source);
  v.field(p.last.port);
  v.field(p.last.delay);
  v.field(p.last.card_state);
  v.field(p.last.seq);
  if (size <= kSizeNoRumble) return;
  for (int i = 0; i < 2; ++i) v.bytes(pads[i].rumble_map, sizeof pads[i].rumble_map);
  for (int i = 0; i < 2; ++i) v.field(pads[i].rumble_small);
  for (int i = 0; i < 2; ++i) v.field(pads[i].rumble_large);
  if (size <= kSizeNoJogcon) return;
  for (int i = 0; i < 2; ++i) v.field(pads[i].dial_previous);
  for (int i = 0; i < 2; ++i) v.field(pads[i].force_nibble);
  if (size <= kSizeNoModeLock) return;
  for (int i = 0; i < 2; ++i) v.field(pads[i].mode_lock);
  for (int i = 0; i < 2; ++i) v.field(pads[i].last_analog_type);
}

// What an older record does not hold.
void fill_tail(SioSnapshot& s, size_t size) {
  for (PadPort& pad : s.pads) {
    if (size == kSizeNoRumble) {
      const uint8_t map[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
      std::memcpy(pad.rumble_map, map, sizeof map);
      pad.rumble_small = pad.rumble_large = 0;
    }
    if (size <= kSizeNoJogcon) {
      pad.dial_previous = 0;
      pad.force_nibble = 0;
    }
    if (size <= kSizeNoModeLock) {
      pad.mode_lock = 0;
      // The last analog type can only be inferred from the current one: type 2 gives 2, and any
      // other type gives 1.
      pad.last_analog_type = pad.type == 2 ? 2 : 1;
    } else {
      // Odd values in a full record are normalised and not refused: a mode lock of 5 becomes 1.
      pad.mode_lock = pad.mode_lock ? 1 : 0;
      if (pad.last_analog_type != 2) pad.last_analog_type = 1;
    }
  }
  // An overlong reply length drops the pad transfer in progress but does not make the load fail.
  if (s.bus.length > 8) {
    s.bus.phase = s.bus.length = s.bus.index = s.bus.command = 0;
  }
  // active_port is not part of the record, so it is derived from the selected port.
  s.bus.active_port = sio_valid_port(s.port.selected_port) ? s.port.selected_port : -1;
}

bool flag(uint32_t v) { return v <= 1; }

bool context_valid(const CardPortContext& c) { return c.state <= kCardLastState && c.counter <= kMemcardFrameBytes; }

// The remaining time matters only while the timer is active, and then it may not exceed the
// longest value given. An inactive timer with -5 left passes; an active flag of 2 does not.
bool timer_valid(uint32_t active, int32_t remaining, int32_t longest) {
  return flag(active) && (!active || (remaining >= 0 && remaining <= longest));
}

bool valid(const SioSnapshot& s) {
  const SioState& p = s.port;
  for (const PadPort& pad : s.pads) {
    // A set top bit means no change is waiting, as in 0xFF; otherwise the value must be a real
    // type, so 4 is refused.
    const bool pending_ok = (pad.pending_type & 0x80) || pad.pending_type <= 3;
    if (pad.type > 3 || !pending_ok || pad.config_mode > 1 || pad.force_nibble > 0xF) return false;
  }
  if (s.bus.connected > 3 || s.bus.phase > 2) return false;
  if (!context_valid(s.card.live) || s.card.port > 1) return false;
  if (!context_valid(s.card.saved[0]) || !context_valid(s.card.saved[1])) return false;
  if (p.device > kDeviceCard || p.bus_owner > kOwnerUnknown) return false;
  if (!flag(p.timing_active) || !flag(p.tx_buffered) || !flag(p.shift_irq_latch) || !flag(p.buffered_irq_latch) ||
      !flag(p.irq_pending) || !flag(p.legacy_armed))
    return false;
  if (!timer_valid(p.shift_active, p.shift_remaining, kShiftCycles)) return false;
  if (!timer_valid(p.ack_active, p.ack_remaining, kImmediateAckCycles)) return false;
  return p.legacy_count >= 0 && p.ack_level_countdown >= 0 && p.ack_level_countdown <= 2;
}

}  // namespace

// Found by visiting a copy, so it follows the field list without a second table to maintain.
uint32_t sio_state_size() {
  SioSnapshot s = capture();
  RecordMeasure measure;
  visit(measure, s, kSioStateBytes);
  return uint32_t(measure.size());
}

// The buffer must have room for sio_state_size() bytes. The writer gets the size measured by the
// same visit, so its bound matches the fields.
void sio_save_state(uint8_t* buffer) {
  const size_t size = sio_state_size();
  SioSnapshot s = capture();
  RecordWriter writer(buffer, size);
  visit(writer, s, size);
}

int sio_state_size_valid(const uint8_t* data, uint32_t size) {
  const bool known = size == kSioStateBytes || size == kSizeNoModeLock || size == kSizeNoJogcon || size == kSizeNoRumble;
  return data && known ? 1 : 0;
}

bool sio_load_state(const uint8_t* data, uint32_t size) {
  if (!sio_state_size_valid(data, size)) return false;
  // Starting from the live state keeps what no record holds, such as buttons, sticks and the port
  // counters.
  SioSnapshot s = capture();
  RecordReader reader(data, size);
  visit(reader, s, size);
  if (!reader.consumed()) return 0;
  fill_tail(s, size);
  if (!valid(s)) return 0;
  sio = s.port;
  pad_bus = s.bus;
  pad_ports[0] = s.pads[0];
  pad_ports[1] = s.pads[1];
  card = s.card;
  sio_trace_set_total(s.port.last.seq);
  return 1;
}

void sio_state_layout(uint32_t out[5]) {
  for (int i = 0; i < 5; ++i) out[i] = kLayout[i];
}
