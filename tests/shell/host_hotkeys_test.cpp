// The host key map through the event queue: keys pushed as SDL events reach
// the shell's actions as the key map of a real config.ini binds them, the
// menu function keys come first, and a key the mouse controls latched is
// swallowed until it is released.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "devices/spu/audio_output.h"
#include "input/input.h"
#include "menus/menus.h"
#include "savestate/menu_state.h"
#include "shell/fast_forward.h"
#include "shell/host_events.h"
#include "shell/host_keymap_file.h"
#include "shell/presentation_switches.h"
#include "shell/subsystem_hooks.h"
#include "tests/platform/scratch.h"
#include "tests/shell/menu_script.h"

namespace {

class HostHotkeys : public testing::Test {
 protected:
  void SetUp() override {
    shell_install_subsystem_hooks();
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_EVENTS));
    MenuScript::active().start({});
    host_keymap(nullptr);
  }
  void TearDown() override {
    menu_set_box_primitive(nullptr);
    if (shell_fast_forward_latched()) shell_toggle_fast_forward();
    savestate_menu_set_open(0, 0);
    host_keymap(nullptr);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
  }
  void load_keymap(const std::string& text) {
    const std::filesystem::path path = dir_.path() / "config.ini";
    std::ofstream(path) << text;
    host_keymap(path.c_str());
  }
  // One key press (or repeat) through the queue.
  static void press(SDL_Keycode key, SDL_Scancode scancode, SDL_Keymod mod = SDL_KMOD_NONE, bool repeat = false,
                    bool down = true) {
    SDL_Event event{};
    event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    event.key.down = down;
    event.key.key = key;
    event.key.scancode = scancode;
    event.key.mod = mod;
    event.key.repeat = repeat;
    ASSERT_TRUE(SDL_PushEvent(&event));
    ASSERT_EQ(shell_poll_events(), 1);
  }
  static bool scanlines() { return shell_get_scanlines(nullptr); }

  ScratchDir dir_;
};

// Volume steps on every event, repeats included, and only for its own key
// with its own modifiers.
TEST_F(HostHotkeys, VolumeKeysStepOnRepeatsToo) {
  audio_set_master_volume(50);
  press(SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS);
  press(SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, SDL_KMOD_NONE, true);
  press(SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, SDL_KMOD_LCTRL);
  EXPECT_EQ(audio_master_volume(), 60);
  press(SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, SDL_KMOD_NONE, true);
  EXPECT_EQ(audio_master_volume(), 55);
  load_keymap("[KeyMap]\nVolumeUp = Shift+Ctrl+Up\n");
  press(SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS);
  press(SDLK_UP, SDL_SCANCODE_UP, SDL_KMOD_RSHIFT | SDL_KMOD_LCTRL);
  press(SDLK_UP, SDL_SCANCODE_UP, SDL_KMOD_RSHIFT | SDL_KMOD_LCTRL | SDL_KMOD_LALT);
  EXPECT_EQ(audio_master_volume(), 60);
}

TEST_F(HostHotkeys, ScanlinesToggleOnPressesOnly) {
  const bool before = scanlines();
  press(SDLK_F6, SDL_SCANCODE_F6);
  EXPECT_EQ(scanlines(), !before);
  press(SDLK_F6, SDL_SCANCODE_F6, SDL_KMOD_NONE, true);
  EXPECT_EQ(scanlines(), !before) << "a repeat does not toggle";
  press(SDLK_F6, SDL_SCANCODE_F6, SDL_KMOD_LSHIFT);
  EXPECT_EQ(scanlines(), !before) << "Shift+F6 is another key";
  press(SDLK_F6, SDL_SCANCODE_F6);
  EXPECT_EQ(scanlines(), before);
}

// The menu keys are taken before the key map: with the default map F9 shows
// the diagnostics, and the latched fast forward needs another key. With
// Ctrl held F1 is no menu key and reaches the map.
TEST_F(HostHotkeys, MenuKeysComeBeforeTheKeyMap) {
  press(SDLK_F9, SDL_SCANCODE_F9);
  EXPECT_FALSE(shell_fast_forward_latched());
  EXPECT_EQ(MenuScript::active().titles().size(), 1u);
  load_keymap("[KeyMap]\nTurboToggle = G\nScanlines = Ctrl+F1\n");
  MenuScript::active().start({});
  press(SDLK_G, SDL_SCANCODE_G);
  EXPECT_TRUE(shell_fast_forward_latched());
  press(SDLK_G, SDL_SCANCODE_G);
  EXPECT_FALSE(shell_fast_forward_latched());
  const bool before = scanlines();
  press(SDLK_F1, SDL_SCANCODE_F1, SDL_KMOD_LCTRL);
  EXPECT_EQ(scanlines(), !before);
  EXPECT_TRUE(MenuScript::active().titles().empty());
  press(SDLK_F1, SDL_SCANCODE_F1, SDL_KMOD_LCTRL);
}

// F7 opens the save-state menu; held down, its repeats do not close it.
TEST_F(HostHotkeys, SaveStateMenuKeyOpensTheMenu) {
  press(SDLK_F7, SDL_SCANCODE_F7);
  EXPECT_EQ(savestate_menu_is_open(), 1);
  press(SDLK_F7, SDL_SCANCODE_F7, SDL_KMOD_NONE, true);
  EXPECT_EQ(savestate_menu_is_open(), 1);
  savestate_menu_set_open(0, 0);
  load_keymap("[KeyMap]\nSaveStateMenu = None\n");
  press(SDLK_F7, SDL_SCANCODE_F7);
  EXPECT_EQ(savestate_menu_is_open(), 0);
}

// Without a mouse policy a key latched by an earlier capture is swallowed
// until its key-up, which clears the latch.
TEST_F(HostHotkeys, LatchedKeyIsSwallowedUntilReleased) {
  const bool before = scanlines();
  input_key_latch(1, SDL_SCANCODE_F6);
  press(SDLK_F6, SDL_SCANCODE_F6);
  EXPECT_EQ(scanlines(), before);
  press(SDLK_F6, SDL_SCANCODE_F6, SDL_KMOD_NONE, false, false);
  EXPECT_FALSE(input_key_latched(1, SDL_SCANCODE_F6));
  press(SDLK_F6, SDL_SCANCODE_F6);
  EXPECT_EQ(scanlines(), !before);
  press(SDLK_F6, SDL_SCANCODE_F6);
}

// Without a config.ini beside the program the one in the current folder
// binds the keys; without either the default keys apply.
TEST_F(HostHotkeys, KeyMapComesFromConfigIniInTheCurrentFolder) {
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  std::ofstream("config.ini") << "[KeyMap]\nSaveStateMenu = Ctrl+F2\n";
  shell_load_host_keymap("");
  EXPECT_TRUE(input_hotkey_matches(HostKeyAction::SaveStateMenu, SDLK_F2, SDL_SCANCODE_F2, SDL_KMOD_LCTRL));
  EXPECT_FALSE(input_hotkey_matches(HostKeyAction::SaveStateMenu, SDLK_F7, SDL_SCANCODE_F7, SDL_KMOD_NONE));
  std::filesystem::remove("config.ini");
  shell_load_host_keymap("");
  EXPECT_TRUE(input_hotkey_matches(HostKeyAction::SaveStateMenu, SDLK_F7, SDL_SCANCODE_F7, SDL_KMOD_NONE));
  std::filesystem::current_path(here);
}

}  // namespace
