/*
 * Turns sticks and triggers into the pad's byte values. input_read_device_sticks picks the path:
 * the keyboard source, a radial deadzone curve for a stick bound to its own axes, or full
 * deflections composed from whatever the profile binds instead. input_source_active is the one
 * test of a binding against a threshold, shared with the button word. input_merge_gamepad_sticks
 * goes another way and reads the connected gamepads without their profiles. The anti-deadzone is
 * shared state, so a change applies from the next read that uses the curve.
 */
#include "input/gamepad_read.h"

#include <SDL3/SDL_gamepad.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "input/mapping.h"
#include "input/pad_sources_keyboard.h"
#include "input/player_devices.h"
#include "platform/platform.h"

namespace {

constexpr int32_t kAxisMax = 32767;
constexpr uint8_t kCentre = 0x80;
int32_t g_anti_deadzone = 0;

// Stick inputs in profile order, and their axes.
struct StickInputs {
  // Indexes into the profile's entries, which must therefore reach at least 23 for the right
  // stick.
  int up, down, left, right;
  uint32_t x_axis, y_axis;
};
constexpr StickInputs kLeftStick = {16, 17, 18, 19, 0, 1};
constexpr StickInputs kRightStick = {20, 21, 22, 23, 2, 3};

bool any_active(SDL_Gamepad* gamepad, const InputMappingEntry& entry, int32_t threshold) {
  for (const InputSource& source : entry.sources)
    if (input_source_active(gamepad, source, threshold)) return true;
  return false;
}

// A second source on the entry fails the test, since reading the axis directly would ignore it.
bool only_source_is(const InputMappingEntry& entry, uint32_t kind, uint32_t axis) {
  return entry.sources.size() == 1 && entry.sources[0] == InputSource{kind, axis};
}

void read_stick(const PlayerInputDevice& device, const StickInputs& stick, uint8_t* out_x, uint8_t* out_y) {
  const InputMappingProfile& profile = input_device_profile(device);
  if (input_stick_bound_natively(profile, stick.up, stick.down, stick.left, stick.right, stick.x_axis,
                                 stick.y_axis)) {
    const int32_t x = SDL_GetGamepadAxis(device.gamepad, SDL_GamepadAxis(stick.x_axis));
    const int32_t y = SDL_GetGamepadAxis(device.gamepad, SDL_GamepadAxis(stick.y_axis));
    input_stick_deadzone(x, y, input_device_deadzone(device), g_anti_deadzone, out_x, out_y);
    return;
  }
  input_compose_stick(profile, device, stick.up, stick.down, stick.left, stick.right, out_x, out_y);
}

// Keeps the top 8 bits of a 16-bit axis and moves zero to 128: -32768 gives 0, 0 gives 128 and
// 32767 gives 127 + 128 = 255.
uint8_t stick_byte(double value) {
  const long rounded = std::clamp(std::lround(value), -32768L, long(kAxisMax));
  return uint8_t((rounded >> 8) + 128);
}

}  // namespace

bool input_source_active(SDL_Gamepad* gamepad, const InputSource& source, int32_t threshold) {
  switch (source.kind) {
    case kSourceButton: return SDL_GetGamepadButton(gamepad, SDL_GamepadButton(source.index));
    case kSourceAxisPositive: return SDL_GetGamepadAxis(gamepad, SDL_GamepadAxis(source.index)) > threshold;
    case kSourceAxisNegative: return SDL_GetGamepadAxis(gamepad, SDL_GamepadAxis(source.index)) < -threshold;
    default: return false;
  }
}

int32_t input_anti_deadzone() { return g_anti_deadzone; }
void input_set_anti_deadzone(int32_t anti_deadzone) { g_anti_deadzone = anti_deadzone; }

int32_t input_device_deadzone(const PlayerInputDevice& device) {
  return device.deadzone > 0 ? device.deadzone : input_global_deadzone();
}

// Rescales the stick's distance from centre and keeps its direction, since both axes get the same
// factor. With deadzone 8000, no anti-deadzone and x = 20000, y = 0, t is 12000 / 24767, x becomes
// 15876 and the byte is 62 + 128 = 190.
void input_stick_deadzone(int32_t x, int32_t y, int32_t deadzone, int32_t anti_deadzone, uint8_t* out_x,
                          uint8_t* out_y) {
  *out_x = *out_y = kCentre;
  const double anti = std::clamp(anti_deadzone, 0, kAxisMax);
  // A deadzone of the full range leaves the stick centred and would make the divisor below zero.
  if (deadzone >= kAxisMax) return;
  const double dz = std::max(deadzone, 0);
  const double m = std::sqrt(double(x) * x + double(y) * y);
  // Also catches a stick at rest, so the division by m never sees zero.
  if (m <= dz) return;
  // Diagonals can measure more than 32767; they are capped to full deflection.
  const double t = std::clamp((std::min(m, double(kAxisMax)) - dz) / (kAxisMax - dz), 0.0, 1.0);
  // Just outside the deadzone the output starts at the anti-deadzone and then rises to full range.
  const double s = ((kAxisMax - anti) * t + anti) / m;
  *out_x = stick_byte(x * s);
  *out_y = stick_byte(y * s);
}

// True when each direction has a single source, the matching half of the stick's own axis; up and
// left are the negative halves.
bool input_stick_bound_natively(const InputMappingProfile& profile, int up, int down, int left, int right,
                                uint32_t x_axis, uint32_t y_axis) {
  return only_source_is(profile.entries[up], kSourceAxisNegative, y_axis) &&
         only_source_is(profile.entries[down], kSourceAxisPositive, y_axis) &&
         only_source_is(profile.entries[left], kSourceAxisNegative, x_axis) &&
         only_source_is(profile.entries[right], kSourceAxisPositive, x_axis);
}

