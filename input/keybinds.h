// Keyboard keys and mouse buttons that drive a pad: five players, 24 rows
// each (16 buttons, 8 stick directions) with a primary and a secondary key,
// kept in keybinds.ini beside the program. A latched key (one the mouse
// controls used for a host function) does not reach the pad until it has been
// seen released.
#pragma once

#include <cstdint>
#include <string>

// Key codes: 0 unbound, 1..511 SDL scancodes, 513..517 mouse buttons 1..5.
constexpr int32_t kKeyUnbound = 0;
constexpr int32_t kKeyScancodeLast = 511;
constexpr int32_t kKeyMouseBase = 512;
constexpr int32_t kKeyMouseLast = 517;
constexpr int kKeyCodeCount = 518;
constexpr int kKeyboardStateSize = 512;

constexpr int kKeybindPlayers = 5;
constexpr int kKeybindRows = 24;

// Reading and writing keybinds.ini.
std::string input_keybinds_path(const char* program_path);
void input_load_keybinds(const char* program_path);
void input_save_keybinds();
void input_write_keybinds(const std::string& path);
int32_t input_parse_key_name(const char* text);
// The name keybinds.ini writes for a code: "None", "Mouse1".."Mouse5" or
// SDL's scancode name.
std::string input_key_code_name(int32_t code);

// The held tests read SDL's array of 512 key states (indexed by scancode)
// and SDL's mouse buttons.
bool input_keybind_held(const bool* keys, int player, int row);
// Active-low word of the 16 button rows; -1 for a bad player or no state.
int32_t input_keybind_pad_buttons(const bool* keys, int player);
// Held stick rows overwrite LX, LY, RX, RY; idle rows leave them.
void input_keybind_stick_axes(const bool* keys, int player, uint8_t axes[4]);
bool input_keybind_dpad_held(const bool* keys, int player);

// A code set on a row is taken off every other place of the player's table.
void input_keybind_set_primary(int player, int row, int32_t code);
void input_keybind_set_secondary(int player, int row, int32_t code);
void input_keybind_defaults(int player);
// As a file gives them: both codes replaced, nothing else touched.
void input_keybind_set_row(int player, int row, int32_t primary, int32_t secondary);
// The default layout's primaries; the secondaries stay.
void input_keybind_restore_primaries(int player);
int32_t input_keybind_primary(int player, int row);
int32_t input_keybind_secondary(int player, int row);
int input_keybind_row_count();
const char* input_keybind_row_key(int row);
const char* input_keybind_row_label(int row);

void input_key_latch(int player, int32_t code);
void input_key_unlatch(int player, int32_t code);
bool input_key_latched(int player, int32_t code);
// The key states with player 1's latched keys cleared; zeros for no state.
void input_keyboard_state_unlatched(const bool* keys, bool out[kKeyboardStateSize]);
