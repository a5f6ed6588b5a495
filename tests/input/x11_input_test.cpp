// Keyboard and mouse input where the code reads SDL's own key and button
// states: a window on an X server of the test's own, driven by real X input
// from xdotool.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "input/input.h"
#include "input/pad_sources_keyboard.h"
#include "tests/support/run_command.h"
#include "tests/support/x_server.h"

namespace {

constexpr int kCross = 4;
constexpr int32_t kMouse1 = 513;
constexpr int32_t kKeyX = 27;

std::vector<uint32_t> policy_events;

int allow_capture(uint32_t) { return 1; }
int take_event(const MouseEvent* event) {
  policy_events.push_back(event->type);
  return 1;
}
void centre_stick(uint64_t, MouseStickRequest*) {}

class X11Input : public testing::Test {
 protected:
  void SetUp() override {
    if (server_.display().empty()) GTEST_SKIP() << "no Xvfb: " << server_.error();
    if (run_command("which xdotool").exit_code != 0) GTEST_SKIP() << "no xdotool";
    setenv("DISPLAY", server_.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    window_ = SDL_CreateWindow("input", 320, 240, 0);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    const auto id = SDL_GetNumberProperty(SDL_GetWindowProperties(window_), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0);
    xdotool("windowfocus --sync " + std::to_string(id));
    xdotool("mousemove --window " + std::to_string(id) + " 160 120");
    ASSERT_TRUE(pump_until([this] { return SDL_GetKeyboardFocus() == window_; })) << "the window never had focus";
    for (int player = 1; player <= kKeybindPlayers; ++player) input_keybind_defaults(player);
  }
  void TearDown() override {
    input_mouse_reset();
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  void xdotool(const std::string& arguments) {
    const CommandResult result = run_command("DISPLAY=" + server_.display() + " xdotool " + arguments);
    ASSERT_EQ(result.exit_code, 0) << arguments << ": " << result.output;
  }
  // Events go through the mouse controls as the event polling hands them
  // over; whether one was consumed.
  bool poll_through_mouse_controls() {
    bool consumed = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) consumed = input_mouse_handle_event(&event) || consumed;
    return consumed;
  }
  // Pumps SDL's events until done; with a policy the controls see a fresh
  // snapshot at each step, as they would once a frame.
  template <typename Done>
  bool pump_until(Done done) {
    for (int attempt = 0; attempt < 200; ++attempt) {
      SDL_PumpEvents();
      input_mouse_update(window_, true);
      if (done()) return true;
      SDL_Delay(10);
    }
    return false;
  }
  // Pumps and polls through the mouse controls until done; whether any
  // event on the way was consumed.
  template <typename Done>
  bool poll_until(Done done, bool* consumed) {
    *consumed = false;
    return pump_until([&] {
      *consumed = poll_through_mouse_controls() || *consumed;
      return done();
    });
  }
  static bool left_button_down() { return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0; }

  XServer server_;
  SDL_Window* window_ = nullptr;
};

TEST_F(X11Input, MouseButtonAndKeyBindingsAreHeldWhileDown) {
  input_keybind_set_primary(1, kCross, kMouse1);
  input_keybind_set_secondary(1, kCross, kKeyX);
  const bool* keys = SDL_GetKeyboardState(nullptr);
  EXPECT_FALSE(input_keybind_held(keys, 1, kCross));
  xdotool("mousedown 1");
  ASSERT_TRUE(pump_until(left_button_down));
  EXPECT_TRUE(input_keybind_held(keys, 1, kCross));
  EXPECT_EQ(input_keybind_pad_buttons(keys, 1), 0xFFFF & ~0x4000);
  xdotool("mouseup 1");
  ASSERT_TRUE(pump_until([] { return !left_button_down(); }));
  EXPECT_FALSE(input_keybind_held(keys, 1, kCross));
  xdotool("keydown x");
  ASSERT_TRUE(pump_until([keys] { return keys[kKeyX]; }));
  EXPECT_TRUE(input_keybind_held(keys, 1, kCross));
  // The pad pipeline's keyboard source is these bindings once installed.
  input_install_hooks();
  EXPECT_EQ(input_keyboard_source().pad_buttons(1), 0xFFFF & ~0x4000);
  EXPECT_EQ(input_keyboard_source().pad_buttons(2), 0xFFFF & ~0x4000) << "player 2 has the same default keys";
  input_set_keyboard_source({});
  xdotool("keyup x");
}

// A left click over the focused window captures the mouse for the policy;
// its motion reaches the policy, Escape releases the capture and the click
// and the key are swallowed up to their releases.
TEST_F(X11Input, LeftClickCapturesAndEscapeReleases) {
  const MousePolicy policy{sizeof(MousePolicy), kMouseHoldNone, allow_capture, take_event, centre_stick};
  ASSERT_TRUE(input_mouse_register_policy(&policy));
  EXPECT_FALSE(input_mouse_register_policy(&policy));
  uint8_t rx = 0x80, ry = 0x80;
  input_mouse_pad_stick(true, true, 0xFFFF, &rx, &ry);
  input_mouse_update(window_, true);
  poll_through_mouse_controls();
  policy_events.clear();

  const auto policy_heard = [] { return !policy_events.empty(); };
  bool consumed = false;
  xdotool("mousedown 1");
  ASSERT_TRUE(poll_until(policy_heard, &consumed));
  EXPECT_TRUE(consumed) << "the capturing click is swallowed";
  ASSERT_EQ(policy_events, std::vector<uint32_t>{kMouseCaptured});
  EXPECT_TRUE(SDL_GetWindowRelativeMouseMode(window_));

  xdotool("mousemove_relative 7 3");
  EXPECT_TRUE(poll_until(
      [] { return std::find(policy_events.begin(), policy_events.end(), kMouseMotion) != policy_events.end(); },
      &consumed));
  EXPECT_FALSE(consumed) << "motion goes on to the event polling";
  EXPECT_EQ(policy_events.front(), kMouseCaptured) << "no cancel before the motion";

  policy_events.clear();
  xdotool("key Escape");
  EXPECT_TRUE(poll_until(policy_heard, &consumed));
  EXPECT_TRUE(consumed);
  EXPECT_EQ(policy_events, std::vector<uint32_t>{kMouseCancel});
  EXPECT_FALSE(SDL_GetWindowRelativeMouseMode(window_));

  xdotool("mouseup 1");
  ASSERT_TRUE(poll_until([] { return !input_key_latched(1, kMouse1); }, &consumed));
  EXPECT_TRUE(consumed) << "the release of the capturing click is swallowed";
}

}  // namespace
