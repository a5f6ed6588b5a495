// The pad pipeline: the keyboard's share, the hold after a load, and what
// mods hand in, checked before it reaches a port.
#include "tests/support/virtual_gamepads.h"

namespace {

using PadSources = GamepadTest;

// Pad words are active low: a cleared bit is a pressed button and 0xFFFF means nothing is held.
uint16_t g_keyboard_word = 0xFFFF;
// Keyboard sources count players from 1, while the pad pipeline counts from 0, so player number 1
// here feeds index 0 in the tests.
uint16_t keyboard_word(int player_number) { return player_number == 1 ? g_keyboard_word : 0xFFFF; }

// Installs a keyboard source for the length of a scope. The destructor installs an empty source
// rather than the previous one, so two of these must not overlap.
class KeyboardSeam {
 public:
  explicit KeyboardSeam(uint16_t word) {
    g_keyboard_word = word;
    input_set_keyboard_source({nullptr, keyboard_word, nullptr, nullptr});
  }
  ~KeyboardSeam() { input_set_keyboard_source({}); }
};

TEST_F(PadSources, KeyboardCrossWithAnIdleGamepad) {
  attach("Virtual Pad");
  gamepad_player(0);
  // 0xBFFF is 0xFFFF with 0x4000 cleared, which is Cross. The player is set to a gamepad, so this
  // shows that the keys are merged in all the same.
  KeyboardSeam keys(0xBFFF);
  PadRecord record;
  ASSERT_TRUE(input_run_pad_sources(input_local_pad_sources(), 0, &record));
  EXPECT_EQ(record.buttons, 0xBFFF);
  input_set_keyboard_source({});
  ASSERT_TRUE(input_run_pad_sources(input_local_pad_sources(), 0, &record));
  EXPECT_EQ(record.buttons, 0xFFFF) << "no keys until the keybinds register";
}

// The hold callback is a plain function pointer and cannot capture, so it reads the test's clock
// from here.
uint32_t g_now = 0;

TEST_F(PadSources, PostLoadHold) {
  VirtualGamepad& pad = attach("Virtual Pad");
  gamepad_player(0);
  PadSourceCallbacks callbacks = input_local_pad_sources();
  // Replaces the pipeline's own hold check with one at an explicit time, so the test need not
  // wait.
  callbacks.hold = [](void*, int, PadRecord*) { return input_post_load_hold_active_at(g_now); };
  pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 32767);
  const struct {
    uint32_t at;
    bool keys_held;
    bool held;
  } cases[] = {{50, false, true}, {200, false, false}, {200, true, true}, {700, true, false}};
  // The tick reaches zero 256 ms after arming: 200 ms is still 0xFFFFFFC8, but 700 ms is 444.
  // Comparing raw tick values would get the last case wrong.
  constexpr uint32_t kArmed = 0xFFFFFF00u;  // the tick wraps within the hold
  for (const auto& c : cases) {
    input_arm_post_load_hold_at(kArmed);
    // Shows that the hold was still on at 200 ms with a key down, so its end at 700 ms is due to
    // the maximum and not to a release.
    if (c.at == 700) {
      g_now = kArmed + 200;
      KeyboardSeam keys(0xFFFE);
      EXPECT_TRUE(input_post_load_hold_active_at(g_now));
    }
    // South is down just in the first case, where the hold has to mask it. The stick stays fully
    // right throughout and does not prolong the hold.
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, c.at == 50);
    KeyboardSeam keys(c.keys_held ? 0xFFFE : 0xFFFF);
    g_now = kArmed + c.at;
    PadRecord record;
    ASSERT_TRUE(input_run_pad_sources(callbacks, 0, &record));
    // This call takes no time, so it reads as ended only after the pipeline run above has polled
    // the hold.
    EXPECT_EQ(input_post_load_hold_maximum_end() != 0, c.held) << c.at << " ms";
    if (c.held) {
      EXPECT_EQ(record.buttons, 0xFFFF) << c.at << " ms";
      EXPECT_EQ(record.axis[0], 0x80) << c.at << " ms";
    } else {
      EXPECT_EQ(record.axis[0], 0xFF) << c.at << " ms";
    }
    EXPECT_EQ(record.type, 1) << "the hold keeps the type";
  }
}

ModControllerState g_offered;
int offer_state(ModControllerState* state) {
  *state = g_offered;
  return 1;
}

