// The hotkey menus and the Display settings tree against a scripted answerer,
// with the shell's real settings store on real files.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/hooks/netplay.h"
#include "diag/freeze_watchdog.h"
#include "input/input.h"
#include "menus/hooks/shell.h"
#include "menus/menus.h"
#include "shell/host_events.h"
#include "shell/host_window.h"
#include "shell/launch_options.h"
#include "shell/port_settings.h"
#include "shell/savestate_notices.h"
#include "shell/subsystem_hooks.h"
#include "tests/platform/scratch.h"
#include "tests/shell/menu_script.h"
#include "tests/shell/shell_files.h"

namespace {

using Entries = std::map<std::string, std::string>;
using Buttons = std::vector<std::string>;

// Runs the hotkey menus and the Display settings tree with boxes answered by MenuScript instead of
// a player. A script is a list of button indices, one per box; run_display starts it, runs the
// menu to its end and returns the settings, and the tests then compare the recorded boxes, the
// store, its file and the environment. Most scripts leave by 5, the top box's Back, and one that
// runs out dismisses the next box with -1. Store, hooks and box primitive are global, so the
// fixture sets them up for each test.
const char* const kSaved =
    "Saved. Resolution, refresh rate and filtering apply next time you launch this game.\n"
    "Your current game will keep running.";
const char* const kSaveFailed = "Could not save settings. Check that this game folder is writable.";
// A button's position is the answer that presses it, so scripts for this menu start with 0 for
// Resolution preset, 1 for Screen mode and so on up to 5 for Back.
const Buttons kTopButtons{"Resolution preset", "Screen mode", "Image fit", "Refresh rate", "Picture quality", "Back"};

class Menus : public testing::Test {
 protected:
  void SetUp() override {
    shell_install_subsystem_hooks();
    // The file does not exist yet, so the store starts empty; loading also decides which file
    // later saves go to.
    shell_port_settings().load(path_);
  }
  // Null puts the menus' own boxes back in place of the scripted answers.
  void TearDown() override { menu_set_box_primitive(nullptr); }

  // Runs the Display menu with the answers; the store's entries afterwards.
  const Entries& run_display(std::vector<int> answers) {
    script().start(std::move(answers));
    menu_display_settings();
    // A reference to the live store, not a copy: the next change to the settings shows through it.
    return shell_port_settings().entries;
  }
  static MenuScript& script() { return MenuScript::active(); }
  std::string saved_file() const { return read_text(path_); }

