// What the menus ask of the shell: the window that parents the boxes,
// whether boxes may be shown, the settings store, the window mode, netplay's
// save-state calls and the modal loops' presentation. The shell fills the
// table at start-up; until then no box is shown, nothing is stored or saved
// and netplay is off (shell.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "input/player_devices.h"

struct SDL_Window;

struct MenusShellHooks {
  SDL_Window* (*shell_host_window)();
  bool (*shell_may_show_dialogs)();
  // The settings store: a key set in memory, the store saved to its file
  // (false when it could not be written) and the file's path.
  void (*shell_settings_set)(const char* key, const char* value);
  bool (*shell_settings_save)();
  std::string (*shell_settings_path)();
  // The store's keys as the controller settings read them.
  ControllerSettingsSource (*shell_controller_settings)();
  void (*shell_export_display_env)();
  // 0 when the main window is in the mode now, else non-zero with SDL's
  // error set.
  int (*shell_set_window_mode)(unsigned mode);
  // The mode the fullscreen hotkey switches to.
  void (*shell_set_fullscreen_setting)(int32_t mode);
  int (*shell_netplay_is_host)();
  int (*shell_netplay_save_slot)(int slot);
  int (*shell_netplay_load_slot)(int slot);
  // Shows the last frame again with the menu images over it.
  void (*shell_present_last_frame)();
};

extern MenusShellHooks menus_shell_hooks;
