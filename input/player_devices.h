// The two local players' host devices: which device feeds each pad, the SDL
// gamepad assigned to it, and the console pad ports configured to match.
#pragma once

#include <cstdint>
#include <map>
#include <string>

union SDL_Event;
struct SDL_Gamepad;

inline constexpr int32_t kDeviceNone = 0;
inline constexpr int32_t kDeviceKeyboard = 1;
inline constexpr int32_t kDeviceGamepad = 2;
inline constexpr int32_t kPadModeAnalog = 1;
inline constexpr int32_t kPadModeDigital = 2;

struct PlayerInputDevice {
  int32_t kind = kDeviceNone;
  char saved_guid[40] = {};  // GUID text of the wanted model; empty: any gamepad
  int32_t mode = kPadModeAnalog;
  int32_t deadzone = 3277;  // 0: the global deadzone
  SDL_Gamepad* gamepad = nullptr;
  int32_t instance_id = -1;
  int32_t preferred_instance_id = -1;  // kept across re-assignments
  uint8_t last_small_motor = 0;
  uint8_t last_large_motor = 0;
  uint8_t rumble_valid = 0;
  uint8_t rumble_refusal_reported = 0;
  uint8_t wheel = 0;  // driven as a JogCon-style pad
};

// Player index 0 or 1.
PlayerInputDevice& input_player_device(int player);
// The start-up choice of a player's device, before any gamepad is opened.
void input_configure_player(int player, int32_t kind, const std::string& guid, int32_t mode, int32_t deadzone);

// The settings store's keys as this layer reads them.
struct ControllerSettingsSource {
  const std::map<std::string, std::string>* entries;
  // The store's integer reader: fallback when missing or not an integer.
  int (*integer)(const std::string& key, int fallback);
};

// Applies the player<N>.* and map.<guid>.<input> keys, then assigns gamepads.
int input_load_controller_settings(const ControllerSettingsSource& settings);
// (Re)assigns SDL gamepads to the players and sets up the pad ports.
int input_assign_controllers();
bool input_is_steering_wheel(const char* name);
// Stops rumble and closes both players' gamepads.
void input_close_player_gamepads();
// Gamepad added or removed: re-assigns; whether the event was one of those.
bool input_handle_gamepad_event(const SDL_Event& event);
// The GUID text of the gamepad's joystick; empty without one.
std::string input_gamepad_guid_text(SDL_Gamepad* gamepad);
