/*
 * Runs the menu behind a function key and takes care of what a blocking menu upsets.
 * menu_run_hotkey turns the key away during netplay, otherwise suspends the freeze watchdog, runs
 * the menu to its end and resumes the watchdog before it resets mouse and pad input. The game
 * settings box leads to the same display and controller menus as their own keys.
 */
#include "menus/menu_hotkeys.h"

#include <SDL3/SDL.h>

#include "core/hooks/netplay.h"
#include "diag/freeze_watchdog.h"
#include "gpu/backend.h"
#include "input/mouse_controls.h"
#include "input/pad_sources.h"
#include "menus/hooks/shell.h"
#include "menus/menu_box.h"
#include "menus/menu_controllers.h"
#include "menus/menu_display.h"

void menu_game_settings() {
  const int choice = menu_message_box("Game settings",
                                      "F1: Interface / settings\nF2: Display\nF8: Controllers and button mapping\n"
                                      "F9: Diagnostics\nF5: Cheat status\nChanges are saved separately for this game.",
                                      {"Display", "Controllers", "Diagnostics", "Close"});
  if (choice == 0) menu_display_settings();
  if (choice == 1) menu_controller_settings();
  if (choice == 2) menu_show_notice("Settings file:\n" + menus_shell_hooks.shell_settings_path());
}

std::string menu_diagnostics_text() {
  int w = 0, h = 0;
  SDL_Window* window = menus_shell_hooks.shell_host_window();
  if (window == nullptr || !SDL_GetWindowSize(window, &w, &h)) w = h = 0;
  // Read after the size query, so that a failure there shows up in the text. SDL keeps its last
  // message after later successes, so it may be an old one.
  const char* error = SDL_GetError();
  return "Native port diagnostics\nWindow: " + std::to_string(w) + " x " + std::to_string(h) +
         "\nRenderer: " + (gpu_renderer_type() == kGpuRendererOpenGL ? "OpenGL" : "Software fallback") +
         "\nInternal scale: " + std::to_string(gpu_backend_get_scale()) +
         "x\nSettings: " + menus_shell_hooks.shell_settings_path() + "\nSDL: " + (error != nullptr ? error : "");
}

void menu_run_hotkey(MenuHotkey key) {
  if (netplay_hooks.shell_netplay_active()) {
    menu_show_notice("Settings cannot be changed during netplay.");
    return;
  }
  // The menus block until they are closed, which the watchdog could take for a freeze. Each case
  // has to reach the matching call below; a return inside the switch would leave it suspended.
  diag_watchdog_suspend(1);
  switch (key) {
    case MenuHotkey::f1: menu_game_settings(); break;
    case MenuHotkey::f2: menu_display_settings(); break;
    case MenuHotkey::f5:
      menu_show_notice("Cheats are not implemented in this build.\nThis menu does not apply cheat codes.");
      break;
    case MenuHotkey::f8: menu_controller_settings(); break;
    case MenuHotkey::f9: menu_show_notice(menu_diagnostics_text()); break;
  }
  diag_watchdog_suspend(0);
  input_mouse_release();
  input_arm_post_load_hold();
}
