/*
 * Turns a slot's motor bytes into SDL rumble calls, using the player's device record to tell a
 * change from a repeat.
 */
#include "input/rumble.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_gamepad.h>

#include "input/player_devices.h"
#include "platform/print.h"

namespace {

constexpr uint32_t kRenewMs = 100;
// Stretches a byte over SDL's 16-bit range: 255 * 257 = 65535.
constexpr uint16_t kLargeScale = 257;

}  // namespace

void input_drive_rumble(int slot, uint8_t small, uint8_t large, bool trace) {
  PlayerInputDevice& device = input_player_device(slot - 1);
  const bool changed =
      device.rumble_valid == 0 || small != device.last_small_motor || large != device.last_large_motor;
  if (device.gamepad != nullptr) {
    const bool running = small != 0 || large != 0;
    // A running motor is resent on each call because its rumble expires after kRenewMs; a stop is
    // sent only on the change.
    if ((running || changed) &&
        !SDL_RumbleGamepad(device.gamepad, uint16_t(large * kLargeScale), small != 0 ? 0xFFFF : 0,
                           running ? kRenewMs : 0) &&
        device.rumble_refusal_reported == 0) {
      platform_print_stderr("varnlode runtime: controller for slot %d rejected rumble: %s\n", slot, SDL_GetError());
      device.rumble_refusal_reported = 1;
    }
    if (trace && changed) platform_print_stdout("varnlode rumble: slot=%d small=%u large=%u\n", slot, small, large);
  } else if (trace && changed) {
    platform_print_stdout("varnlode rumble: slot=%d small=%u large=%u host=none\n", slot, small, large);
  }
  // Stored even without a gamepad, so that tracing prints changes only.
  device.last_small_motor = small;
  device.last_large_motor = large;
  device.rumble_valid = 1;
}
