// Sticks and triggers of SDL gamepads as pad axis bytes (0x80 centre) and
// trigger values, through the mapping profiles and the deadzones.
#pragma once

#include <cstdint>

struct InputMappingProfile;
struct InputSource;
struct PlayerInputDevice;
struct SDL_Gamepad;

// A button while held; a half-axis beyond the threshold (equality is inactive).
bool input_source_active(SDL_Gamepad* gamepad, const InputSource& source, int32_t threshold);

// The smallest output radius of a stick outside its deadzone, 0..32767.
int32_t input_anti_deadzone();
void input_set_anti_deadzone(int32_t anti_deadzone);
// The device's own deadzone, or the global one when it has none.
int32_t input_device_deadzone(const PlayerInputDevice& device);

// Radial deadzone: signed axis values to two stick bytes.
void input_stick_deadzone(int32_t x, int32_t y, int32_t deadzone, int32_t anti_deadzone, uint8_t* out_x,
                          uint8_t* out_y);
bool input_stick_bound_natively(const InputMappingProfile& profile, int up, int down, int left, int right,
                                uint32_t x_axis, uint32_t y_axis);
void input_compose_stick(const InputMappingProfile& profile, const PlayerInputDevice& device, int up, int down,
                         int left, int right, uint8_t* out_x, uint8_t* out_y);
// LX, LY, RX, RY of a keyboard (its stick keys) or gamepad device.
void input_read_device_sticks(const PlayerInputDevice& device, int player_number, uint8_t sticks[4]);
// Trigger axis value to 0..255.
uint8_t input_trigger_scale(int32_t value);
// flags: bit 0 gamepad present, bit 1 L2 read, bit 2 R2 read.
void input_read_triggers(int player, uint32_t* flags, uint32_t* l2, uint32_t* r2);

// PSX_DEV_INPUT: player 1 takes every connected gamepad at once.
bool input_dev_input_enabled();
// SDL's open gamepad for a joystick instance, opened when none is (it stays
// open); null when it cannot be opened.
SDL_Gamepad* input_open_gamepad_for(uint32_t instance_id);
void input_merge_gamepad_sticks(uint8_t sticks[4]);
