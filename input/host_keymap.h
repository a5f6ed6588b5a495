// Host functions bound to keys in the KeyMap section of config.ini: up to
// four bindings an action, each a key with Shift, Ctrl and Alt wanted or not;
// actions the file leaves out get their default keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

enum class HostKeyAction {
  Fullscreen,
  Turbo,
  VolumeUp,
  VolumeDown,
  DisplayPerf,
  Rewind,
  SaveStateMenu,
  Scanlines,
  TurboToggle,
  CaptureMark,
};
constexpr int kHostKeyActions = 10;
constexpr int kHostKeyBindingsPerAction = 4;

// Modifier bits as SDL gives them: either Shift, either Ctrl, either Alt.
constexpr uint32_t kHostKeyShift = 0x0003;
constexpr uint32_t kHostKeyCtrl = 0x00C0;
constexpr uint32_t kHostKeyAlt = 0x0300;

struct HostKeyBinding {
  int32_t keycode;
  int32_t scancode;  // 0 when SDL knows no scancode of the name
  uint32_t modifiers;
};

struct HostKeyActionBindings {
  HostKeyBinding bindings[kHostKeyBindingsPerAction];
  int32_t count;
  int32_t explicitly_unbound;  // the file named the action with no key
};

struct HostKeyMap {
  HostKeyActionBindings actions[kHostKeyActions];
};

// Loads the map from a config.ini (null or empty: defaults only).
void host_keymap(const char* path);
void input_hotkey_defaults();
const HostKeyMap& input_host_keymap();

// Whether a key event with these modifiers triggers the action: the
// modifier classes must be equal, the key must equal by keycode or scancode
// (by keycode alone when scancode is 0 or less).
bool input_hotkey_matches(HostKeyAction action, int32_t keycode, int32_t scancode, uint32_t modifiers);
// The same test by keycode alone.
bool input_hotkey_matches_keycode(HostKeyAction action, int32_t keycode, uint32_t modifiers);
// Whether one of the action's keys is down in SDL's 512 key states with the
// current modifiers of its class.
bool input_hotkey_held(HostKeyAction action, const bool* keys, uint32_t modifiers);
// The first binding's name in the menu font's characters ("Ctrl+F",
// "KEYPAD +"); the buffer, or "" for no buffer.
const char* input_hotkey_label(HostKeyAction action, char* buffer, size_t length);
// Whether the names are equal in any letter case; false when b is null.
bool input_hotkey_name_equals(std::string_view a, const char* b);
