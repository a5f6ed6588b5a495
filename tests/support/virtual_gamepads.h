// SDL under the offscreen driver with virtual gamepads standing in for real
// ones: attached and detached as a player plugs them, their buttons and axes
// set as a player holds them, and the rumble SDL sends them recorded.
#pragma once

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "input/input.h"

struct RumbleCall {
  uint16_t low;
  uint16_t high;
};

class VirtualGamepad {
 public:
  // vendor and product make the model: two gamepads alike share a GUID.
  explicit VirtualGamepad(const char* name, uint16_t vendor = 0x1234, uint16_t product = 0x5678) : name_(name) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = sizeof desc;
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.vendor_id = vendor;
    desc.product_id = product;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_DPAD_RIGHT + 1;
    desc.name = name_.c_str();
    desc.userdata = this;
    desc.Update = [](void* self) {
      auto* pad = static_cast<VirtualGamepad*>(self);
      ++pad->updates;
      if (pad->on_update) pad->on_update(*pad);
    };
    desc.Rumble = [](void* self, Uint16 low, Uint16 high) {
      auto* pad = static_cast<VirtualGamepad*>(self);
      pad->rumble.push_back({low, high});
      return pad->accept_rumble;
    };
    id_ = SDL_AttachVirtualJoystick(&desc);
    EXPECT_NE(id_, 0u) << SDL_GetError();
    joystick_ = SDL_OpenJoystick(id_);
    EXPECT_NE(joystick_, nullptr) << SDL_GetError();
  }
  ~VirtualGamepad() { detach(); }
  VirtualGamepad(const VirtualGamepad&) = delete;
  VirtualGamepad& operator=(const VirtualGamepad&) = delete;

  void detach() {
    if (joystick_ != nullptr) SDL_CloseJoystick(joystick_);
    joystick_ = nullptr;
    if (id_ != 0) SDL_DetachVirtualJoystick(id_);
    id_ = 0;
  }

  SDL_JoystickID id() const { return id_; }
  std::string guid() const {
    char text[40] = {};
    SDL_GUIDToString(SDL_GetJoystickGUIDForID(id_), text, sizeof text);
    return text;
  }
  void button(SDL_GamepadButton b, bool down) {
    SDL_SetJoystickVirtualButton(joystick_, b, down);
    SDL_UpdateGamepads();
  }
  // Sticks read as set; a trigger's joystick axis spans the whole range, so
  // the value the gamepad reports is found by stepping up to it.
  void axis(SDL_GamepadAxis a, int16_t value) {
    const bool trigger = a == SDL_GAMEPAD_AXIS_LEFT_TRIGGER || a == SDL_GAMEPAD_AXIS_RIGHT_TRIGGER;
    int32_t raw = trigger ? std::max(2 * int32_t(value) - 32768, -32768) : value;
    SDL_Gamepad* gamepad = SDL_GetGamepadFromID(id_);
    for (int step = 0; step < 4; ++step, ++raw) {
      SDL_SetJoystickVirtualAxis(joystick_, a, int16_t(raw));
      SDL_UpdateGamepads();
      if (!trigger || gamepad == nullptr || SDL_GetGamepadAxis(gamepad, a) >= std::max<int16_t>(value, 0)) return;
    }
  }

  // From SDL's update of the joystick: state set here is what SDL reads next.
  void set_button(SDL_GamepadButton b, bool down) { SDL_SetJoystickVirtualButton(joystick_, b, down); }
  void set_axis(SDL_GamepadAxis a, int16_t value) { SDL_SetJoystickVirtualAxis(joystick_, a, value); }

  std::vector<RumbleCall> rumble;
  bool accept_rumble = true;
  int updates = 0;
  std::function<void(VirtualGamepad&)> on_update;

 private:
  std::string name_;
  SDL_JoystickID id_ = 0;
  SDL_Joystick* joystick_ = nullptr;
};

// SDL started with no player on a gamepad, the built-in mapping and no mod
// sources or transforms left from an earlier case.
class GamepadHost {
 protected:
  void start_host() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) << SDL_GetError();
    input_close_player_gamepads();
    for (int player = 0; player < 2; ++player) {
      input_player_device(player) = PlayerInputDevice{};
      input_set_presentation_policy(player, {});
    }
    std::istringstream none;
    input_mapping_read(none);
    input_set_global_deadzone(3277);
    input_set_anti_deadzone(0);
    input_set_held_back_buttons(0);
    input_mod_clear_controller_sources();
    input_mod_clear_pad_transforms();
    input_mod_source_new_frame();
    for (int player = 0; player < 2; ++player) {
      ModControllerState drained;
      bool gone;
      input_mod_read_controller_source(player, &drained, &gone);
      ModPadInput in = {sizeof(ModPadInput)};
      ModPadFrame out;
      input_mod_apply_pad_transform(player, &in, nullptr, &out);
    }
    input_mod_source_new_frame();
  }
  void stop_host() {
    input_close_player_gamepads();
    pads_.clear();
    SDL_Quit();
  }

  VirtualGamepad& attach(const char* name, uint16_t vendor = 0x1234, uint16_t product = 0x5678) {
    pads_.push_back(std::make_unique<VirtualGamepad>(name, vendor, product));
    return *pads_.back();
  }
  // Hands SDL's queued events to the assignment, as event polling does.
  void deliver_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) input_handle_gamepad_event(event);
  }
  // A player on a gamepad, assigned as start-up does.
  void gamepad_player(int player, int32_t mode = kPadModeAnalog) {
    input_configure_player(player, kDeviceGamepad, "", mode, 3277);
    input_assign_controllers();
  }

  std::vector<std::unique_ptr<VirtualGamepad>> pads_;
};

class GamepadTest : public ::testing::Test, protected GamepadHost {
 protected:
  void SetUp() override { start_host(); }
  void TearDown() override { stop_host(); }
};
