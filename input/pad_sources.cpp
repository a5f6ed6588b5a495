/*
 * Produces one PadRecord per player by running a table of callbacks in a fixed order: a mod
 * controller source or else the local read, then a transform, then the mouse for player index 0.
 * Button words are active low throughout, so inputs are merged with AND and a 0 bit from any of
 * them counts as pressed. A presentation policy, if set, is asked along the way for the pad mode.
 * After input_arm_post_load_hold, two shared deadlines make the steps deliver neutral input while
 * keeping the pad type.
 */
#include "input/pad_sources.h"

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <cmath>

#include "input/button_word.h"
#include "input/gamepad_read.h"
#include "input/hooks/shell.h"
#include "input/mapping.h"
#include "input/player_devices.h"
#include "platform/print.h"

namespace {

constexpr int kPlayers = 2;
// Active low: all sixteen bits set means nothing is pressed, which also makes it neutral when
// ANDed with another word.
constexpr uint16_t kReleased = 0xFFFF;
constexpr uint8_t kCentre = 0x80;
// The direction bits: input_submit_pad1_word steers lx with 0x20 and 0x80, ly with 0x40 and 0x10.
constexpr uint16_t kDpadBits = 0x00F0;
// The hold lasts at least this long, then up to kHoldMaximumMs while anything_held finds something
// pressed.
constexpr uint32_t kHoldMinimumMs = 90;
constexpr uint32_t kHoldMaximumMs = 700;
// SDL gamepad buttons 0 to 25 are checked.
constexpr int kHoldButtons = 26;

// An entry with a null callback means the player has no policy.
ControllerPresentationPolicy g_policies[kPlayers] = {};
uint32_t g_held_back = 0;
uint32_t g_hold_minimum_end = 0;
// 0 here marks the hold as not armed.
uint32_t g_hold_maximum_end = 0;
void (*g_mouse_release)(void*) = nullptr;
void (*g_mouse)(void*, uint8_t, uint8_t, uint16_t, uint8_t*, uint8_t*) = nullptr;

// A nonzero pad mode override lifts the port's forced digital setting.
bool forced_digital(int port) { return sio_port_forced_digital(port) != 0 && sio_pad_mode_override() == 0; }

// Only player index 0 has held-back buttons; the other gets an empty mask.
uint32_t held_back_for(int player) { return player == 0 ? g_held_back : 0; }

// Calls fn with each connected gamepad (opened if needed) and its GUID's
// profile; stops when fn answers true. Whether any did.
template <typename Fn>
bool any_connected_gamepad(Fn fn) {
  int count = 0;
  SDL_JoystickID* ids = SDL_GetJoysticks(&count);
  if (ids == nullptr) return false;
  bool found = false;
  // The loop ends through its condition rather than a return, so the SDL_free of the id array
  // below it is always reached.
  for (int i = 0; i < count && !found; ++i) {
    if (!SDL_IsGamepad(ids[i])) continue;
    SDL_Gamepad* gamepad = input_open_gamepad_for(ids[i]);
    if (gamepad == nullptr) continue;
    const InputMappingProfile* own = input_find_device_profile(input_gamepad_guid_text(gamepad));
    found = fn(gamepad, own != nullptr ? *own : input_default_profile());
  }
  SDL_free(ids);
  return found;
}

// Measures the distance from the centre, not each axis alone: 6000 and 8000 give 10000, which is
// beyond a deadzone of 9999 but not of 10000. Doubles are used because two full axes squared and
// summed, 2 * 32768 * 32768, overflow an int.
bool stick_beyond(SDL_Gamepad* gamepad, int32_t deadzone) {
  const double x = SDL_GetGamepadAxis(gamepad, SDL_GAMEPAD_AXIS_LEFTX);
  const double y = SDL_GetGamepadAxis(gamepad, SDL_GAMEPAD_AXIS_LEFTY);
  return std::sqrt(x * x + y * y) > deadzone;
}

// Active low: 0xFFEF leaves 0xE0 of the mask, so a direction is pressed; 0xFFFF leaves 0xF0, so
// none is.
bool dpad_pressed(uint16_t word) { return (word & kDpadBits) != kDpadBits; }

// A player without a device yields kReleased, which changes nothing when ANDed with the keyboard
// word.
uint16_t device_buttons(const PlayerInputDevice& device, int player, bool analog) {
  if (device.kind == kDeviceGamepad)
    return input_gamepad_buttons(input_device_profile(device), device.gamepad, analog, device.deadzone,
                                 held_back_for(player));
  if (device.kind == kDeviceKeyboard) return input_keyboard_source().pad_buttons(player + 1);
  return kReleased;
}

int32_t device_mode(int player) {
  return forced_digital(player) ? kPadModeDigital : input_player_device(player).mode;
}

// Marks the record as present; a caller that has no pad must clear that afterwards.
void set_record(PadRecord* record, uint16_t buttons, const uint8_t sticks[4], uint8_t type) {
  *record = {buttons, {sticks[0], sticks[1], sticks[2], sticks[3]}, type, 1};
}

const uint8_t kCentred[4] = {kCentre, kCentre, kCentre, kCentre};

// The player is ignored: one hold covers both.
bool local_hold(void*, int, PadRecord*) { return input_post_load_hold_active(); }
bool local_read(void*, int player, PadRecord* record, bool hold) {
  return input_read_player_pad(player, record, hold, false);
}
bool local_source(void*, int player, ModControllerState* state, bool* disconnected) {
  return input_mod_read_controller_source(player, state, disconnected);
}
void local_source_disconnected(void*, int player, PadRecord* record) {
  input_mod_source_disconnected_record(player, record);
}
void local_source_state(void*, int player, const ModControllerState* state, bool hold, PadRecord* record) {
  input_mod_source_state_record(player, state, hold, record);
}
void local_mouse_release(void* user) {
  if (g_mouse_release != nullptr) g_mouse_release(user);
}
void local_mouse(void* user, uint8_t present, uint8_t type, uint16_t buttons, uint8_t* rx, uint8_t* ry) {
  if (g_mouse != nullptr) g_mouse(user, present, type, buttons, rx, ry);
}
void local_triggers(void*, int player, uint32_t* flags, uint32_t* l2, uint32_t* r2) {
  input_read_triggers(player, flags, l2, r2);
}
bool local_transform(void*, int player, const ModPadInput* input, const ModPadFrame* current, ModPadFrame* out) {
  return input_mod_apply_pad_transform(player, input, current, out);
}
// Only an installed transform is shown the raw read; without one the
// pipeline's input goes unread, and the second read of the pad is spared.
bool local_raw_read(void*, int player, uint16_t* buttons, uint8_t sticks[4]) {
  if (!input_mod_has_pad_transform(player)) return false;
  PadRecord raw;
  // The sticks are forced, so the transform sees their real positions even where the record itself
  // is digital and centred.
  if (!input_read_player_pad(player, &raw, false, true)) return false;
  *buttons = raw.buttons;
  std::copy(raw.axis, raw.axis + 4, sticks);
  return true;
}

// The transform's frame back into the record.
void apply_frame(const ModPadFrame& frame, bool hold, PadRecord* record) {
  // Works on a copy so that a hold can neutralise axes and extras before the type decides which of
  // them are used. The type is kept through a hold.
  ModPadFrame f = frame;
  if (hold) {
    std::fill(f.axis, f.axis + 4, 128u);
    std::fill(f.extra, f.extra + 3, 0u);
  }
  record->buttons = hold ? kReleased : uint16_t(f.buttons);
  record->type = uint8_t(f.type);
  // A digital pad has no sticks, so whatever axes the frame carries are dropped.
  if (f.type == 0) {
    std::fill(record->axis, record->axis + 4, kCentre);
  } else if (f.type == 3) {
    // For type 3 the first axis is the twist and the rest come from extra in another order: extra
    // {10, 20, 30} is stored as 30, 10, 20 after the twist.
    const uint32_t axes[4] = {f.axis[0], f.extra[2], f.extra[0], f.extra[1]};
    for (int i = 0; i < 4; ++i) record->axis[i] = uint8_t(axes[i]);
  } else {
    for (int i = 0; i < 4; ++i) record->axis[i] = uint8_t(f.axis[i]);
  }
}

// Shows the transform two things: input, which may be replaced by a raw read, and current, which
// is the record as it stands. If the transform answers false the record is left untouched.
void run_transform(const PadSourceCallbacks& cb, int player, bool hold, bool mod_source_used, PadRecord* record) {
  const ModPadFrame current = {sizeof(ModPadFrame), record->buttons, record->type,
                               {record->axis[0], record->axis[1], record->axis[2], record->axis[3]}, {}};
  ModPadInput input = {sizeof(ModPadInput), uint32_t(player), record->buttons, record->axis[0], record->axis[1],
                       record->axis[2], record->axis[3], record->type, 0, 0, 0};
  uint16_t raw_buttons;
  uint8_t raw_sticks[4];
  // A digital record has centred sticks, so the device is read again for the real ones. This is
  // skipped under a hold, where it would leak input, and for a mod source, whose state is not the
  // local device's.
  if (record->type == 0 && !mod_source_used && !hold && cb.raw_read != nullptr &&
      cb.raw_read(cb.user, player, &raw_buttons, raw_sticks)) {
    input.buttons = raw_buttons;
    input.lx = raw_sticks[0];
    input.ly = raw_sticks[1];
    input.rx = raw_sticks[2];
    input.ry = raw_sticks[3];
  }
  if (cb.triggers != nullptr) cb.triggers(cb.user, player, &input.trigger_flags, &input.l2, &input.r2);
  // Cleared after the callback, which reads the triggers without knowing about the hold.
  if (hold) input.l2 = input.r2 = 0;
  ModPadFrame out;
  if (cb.transform(cb.user, player, &input, &current, &out)) apply_frame(out, hold, record);
}

// Decides whether the post-load hold goes on past its minimum: four fixed keys, player 1's
// keyboard bindings, or any button on a connected gamepad.
bool anything_held() {
  const bool* keys = SDL_GetKeyboardState(nullptr);
  if (keys != nullptr && (keys[SDL_SCANCODE_RETURN] || keys[SDL_SCANCODE_KP_ENTER] || keys[SDL_SCANCODE_SPACE] ||
                          keys[SDL_SCANCODE_L]))
    return true;
  // The keyboard source counts players from 1, unlike the player indexes used elsewhere here.
  if (input_keyboard_source().pad_buttons(1) != kReleased) return true;
  return any_connected_gamepad([](SDL_Gamepad* gamepad, const InputMappingProfile&) {
    for (int button = 0; button < kHoldButtons; ++button)
      if (SDL_GetGamepadButton(gamepad, SDL_GamepadButton(button))) return true;
    return false;
  });
}

// The signed difference survives the 32-bit clock wrapping: now 5 against deadline 0xFFFFFFF0
// gives 21, so it has ended, while a plain comparison would say it had not. It holds for times
// less than 2^31 ms apart.
bool ended(uint32_t now, uint32_t deadline) { return int32_t(now - deadline) >= 0; }

}  // namespace