  ScratchDir dir_;
  std::filesystem::path path_ = dir_.path() / "calvane-port.ini";
  ScopedEnv fill_{"PS1_CALVANE_FILL_SCREEN", nullptr};
};

TEST_F(Menus, TopBoxShowsFillScreenFromTheEnvironment) {
  // "10" reads as on while "yes" reads as off, so not every non-empty value turns Fill Screen on.
  const struct {
    const char* value;
    const char* shown;
  } cases[] = {{"1", "On"}, {"10", "On"}, {"0", "Off"}, {"", "Off"}, {"yes", "Off"}, {nullptr, "Off"}};
  for (const auto& c : cases) {
    ScopedEnv fill("PS1_CALVANE_FILL_SCREEN", c.value);
    EXPECT_TRUE(run_display({5}).empty());
    ASSERT_EQ(script().shown.size(), 1u);
    const MenuBox& top = script().shown[0];
    EXPECT_EQ(top.title, "Display settings");
    EXPECT_EQ(top.text, std::string("Fill Screen: ") + c.shown +
                            "\nFill Screen stretches the active image to the entire window.\n"
                            "Aspect fit can leave bars. Resolution does not change the game camera.");
    EXPECT_EQ(top.buttons, kTopButtons);
  }
  run_display({});  // a dismissed top box leaves too
  EXPECT_EQ(script().shown.size(), 1u);
}

TEST_F(Menus, ResolutionPresetsWriteFourKeysAndAnnounce) {
  // Both 1440p presets store the same resolution name; width and aspect tell them apart.
  const struct {
    int button;
    Entries keys;
  } cases[] = {
      {0, {{"resolution", "1080p"}, {"width", "1920"}, {"height", "1080"}, {"aspect", "16:9"}}},
      {1, {{"resolution", "1440p"}, {"width", "2560"}, {"height", "1440"}, {"aspect", "16:9"}}},
      {2, {{"resolution", "1440p"}, {"width", "3440"}, {"height", "1440"}, {"aspect", "21:9"}}},
      {3, {{"resolution", "4k"}, {"width", "3840"}, {"height", "2160"}, {"aspect", "16:9"}}},
  };
  for (const auto& c : cases) {
    shell_port_settings().entries.clear();
    // Answers in order: Resolution preset, the preset, OK on the notice, then Back, since the top
    // box is shown again after a choice.
    EXPECT_EQ(run_display({0, c.button, 0, 5}), c.keys) << c.button;
    ASSERT_EQ(script().titles(), (Buttons{"Display settings", "Resolution preset", "Quillmark", "Display settings"}));
    const MenuBox& preset = script().shown[1];
    EXPECT_EQ(preset.text, "Choose render resolution and presentation ratio. Applies next launch.");
    EXPECT_EQ(preset.buttons, (Buttons{"1080p 16:9", "1440p 16:9", "1440p 21:9", "4K 16:9", "Cancel"}));
    EXPECT_EQ(script().shown[2].text, kSaved);
    EXPECT_EQ(script().shown[2].buttons, Buttons{"OK"});
    // A second store reads the file, so this checks what was saved and not what is in memory.
    PortSettings reread;
    reread.load(path_);
    EXPECT_EQ(reread.entries, c.keys);
  }
  // The preset reaches the presentation through the environment at once.
  EXPECT_STREQ(platform_env_text("PS1_CALVANE_OUTPUT_ASPECT"), "16:9");
}

TEST_F(Menus, ImageFitAppliesFillAndAspectWithoutAnnouncing) {
  const struct {
    int button;
    const char* fill;
    const char* aspect;
  } cases[] = {{0, "1", "21:9"}, {1, "0", "native"}, {2, "0", "16:9"}, {3, "0", "21:9"}};
  for (const auto& c : cases) {
    // Starting from 21:9 shows that Fill Screen leaves the stored aspect alone, while the other
    // choices set it, for example to "native".
    shell_port_settings().entries = {{"aspect", "21:9"}};
    // There is no answer for a notice: a successful save shows none here, and a spare 0 would
    // press Resolution preset in the top box.
    const Entries& after = run_display({2, c.button, 5});
    EXPECT_EQ(after, (Entries{{"aspect", c.aspect}, {"fill", c.fill}})) << c.button;
    EXPECT_EQ(script().titles(), (Buttons{"Display settings", "Image fit", "Display settings"}));
    EXPECT_EQ(script().shown[1].buttons,
              (Buttons{"Fill Screen", "Original proportions", "Fit 16:9", "Fit 21:9", "Cancel"}));
    EXPECT_EQ(script().shown[1].text,
              "Fill Screen covers the full window and can stretch the picture.\n"
              "Aspect fit preserves the selected presentation ratio.\nThese choices apply immediately.");
    // The 16 characters compared next are just enough for "Fill Screen: On" with its line end, or
    // for "Fill Screen: Off".
    EXPECT_STREQ(platform_env_text("PS1_CALVANE_FILL_SCREEN"), c.fill);
    // The next top box already shows the new fill state.
    EXPECT_EQ(script().shown[2].text.substr(0, 16), c.fill[0] == '1' ? "Fill Screen: On\n" : "Fill Screen: Off");
    EXPECT_NE(saved_file().find(std::string("fill=") + c.fill + "\n"), std::string::npos);
  }
}

TEST_F(Menus, RefreshRatesForceExclusiveFullscreenExceptDesktop) {
  const char* const rates[] = {"0", "60", "120", "144", "165", "180", "200", "240"};
  for (int i = 0; i < 8; ++i) {
    // Mode 1 is borderless and 2 exclusive, as in the Screen mode box. Starting from 1 shows that
    // Desktop keeps the mode, while button 1 turns it into 2 and stores refresh 60.
    shell_port_settings().entries = {{"fullscreen", "1"}};
    const Entries& after = run_display({3, i, 0, 5});
    EXPECT_EQ(after, (Entries{{"fullscreen", i == 0 ? "1" : "2"}, {"refresh", rates[i]}})) << i;
    EXPECT_EQ(script().titles(), (Buttons{"Display settings", "Refresh rate", "Quillmark", "Display settings"}));
    EXPECT_EQ(script().shown[1].text,
              "Custom rates require exclusive fullscreen. Unsupported modes fall back to desktop refresh. "
              "Applies next launch.");
    EXPECT_EQ(script().shown[1].buttons, (Buttons{"Desktop", "60 Hz", "120 Hz", "144 Hz", "165 Hz", "180 Hz",
                                                  "200 Hz", "240 Hz", "Cancel"}));
  }
}

TEST_F(Menus, PictureQualityItemsWriteTheirKeyAndReturnToTheTop) {
  // The values follow the buttons, without Cancel, but are not always the button numbers: xBR is
  // button 2 and stores 3, Adaptive is button 2 and stores -1.
  const struct {
    int item;
    const char* title;
    Buttons buttons;
    const char* key;
    std::vector<std::string> values;
  } items[] = {
      {0, "Antialiasing", {"Off", "FXAA", "FXAA high quality", "Cancel"}, "aa", {"off", "fxaa", "fxaa_hq"}},
      {1, "Texture filtering", {"Nearest", "Bilinear", "xBR", "Cancel"}, "filter", {"0", "1", "3"}},
      {2, "VSync", {"Off", "On", "Adaptive", "Cancel"}, "vsync", {"0", "1", "-1"}},
      {3, "Color style", {"Neutral", "Crisp and vibrant", "Cancel"}, "style", {"neutral", "vibrant"}},
      {4, "Bloom", {"Off", "Subtle", "Medium", "Cancel"}, "bloom", {"0", "0.1", "0.25"}},
  };
  for (const auto& item : items) {
    for (size_t v = 0; v < item.values.size(); ++v) {
      shell_port_settings().entries.clear();
      // Picture quality, the item, its value, OK, then Back. The last 5 goes to the top box: after
      // a choice the menu does not return to the Picture quality box.
      EXPECT_EQ(run_display({4, item.item, int(v), 0, 5}), (Entries{{item.key, item.values[v]}})) << item.title;
      ASSERT_EQ(script().titles(),
                (Buttons{"Display settings", "Picture quality", item.title, "Quillmark", "Display settings"}));
      EXPECT_EQ(script().shown[1].text, "These settings apply next launch.");
      EXPECT_EQ(script().shown[1].buttons,
                (Buttons{"Antialiasing", "Texture filtering", "VSync", "Color style", "Bloom", "Back"}));
      EXPECT_EQ(script().shown[2].text, "Choose");
      EXPECT_EQ(script().shown[2].buttons, item.buttons);
      EXPECT_EQ(script().shown[3].text, kSaved);
    }
  }
}

TEST_F(Menus, CancelBackAndDismissWriteNothing) {
  // The answer before the last 5 leaves a box without choosing, by Cancel, Back or -1. Cancel
  // comes after the choices, so its number differs: 4 for resolution, 3 for screen mode, 8 for
  // refresh rate and 2 for color style.
  const std::vector<int> scripts[] = {
      {0, 4, 5}, {0, -1, 5}, {1, 3, 5}, {2, 4, 5}, {3, 8, 5}, {4, 5, 5}, {4, -1, 5},
      {4, 0, 3, 5}, {4, 1, 3, 5}, {4, 2, 3, 5}, {4, 3, 2, 5}, {4, 4, 3, 5}, {4, 4, -1, 5}};
  for (const auto& answers : scripts) {
    EXPECT_TRUE(run_display(answers).empty());
    EXPECT_EQ(script().titles().back(), "Display settings");
    // One box per answer means that no notice came up and that the last 5 ended the menu.
    EXPECT_EQ(script().shown.size(), answers.size());
  }
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(Menus, ScreenModeFailureShowsSdlsErrorAndWritesNothing) {
  // The shell's own switch fails here without a window, and the notice repeats SDL's last error,
  // so a known text is put there first.
  SDL_SetError("no window to switch");
  EXPECT_TRUE(run_display({1, 2, 0, 5}).empty());
  ASSERT_EQ(script().titles(), (Buttons{"Display settings", "Screen mode", "Quillmark", "Display settings"}));
  EXPECT_EQ(script().shown[1].text, "Choose screen mode");
  EXPECT_EQ(script().shown[1].buttons,
            (Buttons{"Windowed", "Borderless fullscreen", "Exclusive fullscreen", "Cancel"}));
  EXPECT_EQ(script().shown[2].text, "no window to switch");
  EXPECT_FALSE(std::filesystem::exists(path_));
}

// Stands in for the window switch: it notes the mode asked for and returns 0, which the menu takes
// as success.
struct WindowModeLog {
  static std::vector<unsigned>& modes() {
    static std::vector<unsigned> log;
    return log;
  }
  static int switch_to(unsigned mode) {
    modes().push_back(mode);
    return 0;
  }
};

// A switch that succeeds becomes the fullscreen hotkey's target and is saved
// without a notice.
TEST_F(Menus, ScreenModeSwitchesAtOnceAndBecomesTheFullscreenTarget) {
  menus_shell_hooks.shell_set_window_mode = WindowModeLog::switch_to;
  for (int mode : {1, 2, 0}) {
    WindowModeLog::modes().clear();
    EXPECT_EQ(run_display({1, mode, 5}), (Entries{{"fullscreen", std::to_string(mode)}}));
    EXPECT_EQ(WindowModeLog::modes(), std::vector<unsigned>{unsigned(mode)});
    EXPECT_EQ(script().titles(), (Buttons{"Display settings", "Screen mode", "Display settings"}));
    EXPECT_EQ(shell_host_fullscreen_setting(), mode);
    EXPECT_EQ(saved_file(), "# Quillmark native port settings\nfullscreen=" + std::to_string(mode) + "\n");
  }
  WindowModeLog::modes().clear();
  // The one entry is the fullscreen=0 left by the loop's last mode; Cancel neither changes nor
  // removes it.
  EXPECT_TRUE(run_display({1, 3, 5}).size() == 1);  // Cancel switches nothing
  EXPECT_TRUE(WindowModeLog::modes().empty());
}

struct KeyCase {
  SDL_Keycode key;
  SDL_Keymod mod;
  bool repeat;
  const char* title;  // the box it opens, or null for none
};

// The function keys reach the menus only without Ctrl, Alt or GUI and not as
// repeats; Shift does not matter.
TEST_F(Menus, FunctionKeysFromTheEventQueue) {
  ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_EVENTS));
  const KeyCase cases[] = {
      {SDLK_F1, SDL_KMOD_NONE, false, "Game settings"}, {SDLK_F1, SDL_KMOD_LSHIFT, false, "Game settings"},
      {SDLK_F1, SDL_KMOD_LCTRL, false, nullptr},        {SDLK_F1, SDL_KMOD_LALT, false, nullptr},
      {SDLK_F1, SDL_KMOD_NONE, true, nullptr},          {SDLK_F2, SDL_KMOD_NONE, false, "Display settings"},
      {SDLK_F2, SDL_KMOD_RGUI, false, nullptr},         {SDLK_F5, SDL_KMOD_NONE, false, "Quillmark"},
      {SDLK_F9, SDL_KMOD_NONE, false, "Quillmark"},     {SDLK_F3, SDL_KMOD_NONE, false, nullptr},
  };
  for (const KeyCase& c : cases) {
    // With no answers every box is dismissed, so the menu returns at once and shell_poll_events is
    // not stuck in it.
    script().start({});
    SDL_Event event{};
    event.type = SDL_EVENT_KEY_DOWN;
    event.key.down = true;
    event.key.key = c.key;
    event.key.mod = c.mod;
    event.key.repeat = c.repeat;
    ASSERT_TRUE(SDL_PushEvent(&event));
    EXPECT_EQ(shell_poll_events(), 1);
    EXPECT_EQ(script().titles(), c.title != nullptr ? Buttons{c.title} : Buttons{}) << c.key << " " << c.mod;
  }
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

// A store whose folder is missing cannot be written: every saving choice says
// so, keeps its value in memory and the next good save writes it.
TEST_F(Menus, SaveFailureNoticeKeepsTheValueForTheNextSave) {
  const std::filesystem::path unwritable = dir_.path() / "gone" / "calvane-port.ini";
  // Loading works without the folder and makes this path the target of the saves below.
  shell_port_settings().load(unwritable);
  // Each script has a 0 for the failure notice. That includes Image fit, which shows no notice
  // when saving works.
  const struct {
    std::vector<int> answers;
    Buttons titles;
  } cases[] = {
      {{4, 4, 2, 0, 5}, {"Display settings", "Picture quality", "Bloom", "Quillmark", "Display settings"}},
      {{2, 1, 0, 5}, {"Display settings", "Image fit", "Quillmark", "Display settings"}},
      {{0, 0, 0, 5}, {"Display settings", "Resolution preset", "Quillmark", "Display settings"}},
      {{3, 1, 0, 5}, {"Display settings", "Refresh rate", "Quillmark", "Display settings"}},
  };
  for (const auto& c : cases) {
    run_display(c.answers);
    EXPECT_EQ(script().titles(), c.titles);
    EXPECT_EQ(script().shown[c.titles.size() - 2].text, kSaveFailed);
  }
  // Set by the first case, button 2 of Bloom, and still held after three more failed saves.
  EXPECT_EQ(shell_port_settings().entries.at("bloom"), "0.25");
  std::filesystem::create_directories(unwritable.parent_path());
  // No new choice is made: this writes what the failed saves left in memory, now that the folder
  // exists.
  EXPECT_TRUE(menu_save_display_settings(false));
  EXPECT_NE(read_text(unwritable).find("bloom=0.25\n"), std::string::npos);
}

TEST_F(Menus, GameSettingsBoxAndItsChoices) {
  // Each choice ends the menu, so Game settings appears once. The script {1} runs out at the
  // Controllers box, which is then dismissed; {0, 5} leaves the Display menu by Back.
  const struct {
    std::vector<int> answers;
    Buttons titles;
  } cases[] = {
      {{3}, {"Game settings"}},
      {{-1}, {"Game settings"}},
      {{1}, {"Game settings", "Controllers"}},
      {{2, 0}, {"Game settings", "Quillmark"}},
      {{0, 5}, {"Game settings", "Display settings"}},
  };
  for (const auto& c : cases) {
    // Read before the menu runs, so a hold armed later cannot end less than 90 ms after it.
    const uint32_t before = uint32_t(SDL_GetTicks());
    script().start(c.answers);
    menu_run_hotkey(MenuHotkey::f1);
    ASSERT_EQ(script().titles(), c.titles);
    const MenuBox& box = script().shown[0];
    EXPECT_EQ(box.text,
              "F1: Interface / settings\nF2: Display\nF8: Controllers and button mapping\nF9: Diagnostics\n"
              "F5: Cheat status\nChanges are saved separately for this game.");
    EXPECT_EQ(box.buttons, (Buttons{"Display", "Controllers", "Diagnostics", "Close"}));
    if (c.titles.size() == 2 && c.titles[1] == "Quillmark") {
      EXPECT_EQ(script().shown[1].text, "Settings file:\n" + path_.string());
    }
    // The hold after every hotkey menu, a dismissed one included.
    const ShellInputHold& hold = shell_post_load_input_hold();
    EXPECT_TRUE(hold.armed);
    // The signed difference stays right when the 32-bit tick count wraps: from 0xFFFFFFF0, an end
    // at 0x4A is 90 ms later.
    EXPECT_GE(int32_t(hold.earliest_end_ms - before), 90);
    EXPECT_EQ(hold.latest_end_ms - hold.earliest_end_ms, 610u);
  }
}

TEST_F(Menus, CheatAndDiagnosticsNotices) {
  script().start({0});
  menu_run_hotkey(MenuHotkey::f5);
  ASSERT_EQ(script().shown.size(), 1u);
  EXPECT_EQ(script().shown[0].title, "Quillmark");
  EXPECT_EQ(script().shown[0].text, "Cheats are not implemented in this build.\nThis menu does not apply cheat codes.");
  EXPECT_EQ(script().shown[0].buttons, Buttons{"OK"});

  SDL_SetError("last SDL words");
  script().start({0});
  menu_run_hotkey(MenuHotkey::f9);
  ASSERT_EQ(script().shown.size(), 1u);
  EXPECT_EQ(script().shown[0].title, "Quillmark");
  EXPECT_EQ(script().shown[0].text, "Native port diagnostics\nWindow: 0 x 0\nRenderer: Software fallback\n"
                                    "Internal scale: 1x\nSettings: " + path_.string() + "\nSDL: last SDL words");
  SDL_ClearError();
  EXPECT_EQ(menu_diagnostics_text().substr(menu_diagnostics_text().size() - 6), "\nSDL: ");
}

// Freeze detection rests while a hotkey menu waits for the player, and only
// then.
struct SuspendLog {
  static std::vector<std::string>& steps() {
    static std::vector<std::string> log;
    return log;
  }
  static std::string watchdog() { return diag_watchdog_suspended() != 0 ? "suspend" : "resume"; }
};

// The watchdog's state before the menu, while its box waits and after it.
TEST_F(Menus, FreezeDetectionRestsWhileAMenuWaits) {
  // The script's answerer does not look at the watchdog while a box is up, so this one does. It
  // returns -1, which ends each menu after its first box.
  menu_set_box_primitive([](const MenuBox& box) {
    SuspendLog::steps().push_back(SuspendLog::watchdog());
    SuspendLog::steps().push_back("box " + box.title);
    return -1;
  });
  for (MenuHotkey key : {MenuHotkey::f1, MenuHotkey::f2, MenuHotkey::f5, MenuHotkey::f9}) {
    SuspendLog::steps().clear();
    ASSERT_EQ(SuspendLog::watchdog(), "resume");
    menu_run_hotkey(key);
    SuspendLog::steps().push_back(SuspendLog::watchdog());
    ASSERT_EQ(SuspendLog::steps().size(), 3u);
    EXPECT_EQ(SuspendLog::steps().front(), "suspend");
    EXPECT_EQ(SuspendLog::steps()[1].substr(0, 4), "box ");
    EXPECT_EQ(SuspendLog::steps().back(), "resume");
  }
}

// Whether a menu armed the input hold since the last end.
struct NetplayHold {
  static int holds() { return input_post_load_hold_maximum_end() != 0 ? 1 : 0; }
  // Reading the hold at its latest end makes it expire, so holds gives 0 until a menu arms it
  // again.
  static void end() { input_post_load_hold_active_at(input_post_load_hold_maximum_end()); }
};

// During a netplay session every menu key only says that settings cannot
// change: no menu, no input hold.
TEST_F(Menus, NetplayAllowsNoSettingsMenu) {
  netplay_hooks.shell_netplay_active = [] { return 1; };
  // Hotkey menus in earlier tests arm a hold that can outlive them; it has to be gone before the
  // check at the end means anything.
  NetplayHold::end();
  for (MenuHotkey key : {MenuHotkey::f1, MenuHotkey::f2, MenuHotkey::f5, MenuHotkey::f8, MenuHotkey::f9}) {
    // One 0 is for the notice's OK. The other two would press buttons if a settings menu opened,
    // and the extra boxes would show up in the count.
    script().start({0, 0, 0});
    menu_run_hotkey(key);
    ASSERT_EQ(script().shown.size(), 1u);
    EXPECT_EQ(script().shown[0].title, "Quillmark");
    EXPECT_EQ(script().shown[0].text, "Settings cannot be changed during netplay.");
  }
  EXPECT_EQ(NetplayHold::holds(), 0);
}

// Without the scripted answerer a hidden-window or headless run shows no box:
// every box reads as dismissed.
TEST_F(Menus, SdlBoxesAreSuppressedWithoutDialogs) {
  menu_set_box_primitive(nullptr);
  const LaunchFlags saved = shell_launch_flags();
  // Each of the two flags is enough by itself to suppress the box.
  for (const LaunchFlags flags : {LaunchFlags{true, false, false}, LaunchFlags{false, false, true}}) {
    shell_launch_flags() = flags;
    EXPECT_EQ(menu_message_box("Display settings", "text", {"A", "B"}), -1);
  }
  shell_launch_flags() = saved;
}

}  // namespace
