// The host side of the pad ports: connection, buttons, sticks, type changes,
// configuration policy and the rumble values the game sent.
#include <cstring>

#include "devices/sio/sio_internal.h"

namespace {

// Carries host input into the pad ports and reads back what the emulated side left in them.
// Setters given a bad port do nothing, and getters give a neutral value. A type change takes one
// of two routes: sio_pad_set_type and sio_pad_set_analog apply it at once through change_type,
// while sio_pad_request_type only parks it in pending_type. sio_pad_apply_record passes one input
// record through the setters and takes the parked route.
uint32_t pad_mode_override = 0;

PadPort* port_or_null(int port) { return sio_valid_port(port) ? &pad_ports[port] : nullptr; }

// Anything outside 0 to 3 turns into 0 instead of being refused, so 4 and -1 both give type 0.
uint8_t clamp_type(int type) { return type >= 0 && type < 4 ? uint8_t(type) : 0; }

void clear_negcon_leftovers(PadPort& pad) {
  pad.config_mode = 0;
  pad.mode_lock = 0;
  std::memset(pad.rumble_map, 0xFF, sizeof pad.rumble_map);
  pad.rumble_small = pad.rumble_large = 0;
}

// Dial and force values are dropped on any change of type, but config mode, mode lock and rumble
// only when type 3 is entered or left: 3 to 1 clears them, 1 to 2 does not. The tests need the old
// pad.type, so it is overwritten after them.
void change_type(PadPort& pad, uint8_t type, const uint8_t sticks[4]) {
  if (type != pad.type) {
    pad.dial_previous = 0;
    pad.force_nibble = 0;
    if ((type == 3) != (pad.type == 3)) clear_negcon_leftovers(pad);
  }
  if (type == 1 || type == 2) pad.last_analog_type = type;
  pad.type = type;
  // A direct change also discards a request still waiting; 0xFF stands for none.
  pad.pending_type = 0xFF;
  std::memcpy(pad.sticks, sticks, 4);
}

}  // namespace

void sio_pad_apply_record(int port, const PadRecord& record) {
  if (!sio_valid_port(port)) return;
  if (sio_port_forced_digital(port) && !pad_mode_override) sio_pad_allow_config(port, 0);
  const uint8_t* a = record.axis;
  sio_pad_set_buttons(port, record.buttons);
  if (clamp_type(record.type) == 3) {
    // Type 3 uses only the first axis as a stick. Axis values {10, 20, 30, 40} give sticks {10,
    // 0x80, 0x80, 0x80} and extra values {30, 40, 20}.
    sio_pad_set_sticks(port, a[0], 0x80, 0x80, 0x80);
    sio_pad_set_extra_analog(port, a[2], a[3], a[1]);
  } else {
    sio_pad_set_sticks(port, a[0], a[1], a[2], a[3]);
    sio_pad_set_extra_analog(port, 0, 0, 0);
  }
  sio_pad_request_type(port, record.type);
}

void sio_pads_reset(int) {
  sio_pad_end_transfer();
  sio.selected_port = 0;
  pad_bus.active_port = -1;
  std::memset(pad_bus.reply, 0, sizeof pad_bus.reply);
  if (sio.device == kDevicePad) sio.device = kDeviceNone;
  for (PadPort& pad : pad_ports) {
    // These three are read before the port is rebuilt from its defaults; only a port that had type
    // 0 gets its dial and force values back.
    const bool was_digital = pad.type == 0;
    const int8_t dial = pad.dial_previous;
    const uint8_t force = pad.force_nibble;
    pad = PadPort{};
    if (was_digital) {
      pad.dial_previous = dial;
      pad.force_nibble = force;
    }
  }
  pad_bus.connected = 3;
}

void sio_pad_set_connected(int port, int flag) {
  PadPort* pad = port_or_null(port);
  if (!pad) return;
  if (flag) {
    pad_bus.connected |= uint8_t(1u << port);
    return;
  }
  // For port 1 the mask is 0xFD, so 3 becomes 1. Type, buttons and sticks survive the unplugging.
  pad_bus.connected &= uint8_t(~(1u << port));
  pad->rumble_small = pad->rumble_large = 0;
  pad->dial_previous = 0;
  pad->force_nibble = 0;
}

