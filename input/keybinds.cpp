// The keybind table, its latches and the held tests the pad readers use.
#include "input/keybinds.h"

#include <SDL3/SDL_mouse.h>

#include <algorithm>

namespace {

// The key is the row's name in keybinds.ini. The pad bit is the one cleared in the active-low word
// while the row is held, and 0 for stick directions, which set axis bytes instead.
struct KeyBindRow {
  const char* key;
  const char* label;
  uint16_t pad_bit;
};

// The row order is fixed: the d-pad is rows 0 to 3, the buttons are 0 to 15 and the sticks 16 to
// 23. kDpadRows, kButtonRows, kDefaultLayout and StickRow depend on it, so moving a row means
// changing them too.
constexpr KeyBindRow kRows[kKeybindRows] = {
    {"up", "Up", 0x0010},
    {"down", "Down", 0x0040},
    {"left", "Left", 0x0080},
    {"right", "Right", 0x0020},
    {"cross", "Cross (X)", 0x4000},
    {"circle", "Circle (O)", 0x2000},
    {"square", "Square", 0x8000},
    {"triangle", "Triangle", 0x1000},
    {"l1", "L1", 0x0400},
    {"r1", "R1", 0x0800},
    {"l2", "L2", 0x0100},
    {"r2", "R2", 0x0200},
    {"l3", "L3 (stick)", 0x0002},
    {"r3", "R3 (stick)", 0x0004},
    {"start", "Start", 0x0008},
    {"select", "Select", 0x0001},
    {"ls_up", "L-Stick Up", 0},
    {"ls_down", "L-Stick Down", 0},
    {"ls_left", "L-Stick Left", 0},
    {"ls_right", "L-Stick Right", 0},
    {"rs_up", "R-Stick Up", 0},
    {"rs_down", "R-Stick Down", 0},
    {"rs_left", "R-Stick Left", 0},
    {"rs_right", "R-Stick Right", 0},
};
constexpr int kButtonRows = 16;
constexpr int kDpadRows = 4;

// The arrow keys drive both the d-pad and the left stick.
constexpr int32_t kDefaultLayout[kKeybindRows] = {82, 81, 80, 79, 27, 22, 29, 4,  20, 26, 8, 21,
                                                  23, 28, 40, 229, 82, 81, 80, 79, 0, 0, 0, 0};

enum StickRow { ls_up = 16, ls_down, ls_left, ls_right, rs_up, rs_down, rs_left, rs_right };

// Players are numbered from 1 outside and indexed from 0 here. Latches are kept per player and by
// key code, so one latch covers every row of that player bound to the code.
struct KeyBindTable {
  int32_t primary[kKeybindPlayers][kKeybindRows];
  int32_t secondary[kKeybindPlayers][kKeybindRows];
  uint8_t latched[kKeybindPlayers][kKeyCodeCount];
};

// Zero initialization leaves the secondaries unbound and the latches clear; the primaries alone
// need copying.
KeyBindTable make_initial_table() {
  KeyBindTable table{};
  for (auto& player : table.primary) std::copy(std::begin(kDefaultLayout), std::end(kDefaultLayout), player);
  return table;
}

KeyBindTable table = make_initial_table();

bool valid_player(int player) { return player >= 1 && player <= kKeybindPlayers; }
bool valid_row(int row) { return row >= 0 && row < kKeybindRows; }
bool valid_latch_code(int32_t code) { return code >= 1 && code <= kKeyMouseLast; }

bool code_down(const bool* keys, int32_t code) {
  // Scancodes are looked up in the caller's array, while mouse codes ask SDL for the live button
  // state: 513 - 512 = button 1. Code 0, unbound, is never down.
  if (code >= 1 && code <= kKeyScancodeLast) return keys[code];
  if (code > kKeyMouseBase && code <= kKeyMouseLast)
    return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_MASK(code - kKeyMouseBase)) != 0;
  return false;
}

// A latched key counts as released; its latch goes once it is seen up.
bool counts_down(const bool* keys, int player, int32_t code) {
  const bool down = code_down(keys, code);
  // This test changes state: the first read that sees the key up removes the latch, and the next
  // press counts again. Until then a held key reads as released.
  if (input_key_latched(player, code)) {
    if (!down) input_key_unlatch(player, code);
    return false;
  }
  return down;
}

void set_axis(const bool* keys, int player, int row, uint8_t* axis, uint8_t value) {
  if (input_keybind_held(keys, player, row)) *axis = value;
}

// Sets a row's code in one of a player's two tables; a key serves one row
// and one place only.
void set_code(int32_t* own, int32_t* other, int row, int32_t code) {
  // Both tables are searched, the row's own other place included. Setting a primary to 82 on a row
  // other than these two would clear it from "up" and "ls_up", which share that key by default.
  if (code != kKeyUnbound)
    for (int each = 0; each < kKeybindRows; ++each) {
      if (each != row && own[each] == code) own[each] = kKeyUnbound;
      if (other[each] == code) other[each] = kKeyUnbound;
    }
  own[row] = code;
}

}  // namespace