TEST_F(PadSources, ModSourceStates) {
  input_configure_player(0, kDeviceKeyboard, "", kPadModeAnalog, 3277);
  ASSERT_TRUE(input_mod_set_controller_source(0, offer_state));
  // Valid player indexes are 0 and 1.
  EXPECT_FALSE(input_mod_set_controller_source(2, offer_state));
  // Seven 32-bit fields make the 28 bytes: size, buttons, lx, ly, rx, ry and the analog flag.
  g_offered = {28, 0xFFFF & ~0x4000u, 10, 20, 30, 40, 1};
  PadRecord record;
  ASSERT_TRUE(input_run_pad_sources(input_local_pad_sources(), 0, &record));
  EXPECT_EQ(record.buttons, 0xBFFF);
  EXPECT_EQ(record.type, 1);
  EXPECT_EQ(record.axis[0], 10);
  EXPECT_EQ(record.axis[3], 40);

  // One bit above the 16 a pad word has, which makes the whole state invalid, sticks included.
  g_offered.buttons = 0x10000;
  testing::internal::CaptureStderr();
  // Reports come for the first bad state and again 600 later, so 601 frames give exactly two
  // lines.
  for (int frame = 0; frame < 601; ++frame) {
    input_mod_source_new_frame();
    // A bad state still counts as delivered, as a neutral pad, so the port does not fall back to
    // the local devices.
    ASSERT_TRUE(input_run_pad_sources(input_local_pad_sources(), 0, &record));
    EXPECT_EQ(record.buttons, 0xFFFF);
    EXPECT_EQ(record.axis[0], 128);
  }
  const std::string lines = testing::internal::GetCapturedStderr();
  const std::string line =
      "varnlode: mod controller source (player 0) returned an invalid state (struct_size 28, expected 28; buttons "
      "0x10000 lx 10 ly 20 rx 30 ry 40 analog 1); delivering neutral (";
  EXPECT_EQ(lines, line + "1 so far)\n" + line + "601 so far)\n");

  // Removing the source gives one disconnected report, then the local pad.
  input_mod_source_new_frame();
  ASSERT_TRUE(input_mod_set_controller_source(0, nullptr));
  ModControllerState state;
  bool disconnected = false;
  ASSERT_TRUE(input_mod_read_controller_source(0, &state, &disconnected));
  EXPECT_TRUE(disconnected);
  input_mod_source_new_frame();
  // The disconnected report was used up in the previous frame, and false now lets the local pad
  // take over.
  EXPECT_FALSE(input_mod_read_controller_source(0, &state, &disconnected));
}

int type3_frame(const ModPadInput*, ModPadFrame* frame) {
  *frame = {40, 0xFFF0, 3, {99, 1, 2, 3}, {10, 20, 30}};
  return 1;
}

ModPadInput g_seen;
int watch_input(const ModPadInput* input, ModPadFrame*) {
  g_seen = *input;
  // Zero means no frame is supplied, so the pad's own record goes on unchanged.
  return 0;
}

