/*
 * Keeps a device record for each of two players and matches it to the SDL gamepads present and to
 * the console pad port. Start-up choices, settings and hot-plug events alter the records;
 * input_assign_controllers then keeps or closes each open gamepad, opens another where one is
 * wanted, and sets up the port. A record remembers the last instance and GUID after its gamepad
 * closes, which is how a player gets the same one back. Players are served in order, so the choice
 * for one also looks at the other's record.
 */
#include "input/player_devices.h"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_gamepad.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/hooks/netplay.h"
#include "devices/sio/pads.h"
#include "input/mapping.h"
#include "input/pad_sources.h"
#include "platform/print.h"

namespace {

constexpr int kPlayers = 2;
constexpr size_t kGuidChars = sizeof(PlayerInputDevice::saved_guid) - 1;
constexpr uint8_t kCentre = 0x80;

PlayerInputDevice g_players[kPlayers];

// Text beyond 39 characters is cut so that the terminator fits the 40-byte field.
void set_saved_guid(PlayerInputDevice& device, const std::string& guid) {
  const size_t n = std::min(guid.size(), kGuidChars);
  std::memcpy(device.saved_guid, guid.data(), n);
  device.saved_guid[n] = '\0';
}

// With rumble_valid at 0, the next input_drive_rumble call counts as a change whatever its motor
// values are.
void forget_rumble(PlayerInputDevice& device) {
  device.last_small_motor = device.last_large_motor = 0;
  device.rumble_valid = device.rumble_refusal_reported = 0;
}

// Stops rumble that is still running and closes the gamepad.
void close_gamepad(PlayerInputDevice& device) {
  if (device.gamepad != nullptr) {
    // The stop must be sent before the handle is closed, and only if a motor was last driven.
    if (device.last_small_motor != 0 || device.last_large_motor != 0) SDL_RumbleGamepad(device.gamepad, 0, 0, 0);
    SDL_CloseGamepad(device.gamepad);
  }
  device.gamepad = nullptr;
  // preferred_instance_id is left alone here so that choose_gamepad can find the same device
  // again.
  device.instance_id = -1;
  device.wheel = 0;
  forget_rumble(device);
}

// A missing GUID on either side counts as a match, so a gamepad whose GUID cannot be read is not
// closed and reopened at every assignment.
bool keep_open_gamepad(const PlayerInputDevice& device) {
  if (!SDL_GamepadConnected(device.gamepad) || device.kind != kDeviceGamepad) return false;
  const std::string current = input_gamepad_guid_text(device.gamepad);
  return device.saved_guid[0] == '\0' || current.empty() || current == device.saved_guid;
}

std::string guid_text_for(SDL_JoystickID id) {
  // A GUID prints as 32 hex digits plus the terminator, which fits in 40 characters.
  char text[40] = {};
  SDL_GUIDToString(SDL_GetJoystickGUIDForID(id), text, sizeof text);
  return text;
}

// The joystick instance to open for a gamepad player without one; 0 for none.
SDL_JoystickID choose_gamepad(int player) {
  const PlayerInputDevice& self = g_players[player];
  // This index works only while there are exactly two players, numbered 0 and 1.
  const PlayerInputDevice& other = g_players[1 - player];
  int count = 0;
  SDL_JoystickID* ids = SDL_GetJoysticks(&count);
  if (ids == nullptr) return 0;
  SDL_JoystickID chosen = 0, guid_match = 0, first_free = 0;
  for (int i = 0; i < count && chosen == 0; ++i) {
    const SDL_JoystickID id = ids[i];
    if (!SDL_IsGamepad(id)) continue;
    const int32_t instance = int32_t(id);
    if (other.gamepad != nullptr && other.instance_id == instance) continue;
    // Player 0 is assigned first and could otherwise take the gamepad player 1 had before. If both
    // prefer the same instance the reservation does not apply, and the first to ask gets it.
    if (other.kind == kDeviceGamepad && other.preferred_instance_id == instance &&
        self.preferred_instance_id != instance)
      continue;
    const std::string guid = guid_text_for(id);
    const bool wanted = self.saved_guid[0] != '\0' && guid == self.saved_guid;
    // The preferred instance ends the search at once, unless a saved GUID names another model;
    // then it can only serve as first_free.
    if (self.preferred_instance_id == instance && (self.saved_guid[0] == '\0' || wanted)) {
      chosen = id;
    } else {
      if (wanted && guid_match == 0) guid_match = id;
      if (first_free == 0) first_free = id;
    }
  }
  // SDL leaves freeing the array to the caller, so the loop ends through chosen instead of
  // returning from inside.
  SDL_free(ids);
  if (chosen != 0) return chosen;
  // With gamepads A and B free and B's GUID saved, B is picked; if neither matches, A is used
  // rather than leaving the player without one.
  return guid_match != 0 ? guid_match : first_free;
}

void open_chosen(int player, SDL_JoystickID id) {
  PlayerInputDevice& device = g_players[player];
  SDL_Gamepad* gamepad = SDL_OpenGamepad(id);
  // A failed open leaves the record without a gamepad, so the next assignment tries again.
  if (gamepad == nullptr) return;
  SDL_Joystick* joystick = SDL_GetGamepadJoystick(gamepad);
  device.gamepad = gamepad;
  device.instance_id = joystick != nullptr ? int32_t(SDL_GetJoystickID(joystick)) : -1;
  // Storing the instance and GUID ties the player to this gamepad for later assignments, even if
  // any model was accepted before.
  device.preferred_instance_id = device.instance_id;
  set_saved_guid(device, guid_text_for(id));
  const char* name = SDL_GetGamepadName(gamepad);
  device.wheel = input_is_steering_wheel(name) ? 1 : 0;
  platform_print_stdout("varnlode runtime: opened controller for slot %d (instance %d): %s\n", player + 1,
                        device.instance_id, name != nullptr ? name : "(unnamed)");
  if (device.wheel != 0)
    platform_print_stdout("varnlode runtime: steering wheel detected for slot %d; using JogCon SIO input\n",
                          player + 1);
  // Makes the first motor values go out to the new gamepad and allows one fresh refusal message.
  device.rumble_valid = device.rumble_refusal_reported = 0;
}

void set_up_port(int port) {
  const PlayerInputDevice& device = g_players[port];
  // A port forced to digital overrides the player's own mode, but only while the pad mode override
  // is 0.
  const int32_t mode =
      sio_port_forced_digital(port) != 0 && sio_pad_mode_override() == 0 ? kPadModeDigital : device.mode;
  const ControllerPresentationPolicy* policy = input_presentation_policy(port);
  const int32_t effective = policy != nullptr ? policy->initial_mode : mode;
  sio_pad_set_connected(port, device.kind != kDeviceNone ? 1 : 0);
  sio_pad_allow_config(port, policy != nullptr ? policy->config_allowed
                                               : (mode == kPadModeAnalog || device.wheel != 0 ? 1 : 0));
  const int32_t transform_type = input_mod_pad_transform_initial_type(port);
  // The first match wins: a mod transform's initial type, then a wheel, then the mode. A wheel
  // whose transform starts at type 0 is therefore set up as 0, and as 2 without the transform.
  const int type = transform_type >= 0 ? transform_type
                   : device.wheel != 0 ? 2
                   : effective == kPadModeAnalog ? 1
                                                 : 0;
  // Must follow the earlier sio_pad_allow_config call, whose answer it replaces. A digital player
  // with a transform starting at type 1 first gets 0 there, then 1 here.
  if (type == 1 || type == 2) sio_pad_allow_config(port, 1);
  sio_pad_set_type(port, type, kCentre, kCentre, kCentre, kCentre);
}

}  // namespace

