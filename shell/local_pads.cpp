/*
 * Carries host input to the guest's pads and its motor values back to the gamepads. Start-up
 * settles devices and deadzones from the run settings. Each submission then offers the frame to
 * the self-check masher first and turns to the players' devices only when it declines.
 */
#include "shell/local_pads.h"

#include <algorithm>

#include "devices/sio/pads.h"
#include "input/input.h"
#include "platform/platform.h"
#include "savestate/selfcheck.h"
#include "shell/mod_policies.h"
#include "shell/pad_record.h"
#include "shell/port_settings.h"
#include "shell/run_settings.h"

namespace {

constexpr int32_t kDefaultDeadzone = 3277;
constexpr int32_t kLargestDeadzone = 32767;

// An absent or negative setting gives 3277, and a large one is cut: 40000 becomes 32767.
int32_t global_deadzone(const ShellRunSettings& run) {
  if (!run.has_global_deadzone || run.global_deadzone < 0) return kDefaultDeadzone;
  return std::min(run.global_deadzone, kLargestDeadzone);
}

}  // namespace

ControllerSettingsSource shell_controller_settings() {
  return {&shell_port_settings().entries,
          [](const std::string& key, int fallback) { return shell_port_settings().get_int(key, fallback); }};
}

void shell_start_input(const std::filesystem::path& program_dir, const char* argv0) {
  input_load_mapping_file(program_dir, argv0);
  const ShellRunSettings& run = shell_run_settings();
  const int32_t global = global_deadzone(run);
  for (int i = 0; i < 2; ++i) {
    const ShellPlayer& player = run.players[i];
    // Zero counts as the player's own choice; only a negative value falls back to the global one.
    const int32_t deadzone = player.deadzone >= 0 ? std::min(player.deadzone, kLargestDeadzone) : global;
    input_configure_player(i, player.kind, player.wanted_device, player.mode, deadzone);
  }
  // Reads back what the loop gave player 0, so it has to come after the loop.
  input_set_global_deadzone(input_player_device(0).deadzone);
  if (run.has_anti_deadzone) input_set_anti_deadzone(run.anti_deadzone);
  input_load_controller_settings(shell_controller_settings());
}

bool shell_submit_mashed_pad() {
  uint16_t mashed = 0xFFFF;
  if (savestate_selfcheck_mash_input(&mashed) == 0) return false;
  input_local_pad_sources().mouse_release(nullptr);
  const PadRecord record = input_submit_pad1_word(mashed);
  savestate_selfcheck_note_pad(0, record.buttons, record.axis, record.type);
  return true;
}

void shell_submit_local_pads() {
  if (shell_submit_mashed_pad()) return;
  const PadSourceCallbacks callbacks = input_local_pad_sources();
  const int players = shell_run_settings().pad_count >= 2 ? 2 : 1;
  for (int player = 0; player < players; ++player) {
    PadRecord record;
    // A player without a record is passed over; the other player is still served.
    if (!input_run_pad_sources(callbacks, player, &record)) continue;
    shell_pad_record_apply(player, &record);
    savestate_selfcheck_note_pad(player, record.buttons, record.axis, record.type);
  }
}

void shell_drive_rumble(bool headless) {
  static constinit VarnlodeV4::EnvSwitch trace{"PSX_RUMBLE_TRACE", EnvSwitchStyle::default_off};
  if (headless && !trace.enabled()) return;
  // Ticks once before both slots, so a mod's rumble ages by one frame per call, not per player.
  // Slots count from 1 here, while the pad and mod calls take players from 0.
  shell_mod_rumble_tick();
  for (int slot = 1; slot <= 2; ++slot) {
    uint8_t small = 0, large = 0;
    sio_pad_rumble(slot - 1, &small, &large);
    shell_mod_rumble_apply(uint32_t(slot - 1), &small, &large);
    input_drive_rumble(slot, small, large, trace.enabled());
  }
}
