/*
 * Gives every hook a do-nothing answer, so that the menus can call any of them before the shell
 * has put its own in place.
 */
#include "menus/hooks/shell.h"

MenusShellHooks menus_shell_hooks = {
    .shell_host_window = []() -> SDL_Window* { return nullptr; },
    .shell_may_show_dialogs = [] { return false; },
    .shell_settings_set = [](const char*, const char*) {},
    .shell_settings_save = [] { return false; },
    .shell_settings_path = [] { return std::string(); },
    .shell_controller_settings =
        [] {
          // Static because the returned source holds only a pointer to the map, which must stay
          // valid after the lambda returns.
          static const std::map<std::string, std::string> nothing;
          return ControllerSettingsSource{&nothing, [](const std::string&, int fallback) { return fallback; }};
        },
    .shell_export_display_env = [] {},
    .shell_set_window_mode = [](unsigned) { return -1; },
    .shell_set_fullscreen_setting = [](int32_t) {},
    .shell_netplay_is_host = [] { return 0; },
    .shell_netplay_save_slot = [](int) { return 0; },
    .shell_netplay_load_slot = [](int) { return 0; },
    .shell_present_last_frame = [] {},
};
