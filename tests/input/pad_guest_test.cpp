// A guest program of ours exchanges bytes with the pad on port 1 through the
// SIO registers once a frame, as a game's pad driver does; between its
// frames the host step writes the player's gamepad into the port and sends
// the motor values the game asked for back to the gamepad.
#include "devices/devices.h"
#include "tests/core/interp_fixture.h"
#include "tests/support/virtual_gamepads.h"
#include "tests/support/peripherals.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kMailbox = 0x180100;
constexpr uint32_t kReplies = 0x180010;

const Bytes kPoll = {0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const Bytes kDigitalPoll = {0x01, 0x42, 0x00, 0x00, 0x00};

class PadGuest : public InterpTest, protected GamepadHost {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    install_peripherals();
    sio_reset();
    start_host();
    psx_exec_set_guest_span(0x10000, 0x20000);  // the program's calls are followed, not dispatched
    entry_ = load_exe(VARNLODE_GUEST_PAD_POLL);
  }
  void TearDown() override {
    stop_host();
    InterpTest::TearDown();
  }

  // The host's side of a VBlank: the pad record to the port, the game's
  // motor values to the gamepad.
  void host_step() {
    PadRecord record;
    if (input_run_pad_sources(input_local_pad_sources(), 0, &record)) sio_pad_apply_record(0, record);
    uint8_t small = 0, large = 0;
    sio_pad_rumble(0, &small, &large);
    input_drive_rumble(1, small, large, false);
  }

  // One guest frame's exchange; the pad's replies.
  Bytes guest_frame(const Bytes& sent) {
    uint8_t* ram = psx_mem_ram();
    ram[kMailbox] = uint8_t(sent.size());
    std::copy(sent.begin(), sent.end(), ram + kMailbox + 1);
    const uint32_t frames = result(0);
    run(entry_);
    EXPECT_FALSE(psx_interp_stop.stopped) << psx_interp_stop.reason;
    EXPECT_EQ(result(0), frames + 1) << "the program ran its frame to the end";
    return Bytes(ram + kReplies, ram + kReplies + result(1));
  }

  Bytes frame(const Bytes& sent) {
    host_step();
    return guest_frame(sent);
  }

  uint32_t entry_ = 0;
};

TEST_F(PadGuest, RepliesFollowTheGamepad) {
  VirtualGamepad& pad = attach("Virtual Pad");
  const struct {
    int32_t mode;
    SDL_GamepadButton button;
    int16_t lx, ly;
    Bytes reply;
  } cases[] = {
      {kPadModeAnalog, SDL_GAMEPAD_BUTTON_SOUTH, 0, -32768, {0xFF, 0x73, 0x5A, 0xFF, 0xBF, 0x80, 0x80, 0x80, 0x00}},
      {kPadModeAnalog, SDL_GAMEPAD_BUTTON_INVALID, 32767, 0, {0xFF, 0x73, 0x5A, 0xFF, 0xFF, 0x80, 0x80, 0xFF, 0x80}},
      {kPadModeAnalog, SDL_GAMEPAD_BUTTON_START, 3277, 0, {0xFF, 0x73, 0x5A, 0xF7, 0xFF, 0x80, 0x80, 0x80, 0x80}},
      {kPadModeDigital, SDL_GAMEPAD_BUTTON_INVALID, 0, -32768, {0xFF, 0x41, 0x5A, 0xEF, 0xFF}},
      {kPadModeDigital, SDL_GAMEPAD_BUTTON_EAST, 32767, 0, {0xFF, 0x41, 0x5A, 0xDF, 0xDF}},
  };
  for (const auto& c : cases) {
    gamepad_player(0, c.mode);
    for (int b = 0; b <= SDL_GAMEPAD_BUTTON_DPAD_RIGHT; ++b) pad.button(SDL_GamepadButton(b), b == c.button);
    pad.axis(SDL_GAMEPAD_AXIS_LEFTX, c.lx);
    pad.axis(SDL_GAMEPAD_AXIS_LEFTY, c.ly);
    EXPECT_EQ(frame(c.mode == kPadModeAnalog ? kPoll : kDigitalPoll), c.reply)
        << "mode " << c.mode << " stick " << c.lx << "," << c.ly;
  }
}

TEST_F(PadGuest, AnalogRumbleReachesTheGamepad) {
  VirtualGamepad& pad = attach("Virtual Pad");
  gamepad_player(0);
  frame({0x01, 0x43, 0x00, 0x01, 0x00});
  frame({0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
  frame({0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  pad.rumble.clear();
  const Bytes motors = {0x01, 0x42, 0x00, 0x01, 200, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(frame(motors).size(), 9u);
  host_step();
  ASSERT_EQ(pad.rumble.size(), 1u);
  EXPECT_EQ(pad.rumble[0].low, 200 * 257);
  EXPECT_EQ(pad.rumble[0].high, 0xFFFF);

  // Each frame renews the 100 ms: three frames 60 ms apart keep it running.
  for (int i = 0; i < 3; ++i) {
    SDL_Delay(60);
    SDL_UpdateGamepads();
    guest_frame(motors);
    host_step();
  }
  EXPECT_EQ(pad.rumble.size(), 1u) << "no stop while the game keeps the motors on";

  guest_frame({0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  host_step();
  ASSERT_EQ(pad.rumble.size(), 2u);
  EXPECT_EQ(pad.rumble[1].low, 0);
  EXPECT_EQ(pad.rumble[1].high, 0);
  host_step();
  EXPECT_EQ(pad.rumble.size(), 2u) << "once stopped nothing more is sent";

  // Frames that stop coming leave the gamepad to stop by itself.
  guest_frame(motors);
  host_step();
  ASSERT_EQ(pad.rumble.size(), 3u);
  SDL_Delay(150);
  SDL_UpdateGamepads();
  ASSERT_EQ(pad.rumble.size(), 4u);
  EXPECT_EQ(pad.rumble[3].low, 0);
}

TEST_F(PadGuest, RefusedRumbleIsReportedOnce) {
  VirtualGamepad& pad = attach("Virtual Pad");
  pad.accept_rumble = false;
  gamepad_player(0);
  frame({0x01, 0x43, 0x00, 0x01, 0x00});
  frame({0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
  frame({0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  testing::internal::CaptureStderr();
  for (uint8_t large : {10, 20, 30}) frame({0x01, 0x42, 0x00, 0x00, large, 0x00, 0x00, 0x00, 0x00});
  host_step();
  const std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_EQ(pad.rumble.size(), 3u) << "rumble is still tried every frame";
  const std::string prefix = "varnlode runtime: controller for slot 1 rejected rumble: ";
  ASSERT_EQ(lines.rfind(prefix, 0), 0u) << lines;
  EXPECT_EQ(lines.find(prefix, 1), std::string::npos) << lines;
  EXPECT_EQ(lines.back(), '\n');
}

}  // namespace