void sio_pad_set_analog(int port, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
  PadPort* pad = port_or_null(port);
  if (!pad) return;
  const uint8_t sticks[4] = {lx, ly, rx, ry};
  change_type(*pad, analog ? 1 : 0, sticks);
}

void sio_pad_set_type(int port, int type, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
  PadPort* pad = port_or_null(port);
  if (!pad) return;
  const uint8_t t = clamp_type(type);
  if (t == 2) pad->config_allowed = 1;
  const uint8_t sticks[4] = {lx, ly, rx, ry};
  change_type(*pad, t, sticks);
}

void sio_pad_request_type(int port, int type) {
  PadPort* pad = port_or_null(port);
  if (!pad) return;
  const uint8_t t = clamp_type(type);
  if (t == 2) pad->config_allowed = 1;
  // Asking for the type already in use cancels a waiting change: with type 1 active and 2 pending,
  // a request for 1 stores 0xFF.
  pad->pending_type = t == pad->type ? 0xFF : t;
}

void sio_pad_set_buttons(int port, uint16_t buttons) {
  if (PadPort* pad = port_or_null(port)) pad->buttons = buttons;
}

void sio_pad_set_sticks(int port, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
  PadPort* pad = port_or_null(port);
  if (!pad) return;
  const uint8_t sticks[4] = {lx, ly, rx, ry};
  std::memcpy(pad->sticks, sticks, 4);
}

void sio_pad_set_extra_analog(int port, uint8_t a, uint8_t b, uint8_t c) {
  PadPort* pad = port_or_null(port);
  if (!pad) return;
  pad->extra[0] = a;
  pad->extra[1] = b;
  pad->extra[2] = c;
}

void sio_pad_allow_config(int port, int flag) {
  PadPort* pad = port_or_null(port);
  if (!pad) return;
  pad->config_allowed = flag ? 1 : 0;
  // Granting permission only sets the flag; withdrawing it also ends config mode and stops the
  // rumble.
  if (flag) return;
  pad->config_mode = 0;
  pad->rumble_small = pad->rumble_large = 0;
}

// A disconnected port reports 0 for both motors, whatever it still stores. Either pointer may be
// null, and the small value is also the return value.
uint8_t sio_pad_rumble(int port, uint8_t* small, uint8_t* large) {
  uint8_t s = 0, l = 0;
  if (sio_valid_port(port) && (pad_bus.connected >> port & 1)) {
    s = pad_ports[port].rumble_small;
    l = pad_ports[port].rumble_large;
  }
  if (small) *small = s;
  if (large) *large = l;
  return s;
}

uint16_t sio_pad_buttons(int port) { return sio_valid_port(port) ? pad_ports[port].buttons : 0xFFFF; }
uint16_t sio_pad_buttons_port1() { return pad_ports[0].buttons; }
int sio_pad_connected(int port) { return sio_valid_port(port) ? (pad_bus.connected >> port & 1) : 0; }
int sio_pad_type(int port) { return sio_valid_port(port) ? pad_ports[port].type : 0; }

void sio_pad_sticks(int port, uint8_t out[4]) {
  static const PadPort neutral;
  std::memcpy(out, sio_valid_port(port) ? pad_ports[port].sticks : neutral.sticks, 4);
}

void sio_pad_extra_analog(int port, uint8_t out[3]) {
  static const PadPort neutral;
  std::memcpy(out, sio_valid_port(port) ? pad_ports[port].extra : neutral.extra, 3);
}

int sio_pad_mode_locked(int port) { return sio_valid_port(port) ? pad_ports[port].mode_lock : 0; }

void sio_set_pad_mode_override(int flag) { pad_mode_override = flag ? 1 : 0; }
int sio_pad_mode_override() { return int(pad_mode_override); }
int sio_port_forced_digital(int) { return 0; }

void sio_set_pad_host_mode_lock(int flag) {
  pad_host_mode_lock = flag ? 1 : 0;
  if (!flag) return;
  pad_ports[0].config_mode = 0;
  pad_ports[1].config_mode = 0;
}

void sio_set_forced_digital_applied(int) {}
int sio_forced_digital_applied() { return 0; }
void sio_set_controller_flag(int) {}
