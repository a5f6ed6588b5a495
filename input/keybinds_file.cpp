// keybinds.ini: found beside the program, written with the current table
// when missing, read section by section into the table.
#include <SDL3/SDL_scancode.h>
#include <SDL3/SDL_keyboard.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "input/keybinds.h"
#include "input/text_lines.h"
#include "platform/platform.h"
#include "platform/print.h"

namespace {

constexpr char kFileName[] = "keybinds.ini";
// Longer lines are not bindings anyone wrote; they are skipped whole.
constexpr size_t kLongestLine = 255;

// Written at the top of each saved file. The '#' lines and the closing blank line are skipped when
// the file is read back.
constexpr const char* kHeader[] = {
    "# Varnlode Keyboard Keybinds (keyboard -> DualShock).",
    "# Edit values and restart, or rebind live in the launcher's Controls page.",
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,",
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,",
    "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.",
    "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),",
    "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.",
    "# Each input accepts an optional SECOND binding after a comma - both",
    "# assert the input:  cross = X, Mouse1",
    "#",
    "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,",
    "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right",
    "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).",
    "#",
    "# Every player slot defaults to the same keyboard map. Rebind per slot",
    "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").",
    "",
};

struct KeyAlias {
  const char* name;
  int32_t code;
};

// Names must be in lower case here, because the text is lowered before the comparison. SDL's own
// names are tried first, so an entry counts only where SDL does not know the name.
constexpr KeyAlias kAliases[] = {
    {"enter", 40},      {"return", 40},     {"tab", 43},       {"space", 44},        {"lshift", 225},
    {"rshift", 229},    {"lctrl", 224},     {"rctrl", 228},    {"lalt", 226},        {"ralt", 230},
    {"backslash", 49},  {"esc", 41},        {"escape", 41},    {"backspace", 42},    {"none", 0},
    {"lmb", 513},       {"mouse left", 513}, {"mmb", 514},     {"mouse middle", 514}, {"rmb", 515},
    {"mouse right", 515}, {"mouse x1", 516}, {"mouse x2", 517},
};

// Set by input_load_keybinds and used by input_save_keybinds, so a save goes to the file that was
// loaded.
std::string remembered_path;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Player 1..5 of a "[playerN]" header; 0 for any other header.
int section_player(std::string_view header) {
  constexpr std::string_view kPrefix = "player";
  // The comparison is case-sensitive: "[Player1]" gives 0 and its lines are skipped.
  if (header.substr(0, kPrefix.size()) != kPrefix) return 0;
  header = input_trim(header.substr(kPrefix.size()));
  int number = 0;
  for (const char c : header) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    number = number * 10 + (c - '0');
    // Testing after each digit rejects "player12" at 12 and also keeps a long run of digits from
    // overflowing. Text after the number is ignored, so "player2 left" is player 2.
    if (number > kKeybindPlayers) return 0;
  }
  return number;
}

// The key must already be in lower case, like the row names.
int row_of(std::string_view key) {
  for (int row = 0; row < kKeybindRows; ++row)
    if (key == input_keybind_row_key(row)) return row;
  return -1;
}

void bind_row(int player, int row, std::string_view value) {
  const size_t comma = value.find(',');
  // The parser needs a terminated string, which a piece of a view is not, hence the copy. Without
  // a comma, substr takes the whole value.
  const int32_t primary = input_parse_key_name(std::string(input_trim(value.substr(0, comma))).c_str());
  const int32_t secondary = comma == std::string_view::npos
                                ? kKeyUnbound
                                : input_parse_key_name(std::string(input_trim(value.substr(comma + 1))).c_str());
  // Sets the pair as written, so a key that two rows share stays on both.
  input_keybind_set_row(player, row, primary, secondary);
}

// Secondaries do not count: a player with nothing but secondary keys is still reported as unbound.
bool all_primaries_unbound(int player) {
  for (int row = 0; row < kKeybindRows; ++row)
    if (input_keybind_primary(player, row) != kKeyUnbound) return false;
  return true;
}

void read_keybinds(std::ifstream& in) {
  // Player 0 means no valid section yet, so bindings before the first header or under an unknown
  // one are skipped.
  int player = 0;
  input_read_lines(in, kLongestLine, [&player](std::string_view raw) {
    const std::string_view line = input_trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') return;
    if (line[0] == '[') {
      const std::string_view inside = line.substr(1);
      player = section_player(inside.substr(0, inside.find(']')));
      return;
    }
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || player == 0) return;
    // Lowering the name lets "Cross" find the "cross" row. An unknown name is skipped, and rows
    // the file does not mention keep the codes they had.
    const int row = row_of(input_lower(input_trim(line.substr(0, equals))));
    if (row >= 0) bind_row(player, row, input_trim(line.substr(equals + 1)));
  });
  // Runs after the whole file is read, since a row set late may be the one that counts. A player
  // whose primaries are all "None" gets the default ones back and keeps the secondaries from the
  // file.
  for (int number = 1; number <= kKeybindPlayers; ++number)
    if (all_primaries_unbound(number)) input_keybind_restore_primaries(number);
}

}  // namespace

