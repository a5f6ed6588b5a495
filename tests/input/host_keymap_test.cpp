// The host key map read from real config.ini files: matching with modifier
// classes, defaults and explicit unbinding, the four-binding limit, labels,
// sections and over-long lines.
#include <SDL3/SDL_keyboard.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "input/host_keymap.h"
#include "platform/print.h"
#include "tests/platform/scratch.h"

namespace {

using Action = HostKeyAction;

// Fixture around one loaded key map. The map is shared state that each host_keymap call fills
// again, and the input_hotkey_* calls read it without being handed it, so a test has to load
// before it checks.
class HostKeymap : public testing::Test {
 protected:
  // Replaces config.ini in the scratch folder and reads it at once. The stream is a temporary, so
  // it is flushed and closed at the end of its statement; a named stream still open at the
  // host_keymap call could leave the text unwritten.
  void load(const std::string& text) {
    const std::filesystem::path path = dir_.path() / "config.ini";
    std::ofstream(path, std::ios::binary) << text;
    host_keymap(path.c_str());
  }
  // The result is copied into a std::string while buffer is still alive, so callers may keep it.
  static std::string label(Action action) {
    char buffer[32];
    return input_hotkey_label(action, buffer, sizeof buffer);
  }

  ScratchDir dir_;
};

// One key event against one map. The key and scancode are given separately so that a row can make
// them disagree, as a moved keyboard layout does.
struct MatchCase {
  const char* config;  // nullptr: no file
  Action action;
  SDL_Keycode key;
  SDL_Scancode scancode;
  SDL_Keymod mod;
  bool matches;
};

TEST_F(HostKeymap, KeyEventsMatchByKeyAndModifierClass) {
  // Naming an action replaces its defaults: with this text keypad plus no longer raises the
  // volume, while Turbo, which is not named, keeps Tab. Either side's Shift and Ctrl will do, but
  // a missing Shift or an added Alt fails the match.
  const char* const kShiftCtrlUp = "[KeyMap]\nVolumeUp = Shift+Ctrl+Up\n";
  // One binding more than an action can hold. A to D are kept and E is dropped, and Tab is gone as
  // well because the list replaced the default.
  const char* const kFive = "[KeyMap]\nTurbo = A, B, C, D, E\n";
  const MatchCase cases[] = {
      {nullptr, Action::Fullscreen, SDLK_RETURN, SDL_SCANCODE_RETURN, SDL_KMOD_LALT, true},
      {nullptr, Action::Fullscreen, SDLK_RETURN, SDL_SCANCODE_RETURN, SDL_KMOD_RALT | SDL_KMOD_NUM, true},
      {nullptr, Action::Fullscreen, SDLK_F, SDL_SCANCODE_F, SDL_KMOD_RCTRL, true},
      {nullptr, Action::Fullscreen, SDLK_F, SDL_SCANCODE_F, SDL_KMOD_NONE, false},
      {nullptr, Action::DisplayPerf, SDLK_F, SDL_SCANCODE_F, SDL_KMOD_NONE, true},
      {nullptr, Action::DisplayPerf, SDLK_F, SDL_SCANCODE_F, SDL_KMOD_LCTRL, false},
      // A keyboard layout that moves F: the scancode still matches.
      {nullptr, Action::DisplayPerf, SDLK_U, SDL_SCANCODE_F, SDL_KMOD_NONE, true},
      {nullptr, Action::DisplayPerf, SDLK_U, SDL_SCANCODE_UNKNOWN, SDL_KMOD_NONE, false},
      {nullptr, Action::VolumeUp, SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, SDL_KMOD_NONE, true},
      {nullptr, Action::Rewind, SDLK_R, SDL_SCANCODE_R, SDL_KMOD_NONE, false},
      {nullptr, Action::CaptureMark, SDLK_M, SDL_SCANCODE_M, SDL_KMOD_LCTRL, true},
      {kShiftCtrlUp, Action::VolumeUp, SDLK_UP, SDL_SCANCODE_UP, SDL_KMOD_LSHIFT | SDL_KMOD_LCTRL, true},
      {kShiftCtrlUp, Action::VolumeUp, SDLK_UP, SDL_SCANCODE_UP, SDL_KMOD_RSHIFT | SDL_KMOD_RCTRL, true},
      {kShiftCtrlUp, Action::VolumeUp, SDLK_UP, SDL_SCANCODE_UP, SDL_KMOD_LSHIFT | SDL_KMOD_LCTRL | SDL_KMOD_LALT,
       false},
      {kShiftCtrlUp, Action::VolumeUp, SDLK_UP, SDL_SCANCODE_UP, SDL_KMOD_LCTRL, false},
      {kShiftCtrlUp, Action::VolumeUp, SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, SDL_KMOD_NONE, false},
      {kShiftCtrlUp, Action::Turbo, SDLK_TAB, SDL_SCANCODE_TAB, SDL_KMOD_NONE, true},
      {kFive, Action::Turbo, SDLK_D, SDL_SCANCODE_D, SDL_KMOD_NONE, true},
      {kFive, Action::Turbo, SDLK_E, SDL_SCANCODE_E, SDL_KMOD_NONE, false},
      {kFive, Action::Turbo, SDLK_TAB, SDL_SCANCODE_TAB, SDL_KMOD_NONE, false},
      {"[KeyMap]\nTurbo = None\n", Action::Turbo, SDLK_TAB, SDL_SCANCODE_TAB, SDL_KMOD_NONE, false},
      {"[KeyMap]\nturbo = ctrl+ALT+x, nosuchkey, alt+\n", Action::Turbo, SDLK_X, SDL_SCANCODE_X,
       SDL_KMOD_LCTRL | SDL_KMOD_RALT, true},
      {"[keymap]\nTurbo = G\n", Action::Turbo, SDLK_G, SDL_SCANCODE_G, SDL_KMOD_NONE, true},
      {"[KeyMap2]\nTurbo = G\n", Action::Turbo, SDLK_G, SDL_SCANCODE_G, SDL_KMOD_NONE, false},
      {"[KeyMap2]\nTurbo = G\n", Action::Turbo, SDLK_TAB, SDL_SCANCODE_TAB, SDL_KMOD_NONE, true},
      {"[Other]\nTurbo = G\n[KeyMap]\n\t; Turbo = H\n  # x\nTurbo = I\n", Action::Turbo, SDLK_I, SDL_SCANCODE_I,
       SDL_KMOD_NONE, true},
  };
  for (const MatchCase& c : cases) {
    // A null path gives the built-in defaults. Every row sets up its own map this way, so rows can
    // be reordered or added freely.
    if (c.config != nullptr)
      load(c.config);
    else
      host_keymap(nullptr);
    EXPECT_EQ(input_hotkey_matches(c.action, int32_t(c.key), int32_t(c.scancode), c.mod), c.matches)
        << (c.config != nullptr ? c.config : "(no file)") << " action " << int(c.action) << " key " << c.key
        << " mod " << c.mod;
    // By keycode alone: the event's test without its scancode.
    EXPECT_EQ(input_hotkey_matches_keycode(c.action, int32_t(c.key), c.mod),
              input_hotkey_matches(c.action, int32_t(c.key), 0, c.mod))
        << (c.config != nullptr ? c.config : "(no file)") << " action " << int(c.action) << " key " << c.key;
  }
  // The last row left a map with Turbo on I, so the defaults are restored first. The loop merely
  // shows that both match functions agree when no scancode is given; the two checks below pin the
  // actual answers.
  host_keymap(nullptr);
  // The same U event matched in the table through the scancode of F. Without a scancode nothing
  // ties it to F.
  EXPECT_FALSE(input_hotkey_matches_keycode(Action::DisplayPerf, int32_t(SDLK_U), SDL_KMOD_NONE));
  EXPECT_TRUE(input_hotkey_matches_keycode(Action::Fullscreen, int32_t(SDLK_F), SDL_KMOD_LCTRL));
}

// Prefixes must fail from both sides: KeyMap2 against KeyMap, and Key against KeyMap. A null
// second name counts as unequal, even though two empty names are equal.
TEST(HostKeymapNames, EqualInAnyLetterCase) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {{"KeyMap", "keymap", true},  {"TURBO", "Turbo", true}, {"", "", true},
               {"KeyMap2", "KeyMap", false}, {"Key", "KeyMap", false}, {"None", nullptr, false}};
  for (const auto& c : cases)
    EXPECT_EQ(input_hotkey_name_equals(c.a, c.b), c.equal) << c.a << " / " << (c.b != nullptr ? c.b : "(null)");
}

