// Fuzz entry over the config.ini key map reader: every action keeps at most
// four bindings, each a known key with nothing but Shift, Ctrl and Alt, only
// the Rewind action or an explicitly unbound one is left without a key, and
// every label is a terminated text in the menu font.
#include <cstring>

#include "input/host_keymap.h"
#include "tests/support/fuzz_entry.h"
#include "tests/support/fuzz_scratch.h"

std::string fuzz_check(std::span<const uint8_t> input) {
  static const FuzzScratch scratch;
  const std::filesystem::path path = scratch.write("config.ini", input);
  host_keymap(path.c_str());
  const HostKeyMap& map = input_host_keymap();
  for (int index = 0; index < kHostKeyActions; ++index) {
    const HostKeyActionBindings& action = map.actions[index];
    if (action.count < 0 || action.count > kHostKeyBindingsPerAction) return "binding count out of range";
    if (action.count == 0 && action.explicitly_unbound == 0 && HostKeyAction(index) != HostKeyAction::Rewind)
      return "an action the file left out has no default key";
    for (int i = 0; i < action.count; ++i) {
      if (action.bindings[i].keycode == 0) return "a binding without a key";
      if ((action.bindings[i].modifiers & ~(kHostKeyShift | kHostKeyCtrl | kHostKeyAlt)) != 0)
        return "a binding with a modifier the file cannot name";
    }
    char label[24];
    input_hotkey_label(HostKeyAction(index), label, sizeof label);
    if (std::memchr(label, '\0', sizeof label) == nullptr) return "label not terminated";
    for (const char* c = label; *c != '\0'; ++c)
      if (*c < ' ' || *c > 'z') return "label character outside the menu font";
  }
  return "";
}
