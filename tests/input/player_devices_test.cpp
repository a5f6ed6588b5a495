// Gamepads assigned to the two players as they come and go, wheels, the
// controller settings keys and the pad ports set up to match.
#include "tests/support/virtual_gamepads.h"

namespace {

using PlayerDevices = GamepadTest;

int store_integer(const std::string& key, int fallback);
// Points at the entries of the load in progress. They belong to load_settings, so this is valid
// only until that call returns.
std::map<std::string, std::string>* g_entries = nullptr;

int store_integer(const std::string& key, int fallback) {
  const auto it = g_entries->find(key);
  if (it == g_entries->end()) return fallback;
  char* end = nullptr;
  const long value = std::strtol(it->second.c_str(), &end, 10);
  // Text counts as a number only if strtol reads it to the end: "pad" and "0300aaaa" both give the
  // fallback. The empty string needs its own check, as strtol stops at its terminator and would
  // yield 0.
  return it->second.empty() || *end != '\0' ? fallback : int(value);
}

int load_settings(std::map<std::string, std::string> entries) {
  g_entries = &entries;
  return input_load_controller_settings({&entries, store_integer});
}

TEST_F(PlayerDevices, HotPlugKeepsPlayersAndReassignsTheFreedSlot) {
  VirtualGamepad& first = attach("Twin Pad");
  VirtualGamepad& second = attach("Twin Pad");
  // The gamepads share one GUID, so only the instance id can tell which of them a player holds.
  ASSERT_EQ(first.guid(), second.guid());
  input_configure_player(0, kDeviceGamepad, "", kPadModeAnalog, 3277);
  input_configure_player(1, kDeviceGamepad, "", kPadModeAnalog, 3277);
  input_assign_controllers();
  deliver_events();
  EXPECT_EQ(input_player_device(0).instance_id, int32_t(first.id()));
  EXPECT_EQ(input_player_device(1).instance_id, int32_t(second.id()));

  VirtualGamepad& third = attach("Twin Pad");
  deliver_events();
  EXPECT_EQ(input_player_device(0).instance_id, int32_t(first.id())) << "a gamepad added moves nobody";
  EXPECT_EQ(input_player_device(1).instance_id, int32_t(second.id()));

  testing::internal::CaptureStdout();
  // Player 1's gamepad goes while the third is spare. The freed slot must take the spare one and
  // not the gamepad player 2 is using.
  first.detach();
  deliver_events();
  const std::string lines = testing::internal::GetCapturedStdout();
  EXPECT_EQ(input_player_device(0).instance_id, int32_t(third.id()));
  EXPECT_EQ(input_player_device(1).instance_id, int32_t(second.id())) << "player 2 keeps its gamepad";
  // Messages count slots from 1, so slot 1 is player index 0.
  EXPECT_NE(lines.find("varnlode runtime: opened controller for slot 1 (instance " + std::to_string(third.id()) +
                       "): Twin Pad\n"),
            std::string::npos)
      << lines;
}

TEST_F(PlayerDevices, SteeringWheelIsDrivenAsJogcon) {
  attach("Logitech g29 Driving Force Racing Wheel", 0x046d, 0xc24f);
  testing::internal::CaptureStdout();
  // Digital mode would normally give type 0. The wheel overrides it, and the port reports type 2
  // as does the record checked below.
  gamepad_player(0, kPadModeDigital);
  const std::string lines = testing::internal::GetCapturedStdout();
  EXPECT_EQ(input_player_device(0).wheel, 1);
  EXPECT_EQ(sio_pad_type(0), 2);
  EXPECT_NE(lines.find("varnlode runtime: steering wheel detected for slot 1; using JogCon SIO input\n"),
            std::string::npos)
      << lines;
  PadRecord record;
  ASSERT_TRUE(input_run_pad_sources(input_local_pad_sources(), 0, &record));
  EXPECT_EQ(record.type, 2);
}

TEST(SteeringWheelNames, Substrings) {
  const struct {
    const char* name;
    bool wheel;
  } cases[] = {{"Thrustmaster T300RS", true}, {"MOZA R5 Base", true}, {"Xbox Controller", false},
               {"", false},                  {nullptr, false},       {"Fanatec CSL", true}};
  // A null name is not a wheel. The message substitutes a word for it, because streaming a null
  // char pointer is undefined.
  for (const auto& c : cases) EXPECT_EQ(input_is_steering_wheel(c.name), c.wheel) << (c.name ? c.name : "null");
}

TEST_F(PlayerDevices, SettingsKeys) {
  VirtualGamepad& pad = attach("Virtual Pad");
  input_configure_player(0, kDeviceKeyboard, "", kPadModeAnalog, 3277);
  // Player 2 starts as an analog gamepad, so the digital mode and the clamped deadzone below can
  // only come from the loaded settings.
  input_configure_player(1, kDeviceGamepad, "", kPadModeAnalog, 3277);
  load_settings({{"player0.kind", "0"},
                 {"player1.mode", "2"},
                 {"player1.deadzone", "40000"},
                 {"map." + pad.guid() + ".cross", "b"},
                 {"map." + pad.guid() + ".unknown", "a"},
                 {"map.nodot", "a"}});
  EXPECT_EQ(input_player_device(0).kind, kDeviceNone);
  EXPECT_EQ(sio_pad_connected(0), 0) << "kind 0 disconnects the port";
  // A reference to the live device: after the second load below it shows the new state without
  // being fetched again.
  const PlayerInputDevice& second = input_player_device(1);
  EXPECT_EQ(second.mode, kPadModeDigital);
  // 40000 is beyond the largest axis value and is cut to 32767.
  EXPECT_EQ(second.deadzone, 32767);
  ASSERT_EQ(second.instance_id, int32_t(pad.id()));
  EXPECT_EQ(sio_pad_connected(1), 1);
  EXPECT_EQ(sio_pad_type(1), 0);
  InputMappingProfile profile = input_device_profile(second);
  // The value "b" becomes gamepad button 1, and it replaces the default source of Cross instead of
  // being added to it. The entries with an unknown control or without a dot are passed over.
  EXPECT_EQ(input_profile_find(profile, "cross")->sources, (std::vector<InputSource>{{kSourceButton, 1}}));

  // A kind that is not a number keeps the kind, yet takes the GUID and
  // closes the gamepad; the gamepad of another model is opened in its place
  // and its GUID replaces the saved one.
  load_settings({{"player1.kind", "pad"}, {"player1.guid", "0300aaaa"}, {"player1.mode", "0"}});
  EXPECT_EQ(second.kind, kDeviceGamepad);
  EXPECT_EQ(second.mode, kPadModeAnalog) << "any mode but 2 is analog";
  // The saved "0300aaaa" matches no attached gamepad, so finding the real GUID here shows that
  // another model was accepted and its GUID stored.
  EXPECT_EQ(std::string(second.saved_guid), pad.guid());
  // The port follows the mode change from digital to analog, going from type 0 to type 1.
  EXPECT_EQ(sio_pad_type(1), 1);
}

}  // namespace