PlayerInputDevice& input_player_device(int player) { return g_players[player]; }

void input_configure_player(int player, int32_t kind, const std::string& guid, int32_t mode, int32_t deadzone) {
  PlayerInputDevice& device = g_players[player];
  device.kind = kind;
  set_saved_guid(device, guid);
  device.mode = mode;
  device.deadzone = std::clamp(deadzone, 0, 32767);
  device.instance_id = -1;
}

std::string input_gamepad_guid_text(SDL_Gamepad* gamepad) {
  SDL_Joystick* joystick = SDL_GetGamepadJoystick(gamepad);
  if (joystick == nullptr) return {};
  char text[40] = {};
  SDL_GUIDToString(SDL_GetJoystickGUID(joystick), text, sizeof text);
  return text;
}

int input_load_controller_settings(const ControllerSettingsSource& settings) {
  const std::map<std::string, std::string>& entries = *settings.entries;
  const auto text = [&](const std::string& key) {
    const auto it = entries.find(key);
    return it == entries.end() ? std::string() : it->second;
  };
  for (int player = 0; player < kPlayers; ++player) {
    PlayerInputDevice& device = g_players[player];
    const std::string prefix = "player" + std::to_string(player) + ".";
    const std::string kind = text(prefix + "kind");
    // Only a kind key gives up the open gamepad and replaces the saved GUID. Clearing the
    // preferred instance lets that GUID decide the next choice.
    if (!kind.empty()) {
      close_gamepad(device);
      device.kind = std::clamp(settings.integer(prefix + "kind", device.kind), kDeviceNone, kDeviceGamepad);
      set_saved_guid(device, text(prefix + "guid"));
      device.preferred_instance_id = -1;
    }
    // A missing key keeps the present value; -5 becomes 0 and 40000 becomes 32767.
    device.deadzone = std::clamp(settings.integer(prefix + "deadzone", device.deadzone), 0, 32767);
    device.mode = settings.integer(prefix + "mode", device.mode) == kPadModeDigital ? kPadModeDigital
                                                                                      : kPadModeAnalog;
  }
  constexpr std::string_view kMapPrefix = "map.";
  for (const auto& [key, value] : entries) {
    if (key.compare(0, kMapPrefix.size(), kMapPrefix) != 0) continue;
    // Only the first dot after the prefix separates the GUID, so "map.abc.left.x" gives GUID "abc"
    // and input "left.x". Keys without that dot are skipped.
    const size_t dot = key.find('.', kMapPrefix.size());
    if (dot == std::string::npos) continue;
    const std::string guid = key.substr(kMapPrefix.size(), dot - kMapPrefix.size());
    input_profile_set(input_device_profile_for(guid), std::string_view(key).substr(dot + 1), value);
  }
  return input_assign_controllers();
}

