// Reading the KeyMap section of config.ini into the host key map.
#include "input/host_keymap.h"

#include <SDL3/SDL_keyboard.h>

#include <fstream>
#include <string>
#include <string_view>

#include "input/text_lines.h"
#include "platform/print.h"

namespace {

// Longer lines are skipped whole rather than read as several lines.
constexpr size_t kLongestLine = 511;
// A longer value is cut here before it is split at commas, so a binding that straddles the limit
// is looked up by what is left of its name.
constexpr size_t kLongestValue = 255;

// Indexed by the HostKeyAction value, so the order must follow the enum. The same holds for
// kDefaults below.
constexpr const char* kActionNames[kHostKeyActions] = {
    "Fullscreen", "Turbo", "VolumeUp", "VolumeDown", "DisplayPerf",
    "Rewind", "SaveStateMenu", "Scanlines", "TurboToggle", "CaptureMark",
};

struct DefaultBindings {
  HostKeyBinding bindings[2];
  int32_t count;
};

// Keycode, scancode and modifiers per binding. The key 0x66 serves two actions, Fullscreen with
// Ctrl and DisplayPerf without, which works because matching compares modifier classes exactly.
// Rewind has no default key.
constexpr DefaultBindings kDefaults[kHostKeyActions] = {
    {{{13, 40, kHostKeyAlt}, {0x66, 9, kHostKeyCtrl}}, 2},
    {{{9, 43, 0}}, 1},
    {{{0x40000057, 87, 0}}, 1},
    {{{0x40000056, 86, 0}}, 1},
    {{{0x66, 9, 0}}, 1},
    {{}, 0},
    {{{0x40000040, 64, 0}}, 1},
    {{{0x4000003F, 63, 0}}, 1},
    {{{0x40000042, 66, 0}}, 1},
    {{{0x6D, 16, kHostKeyCtrl}}, 1},
};

struct ModifierPrefix {
  std::string_view text;
  uint32_t bits;
};
constexpr ModifierPrefix kPrefixes[] = {{"shift+", kHostKeyShift}, {"ctrl+", kHostKeyCtrl}, {"alt+", kHostKeyAlt}};

// Declared ahead because the initializer of keymap calls it before its body appears.
HostKeyMap with_defaults();

// Until a config.ini is read the default keys apply.
HostKeyMap keymap = with_defaults();

int action_named(std::string_view name) {
  for (int action = 0; action < kHostKeyActions; ++action)
    if (input_hotkey_name_equals(name, kActionNames[action])) return action;
  return -1;
}

bool binds_nothing(std::string_view item) {
  return item.empty() || input_hotkey_name_equals(item, "(unbound)") || input_hotkey_name_equals(item, "None");
}

void add_binding(HostKeyActionBindings& action, std::string_view item) {
  item = input_trim(item);
  if (binds_nothing(item)) return;
  uint32_t modifiers = 0;
  // Repeats the pass until no prefix matches, so modifiers may come in any order. "Alt+Ctrl+F"
  // loses "alt+" in the first pass and "ctrl+" in the second, leaving "F" with 0x0300 | 0x00C0 =
  // 0x03C0. A space before the plus sign stops the match and leaves the modifier in the key name.
  for (bool consumed = true; consumed;) {
    consumed = false;
    for (const ModifierPrefix& prefix : kPrefixes)
      if (item.size() >= prefix.text.size() && input_lower(item.substr(0, prefix.text.size())) == prefix.text) {
        modifiers |= prefix.bits;
        item.remove_prefix(prefix.text.size());
        consumed = true;
      }
  }
  const std::string name(input_trim(item));
  if (name.empty()) return;
  const SDL_Keycode keycode = SDL_GetKeyFromName(name.c_str());
  if (keycode == SDLK_UNKNOWN) {
    platform_print_stderr("host_keymap: unknown key '%s'\n", name.c_str());
    return;
  }
  // Tested after the name lookup, so an unknown name is still reported when the action is full.
  // Known keys beyond the fourth are dropped without a message.
  if (action.count >= kHostKeyBindingsPerAction) return;
  action.bindings[action.count++] = {int32_t(keycode), int32_t(SDL_GetScancodeFromName(name.c_str())), modifiers};
}

void bind_action(HostKeyActionBindings& action, std::string_view value) {
  // Starting from nothing makes a later line for the same action replace an earlier one instead of
  // adding to it.
  action.count = 0;
  action.explicitly_unbound = 0;
  value = value.substr(0, kLongestValue);
  for (size_t start = 0;;) {
    const size_t comma = value.find(',', start);
    add_binding(action, value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // Reached by "None", an empty value or names SDL does not know. The mark keeps fill_defaults
  // from giving the action its default key back.
  if (action.count == 0) action.explicitly_unbound = 1;
}

void read_keymap(std::ifstream& in) {
  bool in_keymap = false;
  input_read_lines(in, kLongestLine, [&in_keymap](std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line[0] == '#' || line[0] == ';') return;
    if (line[0] == '[') {
      const std::string_view inside = line.substr(1);
      // Without a closing bracket find gives npos and the whole rest of the line is the section
      // name. Any other header ends the KeyMap section, and a later [KeyMap] opens it again.
      in_keymap = input_hotkey_name_equals(inside.substr(0, inside.find(']')), "KeyMap");
      return;
    }
    const size_t equals = line.find('=');
    if (!in_keymap || equals == std::string_view::npos) return;
    const int action = action_named(input_trim(line.substr(0, equals)));
    if (action >= 0) bind_action(keymap.actions[action], input_trim(line.substr(equals + 1)));
  });
}

void fill_defaults(HostKeyMap& map) {
  for (int action = 0; action < kHostKeyActions; ++action) {
    HostKeyActionBindings& bindings = map.actions[action];
    // Bindings from the file win and an action the file unbound stays empty, so this may run again
    // on a filled map without changing it.
    if (bindings.count != 0 || bindings.explicitly_unbound != 0) continue;
    for (int i = 0; i < kDefaults[action].count; ++i) bindings.bindings[i] = kDefaults[action].bindings[i];
    bindings.count = kDefaults[action].count;
  }
}

HostKeyMap with_defaults() {
  HostKeyMap map{};
  fill_defaults(map);
  return map;
}

}  // namespace

void host_keymap(const char* path) {
  // Cleared before reading, so no binding or unbound mark of an earlier load survives. The
  // defaults must come after the file, since they fill just what it left open.
  keymap = HostKeyMap{};
  if (path != nullptr && path[0] != '\0') {
    std::ifstream in(path, std::ios::binary);
    if (in) read_keymap(in);
  }
  input_hotkey_defaults();
}

void input_hotkey_defaults() { fill_defaults(keymap); }

bool input_hotkey_name_equals(std::string_view a, const char* b) {
  return b != nullptr && input_lower(a) == input_lower(b);
}

const HostKeyMap& input_host_keymap() { return keymap; }
