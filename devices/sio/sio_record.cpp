// SIO0's save record: 565 bytes, or one of the three shorter records older
// saves hold. A load reads into a copy, checks every counter and protocol
// state that is later used to pick a buffer byte or a port, and only then
// replaces the live state.
#include <cstring>

#include "core/state/state_record.h"
#include "devices/sio/sio_internal.h"

namespace {

constexpr uint32_t kSizeNoRumble = 541;
constexpr uint32_t kSizeNoJogcon = 557;
constexpr uint32_t kSizeNoModeLock = 561;
constexpr uint32_t kLayout[5] = {10, 38, 475, 533, 565};

struct SioSnapshot {
  SioState port;
  PadBus bus;
  PadPort pads[2];
  CardState card;
  // Pending pad types as the record holds them: sign-extended, so "none" is
  // 0xFFFF; the low byte is what counts.
  int16_t pending[2];
};

SioSnapshot capture() {
  return {sio, pad_bus, {pad_ports[0], pad_ports[1]}, card,
          {int8_t(pad_ports[0].pending_type), int8_t(pad_ports[1].pending_type)}};
}

bool card_context_fields(auto& c, auto& v) {
  return v(c.command) && v(c.sector) && v(c.address_high) && v(c.address_low) && v(c.data) && v(c.counter) &&
         v(c.checksum) && v(c.flag);
}

// The fields in wire order; an older record of `size` bytes stops at the end
// of its last part.
auto layout(uint32_t size) {
  return [size](auto& s, auto& v) {
    auto& p = s.port;
    auto& pads = s.pads;
    auto& live = s.card.live;
    if (!(v(p.tx) && v(p.rx) && v(p.stat) && v(p.mode) && v(p.ctrl) && v(p.baud))) return false;
    if (!(v(pads[0].type) && v(pads[1].type) && v(s.bus.connected) && v(s.bus.phase) && v(p.selected_port))) return false;
    if (!(v(s.bus.reply) && v(s.bus.length) && v(s.bus.index) && v(s.bus.command))) return false;
    if (!(v(pads[0].config_mode) && v(pads[1].config_mode) && v(s.pending))) return false;
    if (!(v(live.state) && v(s.card.port) && card_context_fields(live, v))) return false;
    for (auto& saved : s.card.saved) {
      if (!(v(saved.state) && card_context_fields(saved, v))) return false;
    }
    if (!(v(p.device) && v(p.timing_active) && v(p.shift_active) && v(p.shift_byte) && v(p.shift_remaining) &&
          v(p.tx_buffered) && v(p.buffered_byte) && v(p.shift_irq_latch) && v(p.buffered_irq_latch) &&
          v(p.ack_active) && v(p.ack_remaining) && v(p.irq_pending) && v(p.bus_owner) && v(p.bus_byte_index) &&
          v(p.legacy_armed) && v(p.legacy_count) && v(p.ack_level_countdown)))
      return false;
    if (!(v(p.last.source) && v(p.last.port) && v(p.last.delay) && v(p.last.card_state) && v(p.last.seq)))
      return false;
    if (size <= kSizeNoRumble) return true;
    if (!(v(pads[0].rumble_map) && v(pads[1].rumble_map) && v(pads[0].rumble_small) && v(pads[1].rumble_small) &&
          v(pads[0].rumble_large) && v(pads[1].rumble_large)))
      return false;
    if (size <= kSizeNoJogcon) return true;
    if (!(v(pads[0].dial_previous) && v(pads[1].dial_previous) && v(pads[0].force_nibble) && v(pads[1].force_nibble)))
      return false;
    if (size <= kSizeNoModeLock) return true;
    return v(pads[0].mode_lock) && v(pads[1].mode_lock) && v(pads[0].last_analog_type) && v(pads[1].last_analog_type);
  };
}

// What an older record does not hold.
void fill_tail(SioSnapshot& s, uint32_t size) {
  for (int i = 0; i < 2; ++i) s.pads[i].pending_type = uint8_t(s.pending[i]);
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
      pad.last_analog_type = pad.type == 2 ? 2 : 1;
    } else {
      pad.mode_lock = pad.mode_lock ? 1 : 0;
      if (pad.last_analog_type != 2) pad.last_analog_type = 1;
    }
  }
  if (s.bus.length > 8) {
    s.bus.phase = s.bus.length = s.bus.index = s.bus.command = 0;
  }
  s.bus.active_port = sio_valid_port(s.port.selected_port) ? s.port.selected_port : -1;
}

bool flag(uint32_t v) { return v <= 1; }

// While a frame's data moves (states 10 and 14) the counter names the next
// byte of the frame; the last byte moves the card on to the next state.
bool context_valid(const CardPortContext& c) {
  const bool moving_data = c.state == 10 || c.state == 14;
  return c.state <= kCardLastState && c.counter <= kMemcardFrameBytes - (moving_data ? 1 : 0);
}

bool timer_valid(uint32_t active, int32_t remaining, int32_t longest) {
  return flag(active) && (!active || (remaining >= 0 && remaining <= longest));
}

bool valid(const SioSnapshot& s) {
  const SioState& p = s.port;
  for (const PadPort& pad : s.pads) {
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

uint32_t sio_state_size() { return uint32_t(state_record::size(capture(), layout(kSioStateBytes))); }

void sio_save_state(uint8_t* buffer) { state_record::save(capture(), layout(kSioStateBytes), buffer, sio_state_size()); }

int sio_state_size_valid(const uint8_t* data, uint32_t size) {
  const bool known = size == kSioStateBytes || size == kSizeNoModeLock || size == kSizeNoJogcon || size == kSizeNoRumble;
  return data && known ? 1 : 0;
}

bool sio_load_state(const uint8_t* data, uint32_t size) {
  if (!sio_state_size_valid(data, size)) return false;
  SioSnapshot s = capture();
  if (!state_record::read(s, layout(size), data, size)) return false;
  fill_tail(s, size);
  if (!valid(s)) return false;
  sio = s.port;
  pad_bus = s.bus;
  pad_ports[0] = s.pads[0];
  pad_ports[1] = s.pads[1];
  card = s.card;
  sio_trace_set_total(s.port.last.seq);
  return true;
}

void sio_state_layout(uint32_t out[5]) {
  for (int i = 0; i < 5; ++i) out[i] = kLayout[i];
}