// The values are positional and must follow the field order of PadSourceCallbacks.
PadSourceCallbacks input_local_pad_sources() {
  return {nullptr,         local_hold,           local_read,  local_source,    local_source_disconnected,
          local_source_state, local_mouse_release, local_mouse, local_triggers, local_transform,
          local_raw_read};
}

// The table's mouse entries look these pointers up on each call, so tables already handed out
// follow a change; null turns a step off.
void input_set_local_mouse(void (*release)(void*),
                           void (*mouse)(void*, uint8_t, uint8_t, uint16_t, uint8_t*, uint8_t*)) {
  g_mouse_release = release;
  g_mouse = mouse;
}

// Null callbacks skip their step. False is returned only when no mod source answered and the local
// read failed or is missing.
bool input_run_pad_sources(const PadSourceCallbacks& cb, int player, PadRecord* record) {
  const auto release_mouse = [&] {
    if (player == 0 && cb.mouse_release != nullptr) cb.mouse_release(cb.user);
  };
  const bool hold = cb.hold != nullptr && cb.hold(cb.user, player, record);
  ModControllerState state;
  bool disconnected = false;
  bool mod_source_used = false;
  // A mod source takes precedence over the local read. When it reports a disconnect, the transform
  // and the mouse are skipped and the mouse is released.
  if (cb.source != nullptr && cb.source(cb.user, player, &state, &disconnected)) {
    if (disconnected) {
      if (cb.source_disconnected != nullptr) cb.source_disconnected(cb.user, player, record);
      release_mouse();
      return true;
    }
    PadRecord scratch;
    const bool local = cb.read != nullptr && cb.read(cb.user, player, &scratch, hold);
    // The local buttons stay usable beside the mod's: 0xFFFE AND 0xFFBF gives 0xFFBE, both
    // pressed. The result goes into the record before source_state runs, because
    // input_mod_source_state_record takes the buttons from there.
    record->buttons = uint16_t(local ? (state.buttons & scratch.buttons) : state.buttons);
    if (cb.source_state != nullptr) cb.source_state(cb.user, player, &state, hold, record);
    mod_source_used = true;
  } else if (cb.read == nullptr || !cb.read(cb.user, player, record, hold)) {
    release_mouse();
    return false;
  }
  if (cb.transform != nullptr) run_transform(cb, player, hold, mod_source_used, record);
  if (player != 0) return true;
  // A held or type 3 pad gives up the capture. Otherwise the mouse comes last, after the
  // transform, and may overwrite the right stick in axis 2 and 3.
  if (hold || record->type == 3) {
    release_mouse();
  } else if (cb.mouse != nullptr) {
    cb.mouse(cb.user, record->present, record->type, record->buttons, &record->axis[2], &record->axis[3]);
  }
  return true;
}