TEST_F(HostKeymap, UnknownKeysAreReportedAndTheRestApplies) {
  // The capture has to exist before load, because the message is printed while the file is being
  // read.
  VarnlodeV4::PrintCapture capture;
  load("[KeyMap]\nTurbo = NoSuchKey, J\nScanlines = K\n");
  // Comparing the whole error text also proves that J and K raise no message of their own.
  EXPECT_EQ(capture.text(PlatformStream::err), "host_keymap: unknown key 'NoSuchKey'\n");
  // The unknown name costs just its own place in the list; J after the comma is still bound.
  EXPECT_TRUE(input_hotkey_matches(Action::Turbo, SDLK_J, SDL_SCANCODE_J, SDL_KMOD_NONE));
  EXPECT_TRUE(input_hotkey_matches(Action::Scanlines, SDLK_K, SDL_SCANCODE_K, SDL_KMOD_NONE));
  EXPECT_FALSE(input_hotkey_matches(Action::Scanlines, SDLK_F6, SDL_SCANCODE_F6, SDL_KMOD_NONE));
}

// A line too long for the reader is skipped to its end; its tail is no
// binding.
TEST_F(HostKeymap, OverLongLineIsSkippedWhole) {
  // Both lines exceed the reader's limit. If reading resumed in the middle of the first, its tail
  // "Turbo = G" would pass for a line of its own, although it belongs to a comment. The second has
  // its key behind 600 spaces and must be dropped whole, not taken as an empty value.
  load("[KeyMap]\n#" + std::string(600, 'x') + "Turbo = G\nScanlines = " + std::string(600, ' ') + "H\n");
  EXPECT_TRUE(input_hotkey_matches(Action::Turbo, SDLK_TAB, SDL_SCANCODE_TAB, SDL_KMOD_NONE));
  EXPECT_FALSE(input_hotkey_matches(Action::Turbo, SDLK_G, SDL_SCANCODE_G, SDL_KMOD_NONE));
  // F6 is the default for Scanlines, so the skipped line neither bound H nor cleared the action.
  EXPECT_TRUE(input_hotkey_matches(Action::Scanlines, SDLK_F6, SDL_SCANCODE_F6, SDL_KMOD_NONE));
}

