// What the menus ask of save states: the slots' files, the save-state menu's
// state, save and load requests, the on-screen message sink and freeze
// detection, suspended while a menu waits for the player. Save states
// fill the table at start-up; until then every slot is empty, the menu stays
// closed, requests are refused and messages go nowhere (savestate.cpp).
#pragma once

#include <cstdint>

struct InputSavestateHooks {
  int (*savestate_slot_exists)(int slot);
  int (*savestate_slot_mtime)(int slot, int64_t* seconds);
  // 128 x 96 ARGB pixels; 0 when the slot has no such thumbnail.
  int (*savestate_read_thumbnail)(int slot, uint32_t* pixels, int width, int height);
  int (*savestate_request_save)(int slot);
  int (*savestate_request_load)(int slot);
  int32_t (*savestate_disabled)();
  int (*savestate_menu_set_open)(int open, int slot);
  int (*savestate_menu_is_open)();
  int (*savestate_menu_slot)();
  int (*savestate_menu_picture_valid)();
  void (*savestate_menu_set_picture_valid)();
  void (*savestate_menu_invalidate)();
  void (*diag_osd_message)(const char* text, int duration_ms);
  void (*diag_osd_tick)(double now_ms);
  int (*diag_osd_toast_image)(const uint32_t** pixels, int* width, int* height);
  float (*diag_osd_toast_slide)();
  // 1 suspends freeze detection, 0 resumes it.
  void (*diag_watchdog_suspend)(int flag);
};

extern InputSavestateHooks input_savestate_hooks;