// Each direction is all or nothing. When opposites are held together, right and down win because
// they are written last.
void input_compose_stick(const InputMappingProfile& profile, const PlayerInputDevice& device, int up, int down,
                         int left, int right, uint8_t* out_x, uint8_t* out_y) {
  *out_x = *out_y = kCentre;
  if (device.gamepad == nullptr) return;
  const int32_t threshold = input_device_deadzone(device);
  if (any_active(device.gamepad, profile.entries[left], threshold)) *out_x = 0;
  if (any_active(device.gamepad, profile.entries[right], threshold)) *out_x = 255;
  if (any_active(device.gamepad, profile.entries[up], threshold)) *out_y = 0;
  if (any_active(device.gamepad, profile.entries[down], threshold)) *out_y = 255;
}

// Fills left X, left Y, right X, right Y. The centre is written first, so a device without an open
// gamepad reads as untouched sticks.
void input_read_device_sticks(const PlayerInputDevice& device, int player_number, uint8_t sticks[4]) {
  std::fill(sticks, sticks + 4, kCentre);
  if (device.kind == kDeviceKeyboard) {
    input_keyboard_source().stick_axes(player_number, sticks);
  } else if (device.kind == kDeviceGamepad && device.gamepad != nullptr) {
    read_stick(device, kLeftStick, &sticks[0], &sticks[1]);
    read_stick(device, kRightStick, &sticks[2], &sticks[3]);
  }
}

// Adding 16383, half the divisor, rounds to nearest: 16384 gives 4194303 / 32767 = 128.
uint8_t input_trigger_scale(int32_t value) {
  if (value <= 0) return 0;
  if (value >= kAxisMax) return 255;
  return uint8_t((value * 255 + 16383) / kAxisMax);
}

// Flag 1 means the player has an open gamepad, 2 and 4 that it has a left and a right trigger, so
// a trigger at 0 can be told from a missing one. Players other than 0 and 1 get zeros.
void input_read_triggers(int player, uint32_t* flags, uint32_t* l2, uint32_t* r2) {
  *flags = *l2 = *r2 = 0;
  if (player < 0 || player > 1) return;
  const PlayerInputDevice& device = input_player_device(player);
  if (device.kind != kDeviceGamepad || device.gamepad == nullptr) return;
  *flags = 1;
  if (SDL_GamepadHasAxis(device.gamepad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER)) {
    *flags |= 2;
    *l2 = input_trigger_scale(SDL_GetGamepadAxis(device.gamepad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER));
  }
  if (SDL_GamepadHasAxis(device.gamepad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER)) {
    *flags |= 4;
    *r2 = input_trigger_scale(SDL_GetGamepadAxis(device.gamepad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER));
  }
}

bool input_dev_input_enabled() {
  // Evaluated on the first call and then kept, so later changes to the variable have no effect.
  static const bool enabled = [] {
    const char* value = platform_env_text("PSX_DEV_INPUT");
    if (value == nullptr) return false;
    std::string text(value);
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), blank));
    text.erase(std::find_if_not(text.rbegin(), text.rend(), blank).base(), text.end());
    // The cast matters: tolower is undefined for negative char values.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text == "1" || text == "on" || text == "yes" || text == "true";
  }();
  return enabled;
}

// Reuses a handle that is already open, so repeated polling does not stack up opens of the same
// gamepad.
SDL_Gamepad* input_open_gamepad_for(uint32_t instance_id) {
  SDL_Gamepad* gamepad = SDL_GetGamepadFromID(instance_id);
  return gamepad != nullptr ? gamepad : SDL_OpenGamepad(instance_id);
}

// Overwrites a stick just where a gamepad holds it off centre, so the caller must fill the array
// beforehand. If several gamepads move the same stick, the last one listed wins.
void input_merge_gamepad_sticks(uint8_t sticks[4]) {
  int count = 0;
  SDL_JoystickID* ids = SDL_GetJoysticks(&count);
  if (ids == nullptr) return;
  for (int i = 0; i < count; ++i) {
    if (!SDL_IsGamepad(ids[i])) continue;
    SDL_Gamepad* gamepad = input_open_gamepad_for(ids[i]);
    if (gamepad == nullptr) continue;
    const int32_t deadzone = input_global_deadzone();
    uint8_t left[2], right[2];
    input_stick_deadzone(SDL_GetGamepadAxis(gamepad, SDL_GAMEPAD_AXIS_LEFTX),
                         SDL_GetGamepadAxis(gamepad, SDL_GAMEPAD_AXIS_LEFTY), deadzone, g_anti_deadzone, &left[0],
                         &left[1]);
    input_stick_deadzone(SDL_GetGamepadAxis(gamepad, SDL_GAMEPAD_AXIS_RIGHTX),
                         SDL_GetGamepadAxis(gamepad, SDL_GAMEPAD_AXIS_RIGHTY), deadzone, g_anti_deadzone,
                         &right[0], &right[1]);
    // Both axes are copied together, so the result never mixes X from one gamepad with Y from
    // another.
    if (left[0] != kCentre || left[1] != kCentre) std::copy(left, left + 2, sticks);
    if (right[0] != kCentre || right[1] != kCentre) std::copy(right, right + 2, sticks + 2);
  }
  SDL_free(ids);
}
