// The save-state menu's small state: open, the selected slot and whether its
// picture is still valid.
#pragma once

// The slot clamped to 0..11; a change of either clears the picture.
int savestate_menu_set_open(int open, int slot);
void savestate_menu_invalidate();
int savestate_menu_is_open();
int savestate_menu_slot();
int savestate_menu_picture_valid();
// The menu draws its picture and then marks it valid.
void savestate_menu_set_picture_valid();
// 1 while the menu or the rewind picture covers the screen.
int savestate_menu_overlay_active();