// Starts from a neutral, absent record, so a false return still leaves defined contents. With
// sticks_forced the sticks are read and kept even in digital mode.
bool input_read_player_pad(int player, PadRecord* record, bool hold, bool sticks_forced) {
  set_record(record, kReleased, kCentred, 0);
  record->present = 0;
  const PlayerInputDevice& device = input_player_device(player);
  const bool dev = player == 0 && input_dev_input_enabled();
  if (device.kind == kDeviceNone && !dev) return false;
  // In order: the player's own device, the keyboard, developer gamepads.
  // input_apply_presentation_policy looks for activity only in those set.
  const bool activity[3] = {device.kind != kDeviceNone, true, dev};
  int32_t mode = device_mode(player);
  const bool policy = input_presentation_policy(player) != nullptr;
  uint8_t sticks[4] = {kCentre, kCentre, kCentre, kCentre};
  // A policy is shown the sticks and may switch to analog, so they are read for it even when the
  // mode is still digital.
  if (mode == kPadModeAnalog || device.wheel != 0 || sticks_forced || policy)
    input_read_device_sticks(device, player + 1, sticks);
  if (policy)
    mode = input_apply_presentation_policy(player, player + 1, mode, activity, device,
                                           device_buttons(device, player, true), sticks);
  const uint8_t type = device.wheel != 0 ? 2 : mode == kPadModeAnalog ? 1 : 0;
  // The policy has already been asked, so the held record has the type that follows the hold, with
  // neutral buttons and sticks.
  if (hold) {
    set_record(record, kReleased, kCentred, type);
    return true;
  }
  const bool analog = sticks_forced || device.wheel != 0 || mode == kPadModeAnalog;
  uint16_t buttons = device_buttons(device, player, analog);
  buttons &= input_keyboard_source().pad_buttons(player + 1);
  // The lambda answers false so that every connected gamepad is visited and merged, not just the
  // first.
  if (dev)
    any_connected_gamepad([&](SDL_Gamepad* gamepad, const InputMappingProfile& profile) {
      buttons &= input_gamepad_buttons(profile, gamepad, analog, input_global_deadzone(), 0);
      return false;
    });
  if (sticks_forced || mode == kPadModeAnalog) {
    input_keyboard_source().stick_axes(player + 1, sticks);
    if (dev) input_merge_gamepad_sticks(sticks);
  }
  // Sticks read only for the policy are centred again if the mode ended up digital.
  if (mode != kPadModeAnalog && !sticks_forced && device.wheel == 0) std::fill(sticks, sticks + 4, kCentre);
  set_record(record, buttons, sticks, type);
  return true;
}

