// The Controllers menu (F8): each player's device, pad mode, deadzone and
// gamepad bindings captured live, written to the settings store.
#pragma once

#include <cstdint>

// Runs the menu tree; returns when the player leaves it.
void menu_controller_settings();

// How long a binding capture waits, and the stick travel that counts.
inline constexpr uint64_t kCaptureTimeoutMs = 15000;
inline constexpr int16_t kCaptureAxisThreshold = 18000;