int input_assign_controllers() {
  input_local_pad_sources().mouse_release(nullptr);
  for (int player = 0; player < kPlayers; ++player) {
    PlayerInputDevice& device = g_players[player];
    const bool had_gamepad = device.gamepad != nullptr;
    if (!had_gamepad || !keep_open_gamepad(device)) {
      close_gamepad(device);
      if (device.kind == kDeviceGamepad) {
        const SDL_JoystickID id = choose_gamepad(player);
        if (id != 0) open_chosen(player, id);
      }
    }
    // While netplay is active, gamepads may still change hands but the console ports are left as
    // they are.
    if (netplay_hooks.shell_netplay_active() == 0) set_up_port(player);
  }
  return 1;
}

bool input_is_steering_wheel(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  std::string lowered(name);
  // The cast matters because std::tolower is undefined for negative char values, which non-ASCII
  // names can contain.
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static constexpr const char* kWheelNames[] = {"wheel", "g29",  "g920", "g923", "g27",          "g25",
                                                "driving force", "t150", "t300", "t500", "t248", "tx racing",
                                                "thrustmaster",  "fanatec", "moza"};
  for (const char* part : kWheelNames)
    if (lowered.find(part) != std::string::npos) return true;
  return false;
}

void input_close_player_gamepads() {
  for (PlayerInputDevice& device : g_players) {
    if (device.gamepad != nullptr) {
      if (device.last_small_motor != 0 || device.last_large_motor != 0) SDL_RumbleGamepad(device.gamepad, 0, 0, 0);
      SDL_CloseGamepad(device.gamepad);
      device.gamepad = nullptr;
      device.instance_id = -1;
    }
    forget_rumble(device);
  }
}

bool input_handle_gamepad_event(const SDL_Event& event) {
  if (event.type == SDL_EVENT_GAMEPAD_REMOVED) {
    const int32_t id = int32_t(event.gdevice.which);
    // Both gamepads are closed before the new assignment, even if only one was removed; the kept
    // preferred instance leads the other player back to the same device.
    if (id == g_players[0].instance_id || id == g_players[1].instance_id) input_close_player_gamepads();
    input_assign_controllers();
    return true;
  }
  if (event.type == SDL_EVENT_GAMEPAD_ADDED) {
    input_assign_controllers();
    return true;
  }
  return false;
}