// Fills in which inputs are active, asks the policy for a mode and returns it. Without a policy,
// or when the answer is neither 1 nor 2, the given mode comes back.
int32_t input_apply_presentation_policy(int player, int player_number, int32_t mode, const bool activity[3],
                                        const PlayerInputDevice& device, uint16_t buttons, const uint8_t sticks[4]) {
  const ControllerPresentationPolicy* policy = input_presentation_policy(player);
  if (policy == nullptr) return mode;
  // The policy sees just two modes: anything other than digital is shown as analog.
  const uint32_t given = mode == kPadModeDigital ? kPadModeDigital : kPadModeAnalog;
  ControllerPresentationInput in = {sizeof(ControllerPresentationInput), uint32_t(player_number), uint32_t(player),
                                    given, given, 0, 0, buttons, {sticks[0], sticks[1], sticks[2], sticks[3]}};
  const bool own_gamepad = activity[0] && device.kind == kDeviceGamepad && device.gamepad != nullptr;
  // The player's own stick is measured against its device deadzone; developer gamepads, asked only
  // if that one is at rest, against the global one.
  if (own_gamepad && stick_beyond(device.gamepad, input_device_deadzone(device))) {
    in.stick_active = 1;
  } else if (activity[2]) {
    in.stick_active = any_connected_gamepad([](SDL_Gamepad* gamepad, const InputMappingProfile&) {
      return stick_beyond(gamepad, input_global_deadzone());
    });
  }
  // The held-back mask is 0 here, so a held-back direction still counts as activity. Each further
  // source is tried only when the ones before it show none.
  if (own_gamepad &&
      dpad_pressed(input_gamepad_buttons(input_device_profile(device), device.gamepad, true, device.deadzone, 0))) {
    in.dpad_active = 1;
  } else if (activity[2] && any_connected_gamepad([](SDL_Gamepad* gamepad, const InputMappingProfile& profile) {
               return dpad_pressed(input_gamepad_buttons(profile, gamepad, true, input_global_deadzone(), 0));
             })) {
    in.dpad_active = 1;
  } else if (activity[1] && input_keyboard_source().dpad_held(player_number)) {
    in.dpad_active = 1;
  }
  const uint32_t answer = policy->callback(&in);
  if (answer == 1 || answer == 2) return int32_t(answer);
  platform_print_stderr("varnlode: mod controller policy returned invalid mode %u (player %u)\n", answer,
                        unsigned(player_number));
  return mode;
}

