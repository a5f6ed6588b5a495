// The menus the function keys open (F1 Game settings, F2 Display, F5 cheat
// status, F8 Controllers, F9 diagnostics) and what surrounds each of them.
#pragma once

#include <string>

enum class MenuHotkey { f1, f2, f5, f8, f9 };

// Runs the key's menu; during netplay only says that settings cannot change.
// Afterwards host input is held back until the keys are released.
void menu_run_hotkey(MenuHotkey key);
void menu_game_settings();
// The F9 text, built from the window, the renderer and the settings file.
std::string menu_diagnostics_text();