std::string input_keybinds_path(const char* program_path) {
  const std::string path = program_path != nullptr ? program_path : "";
  if (path.empty()) return kFileName;
  // A trailing separator marks a folder: "games/" gives "games/keybinds.ini".
  if (is_separator(path.back())) return path + kFileName;
  // The path's size stands for no separator found, which no real index can equal.
  size_t last_separator = path.size();
  for (size_t i = path.size(); i-- > 0;)
    if (is_separator(path[i])) {
      last_separator = i;
      break;
    }
  const bool has_separator = last_separator != path.size();
  const std::string last = has_separator ? path.substr(last_separator + 1) : path;
  // Programs here carry no extension: a name without a dot is a folder only
  // when it is not the program file itself.
  std::error_code error;
  // The error_code overload does not throw; a path that cannot be examined counts as not a regular
  // file and so as a folder. For "/opt/pad/run", a program file gives "/opt/pad/keybinds.ini", a
  // folder "/opt/pad/run/keybinds.ini". A last part with a dot is taken for a file without looking
  // at the disk.
  if (last.find('.') == std::string::npos && !std::filesystem::is_regular_file(path, error))
    return path + "/" + kFileName;
  return has_separator ? path.substr(0, last_separator + 1) + kFileName : std::string(kFileName);
}

void input_load_keybinds(const char* program_path) {
  // Remembered before the file is touched, so a later save goes here even when reading fails.
  remembered_path = input_keybinds_path(program_path);
  std::error_code error;
  // Only a file that is not there gets the table written; one that exists
  // but cannot be read (a link leading nowhere included) keeps the player's
  // bindings on disk untouched.
  if (std::filesystem::symlink_status(remembered_path, error).type() == std::filesystem::file_type::not_found) {
    input_write_keybinds(remembered_path);
    return;
  }
  std::ifstream in(remembered_path, std::ios::binary);
  // On failure the table stays as it was.
  if (!in) return;
  read_keybinds(in);
  platform_print_stdout("[Keybinds] Loaded %s\n", remembered_path.c_str());
}

// Before any load the path is empty and the bare file name puts the file in the working directory.
void input_save_keybinds() { input_write_keybinds(remembered_path.empty() ? kFileName : remembered_path); }

void input_write_keybinds(const std::string& path) {
  // The file is built anew from the header and the table, so comments a player added by hand do
  // not survive a save.
  std::string text;
  for (const char* line : kHeader) text.append(line).push_back('\n');
  char line[256];
  for (int player = 1; player <= kKeybindPlayers; ++player) {
    std::snprintf(line, sizeof line, "[player%d]\n", player);
    text += line;
    for (int row = 0; row < kKeybindRows; ++row) {
      const int32_t secondary = input_keybind_secondary(player, row);
      const std::string primary_name = input_key_code_name(input_keybind_primary(player, row));
      // The comma keeps the second place apart when the first is empty: "None, Mouse1" is read
      // back as a secondary. The width of 9 lines up the equals signs, as the longest row names
      // have 8 characters.
      if (secondary != kKeyUnbound)
        std::snprintf(line, sizeof line, "%-9s = %s, %s\n", input_keybind_row_key(row), primary_name.c_str(),
                      input_key_code_name(secondary).c_str());
      else
        std::snprintf(line, sizeof line, "%-9s = %s\n", input_keybind_row_key(row), primary_name.c_str());
      text += line;
    }
    text += '\n';
  }
  // Written beside and moved into place: a crash mid-write keeps the old file.
  std::string error;
  if (!platform_replace_file(path, text.data(), text.size(), error)) return;
  platform_print_stdout("[Keybinds] Wrote %s\n", path.c_str());
}

int32_t input_parse_key_name(const char* text) {
  if (text == nullptr || text[0] == '\0') return kKeyUnbound;
  // SDL's names come first, then the aliases, then the numbered mouse buttons. SDL knows "Return"
  // itself, while "Enter" falls through to its alias; both give 40.
  const SDL_Scancode scancode = SDL_GetScancodeFromName(text);
  if (scancode != SDL_SCANCODE_UNKNOWN) return int32_t(scancode);
  const std::string lower = input_lower(text);
  for (const KeyAlias& alias : kAliases)
    if (lower == alias.name) return alias.code;
  // Exactly one digit from 1 to 5 is accepted: "Mouse4" gives 512 + 4 = 516, and "mouse12" is too
  // long and ends up unbound.
  if (lower.size() == 6 && lower.compare(0, 5, "mouse") == 0 && lower[5] >= '1' && lower[5] <= '5')
    return kKeyMouseBase + (lower[5] - '0');
  return kKeyUnbound;
}

std::string input_key_code_name(int32_t code) {
  if (code > kKeyMouseBase && code <= kKeyMouseLast) return "Mouse" + std::to_string(code - kKeyMouseBase);
  // Catches 0, negative codes, 512 and anything above the mouse codes, so SDL is asked just about
  // 1 to 511.
  if (code < 1 || code > kKeyScancodeLast) return "None";
  const char* name = SDL_GetScancodeName(SDL_Scancode(code));
  // SDL gives an empty name for scancodes it has no name for, and those are written as "None".
  return name != nullptr && name[0] != '\0' ? name : "None";
}
