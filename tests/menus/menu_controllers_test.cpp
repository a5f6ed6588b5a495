// The Controllers menu on virtual gamepads: device choice, pad mode and
// deadzone written to the store, and bindings captured live.
#include <deque>
#include <functional>

#include "menus/hooks/shell.h"
#include "menus/menus.h"
#include "tests/support/virtual_gamepads.h"

namespace {

using Answer = std::function<int(const MenuBox&)>;

// The state shared between a test and the fake box. Answers are used up from the front, one per
// box, while shown, store and saves keep growing over several menu runs in one test unless the
// test clears them.
struct Script {
  std::deque<Answer> answers;
  std::vector<MenuBox> shown;
  std::map<std::string, std::string> store;
  int saves = 0;
};
// The hooks and scripted_box capture nothing, so they reach the running test's script through this
// pointer. SetUp must point it at the script before a menu runs.
Script* g_script = nullptr;

// The box is recorded before it is answered, so shown also holds the final box, for which no
// answer was left. With the script used up the result is -1, which leaves the menu instead of
// waiting for input.
int scripted_box(const MenuBox& box) {
  g_script->shown.push_back(box);
  if (g_script->answers.empty()) return -1;
  Answer next = std::move(g_script->answers.front());
  g_script->answers.pop_front();
  return next(box);
}

Answer pick(int index) {
  return [index](const MenuBox&) { return index; };
}

class ControllersMenu : public GamepadTest {
 protected:
  void SetUp() override {
    GamepadTest::SetUp();
    g_script = &script_;
    saved_hooks_ = menus_shell_hooks;
    // Writes go into the same map that the settings source below reads, so a reload by the menu
    // sees what it has just stored.
    menus_shell_hooks.shell_settings_set = [](const char* key, const char* value) { g_script->store[key] = value; };
    menus_shell_hooks.shell_settings_save = [] { return ++g_script->saves > 0; };
    menus_shell_hooks.shell_controller_settings = [] {
      // A missing key and an empty value both give the fallback. Text that is no number gives 0
      // instead, since atoi reports no error.
      return ControllerSettingsSource{&g_script->store, [](const std::string& key, int fallback) {
                                        const auto it = g_script->store.find(key);
                                        return it == g_script->store.end() || it->second.empty()
                                                   ? fallback
                                                   : std::atoi(it->second.c_str());
                                      }};
    };
    menu_set_box_primitive(scripted_box);
  }
  // The hooks and the box primitive outlive the test, so both are put back before the base class
  // tears down the gamepads.
  void TearDown() override {
    menu_set_box_primitive(nullptr);
    menus_shell_hooks = saved_hooks_;
    GamepadTest::TearDown();
  }
  // Player 1's box, then the answers given, then out of the menu.
  void run_player1(std::vector<Answer> answers) {
    // Assigning drops answers left over from an earlier run. The 0 picks Player 1 in the first
    // box, so the given answers begin at Player 1's own box, which is shown[1] in a first run.
    script_.answers = {pick(0)};
    for (Answer& a : answers) script_.answers.push_back(std::move(a));
    menu_controller_settings();
  }
  bool notice_shown(const std::string& text) const {
    for (const MenuBox& box : script_.shown)
      if (box.title == "Quillmark" && box.text == text) return true;
    return false;
  }
  // The gamepad-added events queued now (SDL's polling stops at the end of
  // one round, so they are taken directly).
  static int gamepads_added() {
    SDL_PumpEvents();
    SDL_Event taken[16];
    // The same type as lower and upper bound takes out only added events and leaves the others
    // queued. A second call therefore counts just what came after the first.
    return SDL_PeepEvents(taken, 16, SDL_GETEVENT, SDL_EVENT_GAMEPAD_ADDED, SDL_EVENT_GAMEPAD_ADDED);
  }