TEST_F(PadSources, PadTransforms) {
  VirtualGamepad& pad = attach("Virtual Pad");
  gamepad_player(0);
  // Bit n of the second field allows type n: 0x8 allows type 3 and 0x2 type 1. The initial type
  // must be among them.
  const ModPadTransformDesc negcon = {24, 0x8 | 0x2, 3, type3_frame};
  ASSERT_TRUE(input_mod_set_pad_transform(0, &negcon));
  EXPECT_EQ(input_mod_pad_transform_initial_type(0), 3);
  PadRecord record;
  ASSERT_TRUE(input_run_pad_sources(input_local_pad_sources(), 0, &record));
  EXPECT_EQ(record.type, 3);
  EXPECT_EQ(record.buttons, 0xFFF0);
  // For type 3 the record takes axis 0 of the frame, 99, then the third, first and second analog
  // buttons: 30, 10, 20. The frame's other axes, 1 to 3, are not used.
  EXPECT_EQ(std::vector<uint8_t>(record.axis, record.axis + 4), (std::vector<uint8_t>{99, 30, 10, 20}));

  // Digital: the port's sticks are centred, the transform sees where they are.
  gamepad_player(0, kPadModeDigital);
  const ModPadTransformDesc watcher = {24, 0x1, 0, watch_input};
  ASSERT_TRUE(input_mod_set_pad_transform(0, &watcher));
  pad.axis(SDL_GAMEPAD_AXIS_LEFTX, -32768);
  pad.axis(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 16384);
  ASSERT_TRUE(input_run_pad_sources(input_local_pad_sources(), 0, &record));
  EXPECT_EQ(record.axis[0], 0x80);
  // Left clears 0x0080 and L2 clears 0x0100, so the word is 0xFE7F.
  EXPECT_EQ(record.buttons, 0xFF7F & 0xFEFF) << "the stick presses left, the trigger L2";
  EXPECT_EQ(g_seen.lx, 0u);
  EXPECT_EQ(g_seen.buttons, 0xFEFFu) << "the raw read is analog: the stick presses nothing";
  EXPECT_EQ(g_seen.trigger_flags, 7u);
  // 16384 is half of the trigger's travel and arrives as 128.
  EXPECT_EQ(g_seen.l2, 128u);

  testing::internal::CaptureStderr();
  // Initial type 0 needs bit 0x1, but 0x2 allows just type 1, so the descriptor is refused
  // although its size and callback are right.
  const ModPadTransformDesc refused = {24, 0x2, 0, watch_input};
  EXPECT_FALSE(input_mod_set_pad_transform(1, &refused));
  const ModPadTransformDesc no_callback = {20, 0x1, 0, nullptr};
  EXPECT_FALSE(input_mod_set_pad_transform(1, &no_callback));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "varnlode: mod pad transform (player 1) rejected: struct_size 24 (expected 24), callback set, "
            "allowed_types 0x2, initial_type 0\n"
            "varnlode: mod pad transform (player 1) rejected: struct_size 20 (expected 24), callback NULL, "
            "allowed_types 0x1, initial_type 0\n");
  EXPECT_EQ(input_mod_pad_transform_initial_type(1), -1);

  // Removed: one neutral frame, then the transform is gone.
  ASSERT_TRUE(input_mod_set_pad_transform(0, nullptr));
  ModPadInput in = {44, 0, 0x1234, 1, 2, 3, 4, 1, 0, 0, 0};
  ModPadFrame out;
  // The pressed buttons and off-centre sticks in the input must not show through: this one frame
  // is neutral, which releases whatever the transform held.
  ASSERT_TRUE(input_mod_apply_pad_transform(0, &in, nullptr, &out));
  EXPECT_EQ(out.buttons, 0xFFFFu);
  EXPECT_EQ(out.type, 1u);
  EXPECT_EQ(out.axis[0], 128u);
  EXPECT_FALSE(input_mod_apply_pad_transform(0, &in, nullptr, &out));
}

int bad_type_frame(const ModPadInput*, ModPadFrame* frame) {
  // Only the type is written. The size 40 and buttons 0xffff in the expected message therefore
  // come from a frame filled in before the callback ran.
  frame->type = 2;
  return 1;
}

TEST_F(PadSources, InvalidTransformFrameIsReplacedByNeutral) {
  attach("Virtual Pad");
  gamepad_player(0);
  // Type 2 would need bit 0x4 in the allowed types, and 0x2 allows type 1 alone.
  const ModPadTransformDesc desc = {24, 0x2, 1, bad_type_frame};
  ASSERT_TRUE(input_mod_set_pad_transform(0, &desc));
  testing::internal::CaptureStderr();
  PadRecord record;
  ASSERT_TRUE(input_run_pad_sources(input_local_pad_sources(), 0, &record));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "varnlode: mod pad transform (player 0) returned an invalid frame (struct_size 40, type 2, buttons "
            "0xffff); delivering neutral (1 so far)\n");
  EXPECT_EQ(record.type, 1);
  EXPECT_EQ(record.buttons, 0xFFFF);
}

}  // namespace

namespace {

// The self-check's word: in analog mode the left stick follows the d-pad.
TEST_F(PadSources, SelfCheckWordToPortOne) {
  const struct {
    int32_t mode;
    uint16_t word;
    uint8_t lx, ly, type;
  } cases[] = {{kPadModeAnalog, 0xFFDF, 255, 128, 1}, {kPadModeAnalog, 0xFF3F, 0, 255, 1}, {kPadModeAnalog, 0xFF6F, 0, 0, 1},
               {kPadModeAnalog, 0xFFFF, 128, 128, 1}, {kPadModeDigital, 0xFFDF, 128, 128, 0}};
  for (const auto& c : cases) {
    input_configure_player(0, kDeviceKeyboard, "", c.mode, 3277);
    const PadRecord record = input_submit_pad1_word(c.word);
    EXPECT_EQ(sio_pad_buttons(0), c.word);
    uint8_t sticks[4];
    sio_pad_sticks(0, sticks);
    EXPECT_EQ(sticks[0], c.lx) << std::hex << c.word;
    EXPECT_EQ(sticks[1], c.ly) << std::hex << c.word;
    EXPECT_EQ(record.axis[0], c.lx);
    EXPECT_EQ(record.type, c.type);
  }
}

}  // namespace
