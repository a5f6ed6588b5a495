// The Controllers menu (F8): each player's device, pad mode, deadzone and
// gamepad bindings captured live, written to the settings store.
#pragma once

// Runs the menu tree; returns when the player leaves it.
void menu_controller_settings();