  Script script_;
  MenusShellHooks saved_hooks_;
};

TEST_F(ControllersMenu, ChosenGamepadIsFoundByItsInstanceNotItsPlace) {
  for (const int chosen : {4, 3}) {  // the second gamepad, then the first
    VirtualGamepad& first = attach("First Pad", 0x1111, 0x0001);
    VirtualGamepad& second = attach("Second Pad", 0x2222, 0x0002);
    // Button 4 must give the second gamepad although it has moved up to first place by the time
    // the choice is handled. Button 3 names the gamepad that has just left, so no guid is
    // expected.
    const std::string expected = chosen == 4 ? second.guid() : "";
    script_.saves = 0;
    run_player1({pick(0), [&](const MenuBox& box) {
                   EXPECT_EQ(box.buttons, (std::vector<std::string>{"Automatic controller", "Keyboard", "None",
                                                                    "1: First Pad", "2: Second Pad", "Cancel"}));
                   first.detach();  // the first gamepad leaves while the list is up
                   return chosen;
                 }});
    EXPECT_EQ(script_.store["player0.kind"], "2");
    // The store survives from the first round, where a guid was written, so the empty text in the
    // second round shows that the old guid was overwritten.
    EXPECT_EQ(script_.store["player0.guid"], expected) << "button " << chosen << ": a gamepad gone writes none";
    EXPECT_EQ(script_.saves, 1);
    // The second gamepad is still attached here. The next round expects exactly two in the list
    // again.
    pads_.clear();
  }
}

TEST_F(ControllersMenu, DeviceModeAndDeadzoneChoices) {
  attach("Virtual Pad");
  gamepad_player(0);
  // The answers work in pairs, a row of Player 1's box and then a choice: device to Keyboard, mode
  // to its second button, deadzone to its first. Each pair saves once, hence three saves.
  run_player1({pick(0), pick(1), pick(2), pick(1), pick(3), pick(0)});
  EXPECT_EQ(script_.store["player0.kind"], "1");
  EXPECT_EQ(script_.store["player0.guid"], "");
  EXPECT_EQ(script_.store["player0.mode"], "2");
  EXPECT_EQ(script_.store["player0.deadzone"], "1638");
  EXPECT_EQ(input_player_device(0).kind, kDeviceKeyboard) << "the settings are reloaded at once";
  EXPECT_EQ(script_.saves, 3);
  EXPECT_EQ(script_.shown.back().title, "Player 1");
  // 1638 is 4.999% of the full axis range of 32767 and shows as 4%, so the percentage is cut, not
  // rounded. In the same way 3276 gives 9%.
  EXPECT_EQ(script_.shown.back().text, "Device: Keyboard\nMode: Digital\nDeadzone: 4%");
  const struct {
    int choice;
    const char* value;
    const char* shown;
  } deadzones[] = {{1, "3276", "9%"}, {2, "4915", "14%"}, {3, "6553", "19%"}};
  for (const auto& d : deadzones) {
    script_.shown.clear();
    run_player1({pick(3), pick(d.choice)});
    EXPECT_EQ(script_.store["player0.deadzone"], d.value);
    EXPECT_NE(script_.shown.back().text.find(std::string("Deadzone: ") + d.shown), std::string::npos);
  }
}

TEST_F(ControllersMenu, NextPageWrapsToTheFirst) {
  run_player1({pick(1), pick(6), pick(6), pick(6), pick(6)});
  std::vector<std::string> first_names;
  // Boxes 0 and 1 are the player list and Player 1's box, and box 2 is the first page. Four
  // presses of button 6 lead to boxes 3 to 6, the last of which must be the first page again.
  for (size_t box = 2; box < 7; ++box) first_names.push_back(script_.shown[box].buttons[0]);
  EXPECT_EQ(first_names, (std::vector<std::string>{"up", "square", "l3", "ls_left", "up"}));
}

// Cross is bound while the south button is held at Begin: the capture waits
// for a released gamepad, then takes the stick pushed fully left.
TEST_F(ControllersMenu, CaptureWaitsForReleaseThenBindsTheStick) {
  VirtualGamepad& pad = attach("Virtual Pad");
  gamepad_player(0);
  pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  // The count is taken from the first update seen, whatever its number. If that is 10, south is
  // released at 13 and the stick moves at 16. A capture that did not wait would bind south.
  pad.on_update = [start = -1](VirtualGamepad& p) mutable {
    if (start < 0) start = p.updates;
    if (p.updates == start + 3) p.set_button(SDL_GAMEPAD_BUTTON_SOUTH, false);
    if (p.updates == start + 6) p.set_axis(SDL_GAMEPAD_AXIS_LEFTX, -32768);
  };
  run_player1({pick(1), pick(4), pick(0)});
  EXPECT_EQ(script_.store["map." + pad.guid() + ".cross"], "leftx-");
  // The live profile is checked as well as the stored text, which shows that "leftx-" was read
  // back as the negative half of axis 0.
  InputMappingProfile profile = input_device_profile(input_player_device(0));
  EXPECT_EQ(input_profile_find(profile, "cross")->sources, (std::vector<InputSource>{{kSourceAxisNegative, 0}}));
}

// The capture drains SDL's queue; what the event polling acts on comes back.
TEST_F(ControllersMenu, CapturePutsBackQuitAndGamepadEvents) {
  VirtualGamepad& pad = attach("Virtual Pad");
  gamepad_player(0);
  deliver_events();
  // The binding press comes only 20 updates after the first, so that the capture meets the added
  // event before it has something to bind.
  pad.on_update = [start = -1](VirtualGamepad& p) mutable {
    if (start < 0) start = p.updates;
    if (p.updates == start + 20) p.set_button(SDL_GAMEPAD_BUTTON_NORTH, true);
  };
  run_player1({pick(1), pick(5), [&](const MenuBox&) {
                 attach("Plugged During Capture");
                 return 0;
               }});
  EXPECT_EQ(script_.store["map." + pad.guid() + ".circle"], "y");
  // One attach may queue more than one added event, so the count is compared with that of a second
  // attach, not with a fixed number. It must be taken before that attach, as taking empties the
  // queue.
  const int added_during_capture = gamepads_added();
  attach("Plugged Afterwards");
  EXPECT_EQ(added_during_capture, gamepads_added()) << "the gamepad added during the capture is still announced";
  EXPECT_GT(added_during_capture, 0);

  script_.shown.clear();
  // The quit is pushed while the Begin box is being answered, so it is already queued when the
  // capture starts and must end it without a binding.
  run_player1({pick(1), pick(5), [](const MenuBox&) {
                 SDL_Event quit{};
                 quit.type = SDL_EVENT_QUIT;
                 SDL_PushEvent(&quit);
                 return 0;
               }});
  EXPECT_TRUE(notice_shown("No binding saved. The capture was cancelled, timed out, or the controller disconnected."));
  EXPECT_TRUE(SDL_HasEvent(SDL_EVENT_QUIT)) << "the quit is left for the event polling";
}

TEST_F(ControllersMenu, NoBindingWithoutAGamepadOrWhenItLeaves) {
  // With no gamepad the notice follows the choice of a binding directly, with no Begin box
  // between. The second run does reach Begin and loses its gamepad there. Neither may save.
  run_player1({pick(1), pick(0)});
  EXPECT_TRUE(notice_shown("Select a connected controller first."));
  VirtualGamepad& pad = attach("Virtual Pad");
  gamepad_player(0);
  script_.shown.clear();
  run_player1({pick(1), pick(0), [&](const MenuBox&) {
                 pad.detach();
                 return 0;
               }});
  EXPECT_TRUE(notice_shown("No binding saved. The capture was cancelled, timed out, or the controller disconnected."));
  EXPECT_EQ(script_.saves, 0);
}

}  // namespace