// Modifiers come out as Ctrl, Alt, Shift whatever order the file used. The plus in "Keypad +"
// belongs to the key name and is not a modifier separator. The two UTF-8 bytes of the accented
// letter become two question marks, one per byte.
TEST_F(HostKeymap, LabelsUseTheFirstBindingInTheMenuFont) {
  const struct {
    const char* config;
    Action action;
    const char* label;
  } cases[] = {
      {"", Action::SaveStateMenu, "F7"},
      {"[KeyMap]\nSaveStateMenu = (unbound)\n", Action::SaveStateMenu, ""},
      {"", Action::VolumeUp, "KEYPAD +"},
      {"", Action::CaptureMark, "Ctrl+M"},
      {"", Action::Rewind, ""},
      {"[KeyMap]\nRewind = <\n", Action::Rewind, "COMMA"},
      {"[KeyMap]\nRewind = Keypad +\n", Action::Rewind, "KEYPAD +"},
      {"[KeyMap]\nRewind = shift+alt+ctrl+/\n", Action::Rewind, "Ctrl+Alt+Shift+SLASH"},
      {"[KeyMap]\nRewind = Keypad -, Q\n", Action::Rewind, "KEYPAD -"},
      {"[KeyMap]\nRewind = \xC3\xA9\n", Action::Rewind, "??"},
  };
  for (const auto& c : cases) {
    load(c.config);
    EXPECT_EQ(label(c.action), c.label) << c.config;
  }
  // Five bytes hold four characters and the terminator, so "KEYPAD +" is cut to "KEYP".
  char small[5];
  EXPECT_STREQ(input_hotkey_label(Action::VolumeUp, small, sizeof small), "KEYP");
  // With no buffer at all the call still returns a readable empty text.
  EXPECT_STREQ(input_hotkey_label(Action::VolumeUp, nullptr, 0), "");
}

TEST_F(HostKeymap, HeldKeysNeedTheirModifierClass) {
  load("[KeyMap]\nTurbo = Tab, Ctrl+Space\n");
  // Indexed by scancode, like SDL's keyboard state, not by keycode.
  bool keys[512] = {};
  keys[SDL_SCANCODE_TAB] = true;
  // Num Lock belongs to none of the compared modifier classes, so plain Tab still counts as held.
  EXPECT_TRUE(input_hotkey_held(Action::Turbo, keys, SDL_KMOD_NUM));
  // Tab is bound without modifiers, so holding Ctrl rules it out, and Space for the second binding
  // is not down yet.
  EXPECT_FALSE(input_hotkey_held(Action::Turbo, keys, SDL_KMOD_LCTRL));
  keys[SDL_SCANCODE_SPACE] = true;
  // Tab is still down and still ruled out by Ctrl; the second binding alone makes this true.
  EXPECT_TRUE(input_hotkey_held(Action::Turbo, keys, SDL_KMOD_LCTRL));
  EXPECT_FALSE(input_hotkey_held(Action::Turbo, nullptr, SDL_KMOD_NONE));
  // One past the last action: an index outside the map reads as not held.
  EXPECT_FALSE(input_hotkey_held(HostKeyAction(kHostKeyActions), keys, SDL_KMOD_NONE));
}

}  // namespace
