// Answers of the host key map: a key event's action, a held action key and
// an action key's label.
#include <SDL3/SDL_keyboard.h>

#include <cctype>
#include <cstring>

#include "input/host_keymap.h"
#include "input/keybinds.h"

namespace {

// Shift, Ctrl and Alt as wanted or not; GUI, Num Lock and the like do not count.
struct ModifierClass {
  bool ctrl, alt, shift;
  bool operator==(const ModifierClass&) const = default;
};

// One bit of a group is enough, so left Shift (0x0001) and right Shift (0x0002) give the same
// class. Bits outside the three groups drop out here.
ModifierClass class_of(uint32_t modifiers) {
  return {(modifiers & kHostKeyCtrl) != 0, (modifiers & kHostKeyAlt) != 0, (modifiers & kHostKeyShift) != 0};
}

// Null for a value outside the enum's range. Otherwise it points into the live map, whose contents
// the next host_keymap call replaces.
const HostKeyActionBindings* bindings_of(HostKeyAction action) {
  const int index = int(action);
  return index >= 0 && index < kHostKeyActions ? &input_host_keymap().actions[index] : nullptr;
}

// Whether one of the action's bindings of the modifiers' class passes the test.
template <typename Test>
bool any_binding(HostKeyAction action, uint32_t modifiers, Test test) {
  const HostKeyActionBindings* bindings = bindings_of(action);
  if (bindings == nullptr) return false;
  for (int i = 0; i < bindings->count; ++i) {
    const HostKeyBinding& binding = bindings->bindings[i];
    // The classes must be equal, not merely contain the wanted modifiers: a binding of plain F
    // does not fire while Ctrl is down.
    if (class_of(binding.modifiers) == class_of(modifiers) && test(binding)) return true;
  }
  return false;
}

// The menu font has no glyph for these one-character key names.
const char* word_for_symbol(char symbol) {
  // An entry's string holds the characters that share its word, so '<' and ',' both give COMMA.
  // The symbol must not be '\0', because strchr would find the terminator of the first string and
  // answer APOS.
  static const struct {
    const char* symbols;
    const char* word;
  } kWords[] = {{"\"'", "APOS"}, {"+", "PLUS"},  {",<", "COMMA"}, {"-_", "MINUS"}, {".>", "DOT"},
                {"/?", "SLASH"}, {":;", "SEMI"}, {"=", "EQUAL"},  {"[{", "LBRK"},  {"\\|", "BSLH"},
                {"]}", "RBRK"},  {"`~", "GRAVE"}};
  for (const auto& entry : kWords)
    if (std::strchr(entry.symbols, symbol) != nullptr) return entry.word;
  return nullptr;
}

// Appends to a caller's buffer that it does not own. The text stays terminated after each call and
// is cut when the buffer is full. The length must be at least 1, since the constructor already
// writes the terminator.
class Label {
 public:
  Label(char* buffer, size_t length) : buffer_(buffer), length_(length) { buffer_[0] = '\0'; }
  void append(const char* text) {
    // One place is kept for the terminator: a length of 8 stores at most 7 characters.
    for (; *text != '\0' && used_ + 1 < length_; ++text) buffer_[used_++] = *text;
    buffer_[used_] = '\0';
  }
  // In upper case, with '?' for what the font lacks.
  void append_key_name(const char* name) {
    for (; *name != '\0' && used_ + 1 < length_; ++name) {
      const char upper = char(std::toupper(static_cast<unsigned char>(*name)));
      // Characters past 'Z', such as '_', become '?', and so does each byte of a non-ASCII
      // character.
      buffer_[used_++] = upper >= ' ' && upper <= 'Z' ? upper : '?';
    }
    buffer_[used_] = '\0';
  }

 private:
  char* buffer_;
  size_t length_;
  size_t used_ = 0;
};

}  // namespace

bool input_hotkey_matches(HostKeyAction action, int32_t keycode, int32_t scancode, uint32_t modifiers) {
  if (input_hotkey_matches_keycode(action, keycode, modifiers)) return true;
  // Bindings whose name has no scancode store 0. Without the test for a positive value, an event
  // with scancode 0 would match them.
  return scancode > 0 && any_binding(action, modifiers, [scancode](const HostKeyBinding& binding) {
           return binding.scancode == scancode;
         });
}

bool input_hotkey_matches_keycode(HostKeyAction action, int32_t keycode, uint32_t modifiers) {
  return any_binding(action, modifiers,
                     [keycode](const HostKeyBinding& binding) { return binding.keycode == keycode; });
}

bool input_hotkey_held(HostKeyAction action, const bool* keys, uint32_t modifiers) {
  return keys != nullptr && any_binding(action, modifiers, [keys](const HostKeyBinding& binding) {
           // The range check comes before the array access and keeps the index within 1..511. A
           // binding without a scancode therefore never counts as held, though it can still match
           // an event by keycode.
           return binding.scancode >= 1 && binding.scancode <= kKeyScancodeLast && keys[binding.scancode];
         });
}

const char* input_hotkey_label(HostKeyAction action, char* buffer, size_t length) {
  if (buffer == nullptr || length == 0) return "";
  Label label(buffer, length);
  const HostKeyActionBindings* bindings = bindings_of(action);
  if (bindings == nullptr) return buffer;
  if (bindings->count == 0) {
    if (action == HostKeyAction::SaveStateMenu && bindings->explicitly_unbound == 0) label.append("F7");
    return buffer;
  }
  // The prefixes come in a fixed order whatever the file wrote, so "shift+ctrl+f" reads
  // "Ctrl+Shift+F". The Fullscreen default gives "Alt+RETURN", as just the key name is put in
  // upper case.
  const HostKeyBinding& binding = bindings->bindings[0];
  if ((binding.modifiers & kHostKeyCtrl) != 0) label.append("Ctrl+");
  if ((binding.modifiers & kHostKeyAlt) != 0) label.append("Alt+");
  if ((binding.modifiers & kHostKeyShift) != 0) label.append("Shift+");
  const char* name = SDL_GetKeyName(SDL_Keycode(binding.keycode));
  if (name == nullptr || name[0] == '\0') name = "?";
  const char* word = name[1] == '\0' ? word_for_symbol(name[0]) : nullptr;
  label.append_key_name(word != nullptr ? word : name);
  return buffer;
}
