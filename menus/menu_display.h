// The Display settings menu: resolution preset, screen mode, image fit,
// refresh rate and picture quality, each choice written to the settings
// store and saved at once.
#pragma once

// Runs the tree until the player leaves its top box.
void menu_display_settings();
// Saves the store; announce shows "Saved. ..." on success. A failure always
// shows the could-not-save notice. True when saved.
bool menu_save_display_settings(bool announce);
