// Host input to the console's pad ports: input's start-up from the run
// settings and the settings store, the per-frame pad submission and rumble.
#pragma once

#include <filesystem>

#include "input/player_devices.h"

// The settings store's keys as input's controller settings read them.
ControllerSettingsSource shell_controller_settings();
// Loads input.ini from the program directory, sets the deadzones and the
// players' devices, applies the controller settings and assigns gamepads.
void shell_start_input(const std::filesystem::path& program_dir, const char* argv0);
// Runs the pad pipeline for the local players and writes their ports.
void shell_submit_local_pads();
// The self-check masher's word to port 1, noted for the self-check; whether
// the masher gave one.
bool shell_submit_mashed_pad();
// The game's motor values to the players' gamepads; headless only while
// PSX_RUMBLE_TRACE asks for the trace.
void shell_drive_rumble(bool headless);
