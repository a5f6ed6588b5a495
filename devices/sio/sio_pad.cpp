// The pad's byte-by-byte answer: digital (0x41), analog with configuration
// and rumble (0x73), JogCon (0xE3) and negcon (0x23).
#include <cstring>
#include <initializer_list>

#include "devices/sio/sio_internal.h"

// Answers pad traffic one byte at a time through pad_bus, in three phases. The idle phase accepts
// the 0x01 address, the command phase builds the whole reply in pad_bus.reply, and the answer
// phase sends it while acting on the bytes the game transmits. Both ports share this one transfer,
// while pad_ports keeps what must last between polls. Each byte gets one sio_answer, and an answer
// without acknowledge ends the exchange.
PadBus pad_bus;
PadPort pad_ports[2];
uint32_t pad_host_mode_lock = 0;

namespace {

constexpr uint8_t kIdConfig = 0xF3;
constexpr uint8_t kIdNegcon = 0x23;
constexpr uint8_t kTypeJogcon = 2;
constexpr uint8_t kTypeNegcon = 3;

// Configuration mode hides the real type behind 0xF3; the mask keeps the table index within 0 to
// 3.
uint8_t pad_id(const PadPort& pad) {
  if (pad.config_mode) return kIdConfig;
  static constexpr uint8_t ids[4] = {0x41, 0x73, 0xE3, 0x23};
  return ids[pad.type & 3];
}

void acknowledge(uint8_t rx) { sio_answer(rx, true); }

void end_with_ff() {
  sio_pad_end_transfer();
  sio_answer(0xFF, false);
}

void apply_pending(PadPort& pad) {
  const uint8_t p = pad.pending_type;
  if (p & 0x80) return;
  const bool crosses_negcon = (p == kTypeNegcon) != (pad.type == kTypeNegcon);
  // Configuration mode holds back every change, the mode lock only those that neither enter nor
  // leave negcon. A held request stays pending and is tried again at the next idle byte.
  if (pad.config_mode || (pad.mode_lock && !crosses_negcon)) return;
  if (p != pad.type) {
    pad.dial_previous = 0;
    pad.force_nibble = 0;
  }
  if (crosses_negcon) {
    pad.config_mode = 0;
    pad.mode_lock = 0;
    // 0xFF leaves a slot unmapped, since parameter_byte acts only on 0 and 1.
    std::memset(pad.rumble_map, 0xFF, sizeof pad.rumble_map);
    pad.rumble_small = pad.rumble_large = 0;
  }
  // Remembered so that command 0x44 can return to the same analog type.
  if (p == 1 || p == 2) pad.last_analog_type = p;
  pad.type = p;
  pad.pending_type = 0xFF;
}

// Bytes 4-7 of a poll answer; the reply length it makes.
uint8_t fill_poll_tail(int port, uint8_t id) {
  const PadPort& pad = pad_ports[port];
  // A digital pad stops after its buttons, but in configuration mode it sends the full eight
  // bytes.
  if (pad.type == 0 && !pad.config_mode) return 4;
  if (pad.type == kTypeJogcon) {
    sio_pad_jogcon_payload(port, id);
  } else {
    uint8_t* r = pad_bus.reply;
    r[4] = pad.sticks[2];
    r[5] = pad.sticks[3];
    r[6] = pad.sticks[0];
    r[7] = pad.sticks[1];
  }
  return 8;
}

// Sends reply[0] at once; phase_command has already set index to 1, so the next byte sends
// reply[1]. The reply must be filled before this call.
void begin_answer(uint8_t length) {
  pad_bus.length = length;
  pad_bus.phase = 2;
  acknowledge(pad_bus.reply[0]);
}

void put(std::initializer_list<uint8_t> bytes, int first = 0) {
  for (uint8_t b : bytes) pad_bus.reply[first++] = b;
}

// The eight bytes of a configuration command's answer; false when the pad
// does not answer it.
bool config_answer(const PadPort& pad, uint8_t command, bool host_locked) {
  const bool jogcon = pad.type == kTypeJogcon && !host_locked;
  const uint8_t a = pad.type != 0 ? 1 : 0;
  switch (command) {
    case 0x44: put({0xF3, 0x5A, 0, 0, 0, 0, 0, 0}); return true;
    case 0x45:
      if (jogcon) put({0xF3, 0x5A, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00});
      else put({0xF3, 0x5A, 0x03, a, 0x01, 0x02, 0x01, 0x00});
      return true;
    case 0x46:
      if (jogcon) put({0xF3, 0x5A, 0, 0, 0, 0, 0, 0});
      else put({0xF3, 0x5A, 0, 0, 0x01, 0x02, 0x00, 0x0A});
      return true;
    case 0x47: put({0xF3, 0x5A, 0, 0, 0x02, 0x00, 0x01, 0x00}); return true;
    case 0x4C:
      if (jogcon) put({0xF3, 0x5A, 0, 0, 0, 0, 0, 0});
      else put({0xF3, 0x5A, 0, 0, 0x00, 0x04, 0x00, 0x00});
      return true;
    case 0x4D:
      put({0xF3, 0x5A, 0, 0, 0, 0, 0, 0});
      // The answer carries the old map: it is copied here, before parameter_byte stores the new
      // entries as they arrive.
      if (!host_locked) std::memcpy(pad_bus.reply + 2, pad.rumble_map, 6);
      return true;
    case 0x4F: put({0xF3, 0x5A, 0, 0, 0, 0, 0, 0}); return true;
    default: return false;
  }
}

void phase_idle(uint8_t byte) {
  // Type changes wait for this point between transfers, so a reply under way keeps its length and
  // layout.
  sio_pad_apply_pending_types();
  const int port = sio.selected_port;
  if (byte == 0x01 && sio_valid_port(port) && (pad_bus.connected >> port & 1)) {
    pad_bus.active_port = port;
    pad_bus.phase = 1;
    acknowledge(0xFF);
  } else {
    sio_answer(0xFF, false);
  }
}

void phase_command(uint8_t c) {
  pad_bus.command = c;
  pad_bus.index = 1;
  const int port = pad_bus.active_port;
  if (!sio_valid_port(port) || !(pad_bus.connected >> port & 1)) return end_with_ff();
  PadPort& pad = pad_ports[port];
  const uint8_t id = pad_id(pad);
  uint8_t* r = pad_bus.reply;
  if (pad.type == kTypeNegcon) {
    put({kIdNegcon, 0x5A, uint8_t(pad.buttons), uint8_t(pad.buttons >> 8), pad.sticks[0], pad.extra[0],
         pad.extra[1], pad.extra[2]});
    if (c == 0x42) return begin_answer(8);
    // A negcon answers only the poll; other commands get its id without acknowledge, and the
    // cleared command keeps later bytes from acting as parameters.
    sio_pad_end_transfer();
    return sio_answer(kIdNegcon, false);
  }
  if (c == 0x42) {
    put({id, 0x5A, uint8_t(pad.buttons), uint8_t(pad.buttons >> 8)});
    return begin_answer(fill_poll_tail(port, id));
  }
  if (c == 0x43 && pad.config_allowed) {
    r[1] = 0x5A;
    // Under the host lock the answer is fixed and the mode stays as it is, because phase_answer
    // then skips mode_byte.
    if (pad_host_mode_lock) {
      put({kIdConfig, 0x5A, 0, 0, 0, 0, 0, 0});
      return begin_answer(8);
    }
    r[0] = id;
    if (pad.config_mode) {
      std::memset(r + 2, 0, 6);
      return begin_answer(8);
    }
    r[2] = uint8_t(pad.buttons);
    r[3] = uint8_t(pad.buttons >> 8);
    return begin_answer(fill_poll_tail(port, id));
  }
  if (!pad.config_allowed) return end_with_ff();
  if (pad_host_mode_lock) {
    // With the host lock these commands are answered without entering configuration mode; 0x44 and
    // 0x4F, which the normal path also takes, are not.
    const bool answered = c == 0x45 || c == 0x46 || c == 0x47 || c == 0x4C || c == 0x4D;
    if (!answered) return end_with_ff();
    config_answer(pad, c, true);
    return begin_answer(8);
  }
  if (!pad.config_mode) return end_with_ff();
  const bool answered = c == 0x44 || c == 0x45 || c == 0x46 || c == 0x47 || c == 0x4C || c == 0x4D || c == 0x4F;
  if (!answered) return end_with_ff();
  config_answer(pad, c, false);
  begin_answer(8);
}

// The parameter at index 2 picks which half of the data is returned, so bytes 4 to 7 are rewritten
// before they are sent.
void jogcon_parameter(uint8_t byte) {
  uint8_t* r = pad_bus.reply;
  switch (pad_bus.command) {
    case 0x46:
      if (byte == 1) put({0x01, 0x01, 0x01, 0x14}, 4);
      if (byte == 0) put({0x01, 0x02, 0x00, 0x0A}, 4);
      break;
    case 0x47:
      if (byte != 0) std::memset(r + 4, 0, 4);
      break;
    case 0x4C:
      if (byte == 1) r[4] = 0x03;
      if (byte == 0) r[5] = 0x04;
      break;
    default: break;
  }
}

void parameter_byte(PadPort& pad, uint8_t i, uint8_t byte) {
  if (pad.type == kTypeJogcon && i == 2) jogcon_parameter(byte);
  if (i < 2 || i > 7) return;
  if (pad_bus.command == 0x42 && pad.type != kTypeNegcon) {
    // Parameters 2 to 7 use map entries 0 to 5. Entry 0 drives the small motor, or on a JogCon the
    // force nibble from the high four bits (0x35 gives 3); entry 1 drives the large motor.
    const uint8_t m = pad.rumble_map[i - 2];
    if (pad.type == kTypeJogcon && m == 0) {
      pad.force_nibble = byte >> 4;
    } else if (m == 0) {
      pad.rumble_small = byte;
    } else if (m == 1) {
      pad.rumble_large = byte;
    }
  } else if (pad_bus.command == 0x4D) {
    pad.rumble_map[i - 2] = byte;
  }
}

void mode_byte(PadPort& pad, uint8_t i, uint8_t byte) {
  if (pad_bus.command == 0x43 && i == 2) pad.config_mode = byte == 1;
  if (pad_bus.command == 0x44 && i == 2) {
    pad.type = byte == 1 ? pad.last_analog_type : 0;
    // Drops a waiting host request, which would otherwise replace the type the game has just
    // chosen.
    pad.pending_type = 0xFF;
  }
  if (pad_bus.command == 0x44 && i == 3) {
    if (byte == 2) pad.mode_lock = 0;
    if (byte == 3) pad.mode_lock = 1;
  }
}

void phase_answer(uint8_t byte) {
  const uint8_t i = pad_bus.index;
  const int port = pad_bus.active_port >= 0 ? pad_bus.active_port : sio.selected_port;
  // Parameters are handled before the reply byte is read, since they may rewrite the reply, and
  // before the transfer ends, which clears the command.
  if (sio_valid_port(port)) parameter_byte(pad_ports[port], i, byte);
  if (sio_valid_port(pad_bus.active_port) && !pad_host_mode_lock) mode_byte(pad_ports[pad_bus.active_port], i, byte);
  if (i >= pad_bus.length) return end_with_ff();
  pad_bus.index = uint8_t(i + 1);
  const uint8_t rx = pad_bus.reply[i];
  // The last byte goes out without acknowledge. A digital poll has length 4, so indexes 1 and 2
  // are acknowledged and index 3 ends the transfer.
  if (i + 1 < pad_bus.length) return acknowledge(rx);
  sio_pad_end_transfer();
  sio_answer(rx, false);
}

}  // namespace