bool input_keybind_held(const bool* keys, int player, int row) {
  if (keys == nullptr || !valid_player(player) || !valid_row(row)) return false;
  return counts_down(keys, player, table.primary[player - 1][row]) ||
         counts_down(keys, player, table.secondary[player - 1][row]);
}

int32_t input_keybind_pad_buttons(const bool* keys, int player) {
  if (keys == nullptr || !valid_player(player)) return -1;
  uint16_t word = 0xFFFF;
  for (int row = 0; row < kButtonRows; ++row)
    if (input_keybind_held(keys, player, row)) word = uint16_t(word & ~kRows[row].pad_bit);
  return word;
}

void input_keybind_stick_axes(const bool* keys, int player, uint8_t axes[4]) {
  if (keys == nullptr || !valid_player(player) || axes == nullptr) return;
  // The order settles opposite keys: right is tested after left and down after up, so with both
  // held the axis ends at 255.
  set_axis(keys, player, ls_left, &axes[0], 0);
  set_axis(keys, player, ls_right, &axes[0], 255);
  set_axis(keys, player, ls_up, &axes[1], 0);
  set_axis(keys, player, ls_down, &axes[1], 255);
  set_axis(keys, player, rs_left, &axes[2], 0);
  set_axis(keys, player, rs_right, &axes[2], 255);
  set_axis(keys, player, rs_up, &axes[3], 0);
  set_axis(keys, player, rs_down, &axes[3], 255);
}

bool input_keybind_dpad_held(const bool* keys, int player) {
  bool held = false;
  // The call stands to the left of || so that the remaining rows are still tested once one is
  // held. Those tests also clear latches, which an early exit would skip.
  for (int row = 0; row < kDpadRows; ++row) held = input_keybind_held(keys, player, row) || held;
  return held;
}

void input_keybind_set_primary(int player, int row, int32_t code) {
  if (valid_player(player) && valid_row(row))
    set_code(table.primary[player - 1], table.secondary[player - 1], row, code);
}

void input_keybind_set_secondary(int player, int row, int32_t code) {
  if (valid_player(player) && valid_row(row))
    set_code(table.secondary[player - 1], table.primary[player - 1], row, code);
}

void input_keybind_set_row(int player, int row, int32_t primary, int32_t secondary) {
  if (!valid_player(player) || !valid_row(row)) return;
  // Written straight into the tables, without set_code's search. Loading "ls_up = Up" through
  // set_code would take the key off "up", and the default layout needs it on both.
  table.primary[player - 1][row] = primary;
  table.secondary[player - 1][row] = secondary;
}

void input_keybind_restore_primaries(int player) {
  if (valid_player(player)) std::copy(std::begin(kDefaultLayout), std::end(kDefaultLayout), table.primary[player - 1]);
}

void input_keybind_defaults(int player) {
  if (!valid_player(player)) return;
  input_keybind_restore_primaries(player);
  // Latches are left alone, so a key that is held during the reset stays ignored until it is
  // released.
  std::fill(std::begin(table.secondary[player - 1]), std::end(table.secondary[player - 1]), kKeyUnbound);
}

int32_t input_keybind_primary(int player, int row) {
  // A bad player or row gives 0, the same value as an unbound place.
  return valid_player(player) && valid_row(row) ? table.primary[player - 1][row] : 0;
}

int32_t input_keybind_secondary(int player, int row) {
  return valid_player(player) && valid_row(row) ? table.secondary[player - 1][row] : 0;
}

int input_keybind_row_count() { return kKeybindRows; }
const char* input_keybind_row_key(int row) { return valid_row(row) ? kRows[row].key : ""; }
const char* input_keybind_row_label(int row) { return valid_row(row) ? kRows[row].label : ""; }

void input_key_latch(int player, int32_t code) {
  // Code 0 is refused, so the unbound code can never be latched. Codes beyond the array are
  // ignored as well.
  if (valid_player(player) && valid_latch_code(code)) table.latched[player - 1][code] = 1;
}

void input_key_unlatch(int player, int32_t code) {
  if (valid_player(player) && valid_latch_code(code)) table.latched[player - 1][code] = 0;
}

bool input_key_latched(int player, int32_t code) {
  return valid_player(player) && valid_latch_code(code) && table.latched[player - 1][code] != 0;
}

void input_keyboard_state_unlatched(const bool* keys, bool out[kKeyboardStateSize]) {
  if (keys == nullptr) {
    std::fill(out, out + kKeyboardStateSize, false);
    return;
  }
  // Only reads the latches. Unlike counts_down it does not remove the latch of a key that is up,
  // so a copy made here has no effect on later held tests.
  for (int code = 0; code < kKeyboardStateSize; ++code) out[code] = keys[code] && !input_key_latched(1, code);
}