// The policy is copied, and one with a null callback removes the current policy. An index outside
// 0 and 1 is ignored.
void input_set_presentation_policy(int player, const ControllerPresentationPolicy& policy) {
  if (player >= 0 && player < kPlayers) g_policies[player] = policy;
}

const ControllerPresentationPolicy* input_presentation_policy(int player) {
  if (player < 0 || player >= kPlayers || g_policies[player].callback == nullptr) return nullptr;
  return &g_policies[player];
}

// Bypasses the callback table and writes straight to port 0: the word as given, sticks derived
// from its direction bits, and the type.
PadRecord input_submit_pad1_word(uint16_t word) {
  sio_pad_set_buttons(0, word);
  const PlayerInputDevice& device = input_player_device(0);
  // With no device but developer input enabled the pad counts as analog; otherwise the device's
  // mode applies.
  int32_t mode = device.kind != kDeviceNone || !input_dev_input_enabled() ? device.mode : kPadModeAnalog;
  if (const ControllerPresentationPolicy* policy = input_presentation_policy(0)) {
    const uint32_t m = uint32_t(mode);
    const ControllerPresentationInput in = {sizeof(ControllerPresentationInput), 1, 0, m, m, 0,
                                            dpad_pressed(word) ? 1u : 0u, word, {128, 128, 128, 128}};
    const uint32_t answer = policy->callback(&in);
    if (answer == 1 || answer == 2)
      mode = int32_t(answer);
    else
      platform_print_stderr("varnlode: mod controller policy returned invalid mode %u (player %u)\n", answer, 1u);
  }
  uint8_t lx = kCentre, ly = kCentre;
  if (mode == kPadModeAnalog) {
    const auto pressed = [word](uint16_t bit) { return (word & bit) == 0; };
    // Right wins over left when both are pressed: 0xFF5F gives lx 255. The next line does the same
    // for ly, with 0x40 over 0x10.
    lx = pressed(0x0020) ? 255 : pressed(0x0080) ? 0 : kCentre;
    ly = pressed(0x0040) ? 255 : pressed(0x0010) ? 0 : kCentre;
  }
  sio_pad_set_sticks(0, lx, ly, kCentre, kCentre);
  const uint8_t type = device.wheel != 0 ? 2 : mode == kPadModeAnalog ? 1 : 0;
  sio_pad_request_type(0, type);
  return {word, {lx, ly, kCentre, kCentre}, type, 1};
}

