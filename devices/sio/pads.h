// The pads on the SIO0 ports as the host sees them: their state, the host's
// mode policy and PadRecord.
//
// Input reaches a port in two ways. Each frame the shell runs every local
// player's pad pipeline and applies the PadRecord it yields with
// sio_pad_apply_record; the self-check's replay applies its recorded records
// the same way. A few writers set a port's fields directly instead: the
// self-check's mashed pad word on port 1 (buttons, sticks, type, one by one),
// the headless frame step releasing both ports' buttons, PSX_HOLD_PADS holding
// buttons, and the movie skip pressing Start on port 1. Start-up and the
// controller assignment set connection, type and configuration policy.
#pragma once

#include <cstdint>

// One pad port as the guest's traffic and the host see it.
struct PadPort {
  uint16_t buttons = 0xFFFF;  // active low
  uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
  uint8_t extra[3] = {};
  uint8_t type = 0;  // 0 digital, 1 analog, 2 JogCon, 3 negcon
  uint8_t last_analog_type = 1;
  uint8_t pending_type = 0xFF;  // bit 7 set: none
  uint8_t config_mode = 0;
  uint8_t mode_lock = 0;
  uint8_t config_allowed = 1;
  uint8_t rumble_small = 0;
  uint8_t rumble_large = 0;
  uint8_t rumble_map[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  int8_t dial_previous = 0;
  uint8_t force_nibble = 0;
};

// The pad state host input hands to a port.
struct PadRecord {
  uint16_t buttons;
  uint8_t axis[4];  // type 3: twist, then the three further analog values
  uint8_t type;     // 4 and above count as 0
  uint8_t present;  // sampled from a device (a released record is not)
};
void sio_pad_apply_record(int port, const PadRecord& record);

void sio_pads_reset(int ignored);
void sio_pad_set_connected(int port, int flag);
void sio_pad_set_analog(int port, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_pad_set_type(int port, int type, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_pad_request_type(int port, int type);
void sio_pad_set_buttons(int port, uint16_t buttons);
void sio_pad_set_sticks(int port, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_pad_set_extra_analog(int port, uint8_t a, uint8_t b, uint8_t c);
void sio_pad_allow_config(int port, int flag);
uint8_t sio_pad_rumble(int port, uint8_t* small, uint8_t* large);
uint16_t sio_pad_buttons(int port);
// The debug server's port-1 word; it has no caller until the server lands.
uint16_t sio_pad_buttons_port1();
int sio_pad_connected(int port);
int sio_pad_type(int port);
void sio_pad_sticks(int port, uint8_t out[4]);
void sio_pad_extra_analog(int port, uint8_t out[3]);
int sio_pad_mode_locked(int port);
void sio_set_pad_mode_override(int flag);
int sio_pad_mode_override();
int sio_port_forced_digital(int port);
void sio_set_pad_host_mode_lock(int flag);
// No port is forced digital in this build, so these answer neutrally and
// nothing calls them yet: the frame step's forced-digital pass and start-up's
// controller flag have nothing to act on.
void sio_set_forced_digital_applied(int flag);
int sio_forced_digital_applied();
void sio_set_controller_flag(int flag);