void sio_pad_jogcon_payload(int port, uint8_t id) {
  if (!sio_valid_port(port)) return;
  PadPort& pad = pad_ports[port];
  uint8_t* r = pad_bus.reply;
  r[0] = id;
  r[1] = 0x5A;
  r[2] = uint8_t(pad.buttons);
  r[3] = uint8_t(pad.buttons >> 8);
  // The dial rests at 0x80: a reading of 0x7E becomes -2 and is sent as 0xFE, 0xFF, low byte
  // first.
  const int8_t d = int8_t(uint8_t(pad.sticks[0] - 0x80));
  r[4] = uint8_t(d);
  r[5] = d < 0 ? 0xFF : 0x00;
  const uint8_t direction = d > pad.dial_previous ? 1 : d < pad.dial_previous ? 2 : 0;
  // Force nibble 3 with a falling dial gives 0x32.
  r[6] = uint8_t((pad.force_nibble << 4) | direction);
  r[7] = 0;
  // Each call uses up the turn since the last one, so it must run once per answer.
  pad.dial_previous = d;
}

void sio_pad_apply_pending_types() {
  apply_pending(pad_ports[0]);
  apply_pending(pad_ports[1]);
}

// active_port and the reply bytes are left as they were; phase 0 makes the next byte start over.
void sio_pad_end_transfer() {
  pad_bus.phase = 0;
  pad_bus.length = 0;
  pad_bus.index = 0;
  pad_bus.command = 0;
}

void sio_pad_reply(uint8_t byte) {
  switch (pad_bus.phase) {
    case 0: return phase_idle(byte);
    case 1: return phase_command(byte);
    default: return phase_answer(byte);
  }
}