void input_set_held_back_buttons(uint32_t mask) { g_held_back = mask; }

void input_mod_source_disconnected_record(int player, PadRecord* record) {
  const PlayerInputDevice& device = input_player_device(player);
  const int32_t mode = device_mode(player);
  const ControllerPresentationPolicy* policy = input_presentation_policy(player);
  // The policy's callback is not asked while the source is disconnected; its initial mode sets the
  // type.
  const int32_t type_mode = policy != nullptr ? policy->initial_mode : mode;
  // The port still counts as connected if the player has a local device, or developer input for
  // index 0.
  sio_pad_set_connected(player, device.kind != kDeviceNone || (player == 0 && input_dev_input_enabled()) ? 1 : 0);
  sio_pad_allow_config(player, policy != nullptr ? policy->config_allowed
                                                 : (mode == kPadModeAnalog || device.wheel != 0 ? 1 : 0));
  set_record(record, kReleased, kCentred, type_mode == kPadModeAnalog ? 1 : 0);
}

// Expects the merged buttons in the record already and rewrites the rest around them.
void input_mod_source_state_record(int player, const ModControllerState* state, bool hold, PadRecord* record) {
  const PlayerInputDevice& device = input_player_device(player);
  const uint8_t sticks[4] = {uint8_t(state->lx), uint8_t(state->ly), uint8_t(state->rx), uint8_t(state->ry)};
  int32_t mode = device_mode(player);
  const int32_t chosen = input_shell_hooks.shell_controller_mode_override(player);
  // A negative override means none, and a port forced to digital ignores it.
  if (chosen >= 0 && !forced_digital(player)) mode = chosen;
  const int32_t policy_mode = state->analog != 0 ? mode : kPadModeDigital;
  const bool activity[3] = {device.kind != kDeviceNone, true, player == 0 && input_dev_input_enabled()};
  const int32_t answer =
      input_apply_presentation_policy(player, player + 1, policy_mode, activity, device, record->buttons, sticks);
  // Any one of these makes the pad digital: a source without analog, a forced port, or a policy
  // answer other than analog.
  const bool digital = state->analog == 0 || forced_digital(player) || answer != kPadModeAnalog;
  // A hold neutralises buttons and sticks but leaves the type, so the pad does not appear to
  // change when the hold ends.
  set_record(record, hold ? kReleased : record->buttons, digital || hold ? kCentred : sticks, digital ? 0 : 1);
  sio_pad_set_connected(player, 1);
  const ControllerPresentationPolicy* policy = input_presentation_policy(player);
  sio_pad_allow_config(player, policy != nullptr ? policy->config_allowed : (policy_mode != kPadModeDigital ? 1 : 0));
}

// SDL's tick is cut to 32 bits here and in the check below, so both sides wrap alike and ended()
// can compare them.
void input_arm_post_load_hold() { input_arm_post_load_hold_at(uint32_t(SDL_GetTicks())); }
bool input_post_load_hold_active() { return input_post_load_hold_active_at(uint32_t(SDL_GetTicks())); }

// Armed at 1000, the hold lasts until 1090 at least and 1700 at most. Arming again restarts both
// deadlines.
void input_arm_post_load_hold_at(uint32_t now) {
  g_hold_minimum_end = now + kHoldMinimumMs;
  g_hold_maximum_end = now + kHoldMaximumMs;
}

bool input_post_load_hold_active_at(uint32_t now) {
  if (g_hold_maximum_end == 0) return false;
  // Armed at 1000: at 1050 it is active regardless, at 1200 only while something is held, at 1700
  // it is over. Devices are polled only once the minimum has passed.
  if (!ended(now, g_hold_maximum_end) && (!ended(now, g_hold_minimum_end) || anything_held())) return true;
  // Disarmed for good once released, so a later press before the maximum does not bring the hold
  // back.
  g_hold_minimum_end = g_hold_maximum_end = 0;
  return false;
}

uint32_t input_post_load_hold_minimum_end() { return g_hold_minimum_end; }
uint32_t input_post_load_hold_maximum_end() { return g_hold_maximum_end; }
