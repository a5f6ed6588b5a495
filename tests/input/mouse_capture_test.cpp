// The mouse capture state machine driven at explicit times: what refuses a
// capture, what cancels one, the hold trigger and the policy's stick. The
// platform's relative mode is the one thing stood in for.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "input/keybinds.h"
#include "input/mouse_capture.h"

namespace {

// Times handed to the controller are in nanoseconds, so this is one millisecond and 300 * kMs is
// 300 ms.
constexpr uint64_t kMs = 1'000'000;
// These are the codes the key latches are asked about. Escape and Left Alt are SDL scancodes,
// while the mouse button's code lies past SDL's scancode range of 512.
constexpr int32_t kLeftButtonKey = 513;
constexpr int32_t kEscapeKey = 41;
constexpr int32_t kLeftAltKey = 226;

// What the policy and the platform saw.
struct Record {
  std::vector<uint32_t> events;
  std::vector<std::string> notices;
  // Holds the argument of each set_relative call in order, so a capture followed by its release
  // reads true, false.
  std::vector<bool> relative;
  // When false, a request to switch relative mode on fails, while switching it off still succeeds.
  bool relative_works = true;
  // In order: struct size, active flag, x and y. The default is an active answer of 200, 40.
  MouseStickRequest stick{16, 1, 200, 40};
  int can_capture = 1;
};
// The policy's callbacks have no user argument, so they reach the running test's record through
// this pointer. SetUp sets it and TearDown clears it, so no callback may run outside a test.
Record* record = nullptr;

MousePolicy test_policy(uint32_t mode) {
  MousePolicy policy{};
  policy.struct_size = sizeof(MousePolicy);
  policy.mode = mode;
  policy.can_capture = [](uint32_t) { return record->can_capture; };
  policy.on_event = [](const MouseEvent* event) {
    record->events.push_back(event->type);
    return 1;
  };
  policy.read_stick = [](uint64_t, MouseStickRequest* request) {
    // The answer is given only if the request arrives prepared: size 16, inactive and centred at
    // 128, 128. Otherwise it stays inactive and the test that expects 200, 40 fails.
    if (request->struct_size == 16 && request->active == 0 && request->x == 128 && request->y == 128)
      *request = record->stick;
  };
  return policy;
}

// A snapshot in which the game lets the mouse be captured.
MouseCaptureSnapshot ready_snapshot() {
  // Value initialisation leaves the fields not set below at zero, so START is up, the right stick
  // is centred and the hold trigger is unbound.
  MouseCaptureSnapshot snapshot{};
  snapshot.pad_buttons = 0xFFFF;
  snapshot.capture_allowed = 1;
  snapshot.window_focused = 1;
  snapshot.pad_present = 1;
  snapshot.pad_analog = 1;
  return snapshot;
}

class MouseCapture : public testing::Test {
 protected:
  // The table tests call this again before each case, so it has to undo whatever the previous case
  // left in the record, the controller and the key latches.
  void SetUp() override {
    record_ = Record{};
    record = &record_;
    controller_.platform.user = &record_;
    controller_.platform.set_relative = [](void* user, bool on) {
      auto* r = static_cast<Record*>(user);
      r->relative.push_back(on);
      return !on || r->relative_works;
    };
    controller_.platform.latch_trigger = [](void*, int trigger) {
      input_key_latch(1, mouse_trigger_key_code(trigger));
    };
    controller_.platform.notify = [](void* user, const char* text) {
      static_cast<Record*>(user)->notices.push_back(text);
    };
    // Reset drops the installed policy, without which a second install would be refused, but keeps
    // the platform functions set above, since later captures still go through them.
    mouse_capture_reset(&controller_);
    // The latches are kept outside the controller. A case that cancels a capture without releasing
    // the button leaves one set, and it would leak into the next case.
    for (int32_t code : {kLeftButtonKey, kEscapeKey, kLeftAltKey}) input_key_unlatch(1, code);
    input_keybind_defaults(1);
  }
  void TearDown() override { record = nullptr; }

  void install(uint32_t mode = kMouseHoldNone) {
    const MousePolicy policy = test_policy(mode);
    // A successful install sends the policy a cancel event, which is why tests that compare events
    // clear the list afterwards. A failed assertion here leaves only this helper, not the calling
    // test.
    ASSERT_TRUE(input_mouse_install_policy(&controller_, &policy));
  }
  // A left click at `now` after a snapshot at the same time.
  bool click(const MouseCaptureSnapshot& snapshot = ready_snapshot()) {
    // The snapshot carries the same time as the click, so neither a stale snapshot nor an old
    // event can be the reason for a refusal.
    mouse_capture_snapshot_update(&controller_, now_, snapshot);
    return mouse_capture_trigger_event(&controller_, now_, now_, kTriggerCaptureButton, true, false);
  }
  void capture() {
    install();
    ASSERT_TRUE(click());
    ASSERT_TRUE(controller_.captured);
    // Drops the cancel from the install and the captured event, so tests see only what follows.
    // The relative list keeps its one true entry.
    record_.events.clear();
  }

  Record record_;
  MouseCaptureController controller_{};
  // Starting at 5 s leaves room for cases that step back in time, such as now - kMs, without
  // wrapping the unsigned value.
  uint64_t now_ = 5000 * kMs;
};

TEST_F(MouseCapture, PolicyIsCheckedBeforeItIsInstalled) {
  MousePolicy policy = test_policy(kMouseHoldNone);
  EXPECT_FALSE(input_mouse_install_policy(&controller_, nullptr));
  // On a 64-bit build the three callbacks alone take 24 bytes, so a struct that also holds a size
  // and a mode must be larger.
  policy.struct_size = 24;
  EXPECT_FALSE(input_mouse_install_policy(&controller_, &policy));
  policy = test_policy(3);
  EXPECT_FALSE(input_mouse_install_policy(&controller_, &policy));
  // The policy is rebuilt before each check so that it has a single fault and the refusal can come
  // from nothing else.
  policy = test_policy(kMouseHoldNone);
  policy.read_stick = nullptr;
  EXPECT_FALSE(input_mouse_install_policy(&controller_, &policy));
  policy = test_policy(kMouseHoldNone);
  EXPECT_TRUE(input_mouse_install_policy(&controller_, &policy));
  // Exactly one event shows that the install sends a cancel and that the refused attempts before
  // it sent nothing.
  EXPECT_EQ(record_.events, std::vector<uint32_t>{kMouseCancel});
  EXPECT_FALSE(input_mouse_install_policy(&controller_, &policy)) << "one policy at a time";
}

TEST_F(MouseCapture, LeftClickCapturesAndLatchesTheButton) {
  install();
  record_.events.clear();
  EXPECT_TRUE(click());
  EXPECT_TRUE(controller_.captured);
  EXPECT_EQ(record_.relative, std::vector<bool>{true});
  EXPECT_EQ(record_.events, std::vector<uint32_t>{kMouseCaptured});
  EXPECT_TRUE(input_key_latched(1, kLeftButtonKey)) << "the click does not also reach the pad";
  // Its release ends the capture and clears the latch.
  EXPECT_TRUE(mouse_capture_trigger_event(&controller_, now_ + kMs, now_ + kMs, kTriggerCaptureButton, false, false));
  EXPECT_FALSE(controller_.captured);
  EXPECT_FALSE(input_key_latched(1, kLeftButtonKey));
  EXPECT_EQ(record_.relative, (std::vector<bool>{true, false}));
}

TEST_F(MouseCapture, GameStatesThatRefuseACapture) {
  const struct {
    const char* name;
    void (*change)(MouseCaptureSnapshot&, Record&);
  } cases[] = {
      {"START held", [](MouseCaptureSnapshot& s, Record&) { s.start_pressed = 1; }},
      {"right stick off-centre", [](MouseCaptureSnapshot& s, Record&) { s.stick_off_centre = 1; }},
      {"window without focus", [](MouseCaptureSnapshot& s, Record&) { s.window_focused = 0; }},
      {"capture blocked", [](MouseCaptureSnapshot& s, Record&) { s.capture_allowed = 0; }},
      {"no pad", [](MouseCaptureSnapshot& s, Record&) { s.pad_present = 0; }},
      {"digital pad", [](MouseCaptureSnapshot& s, Record&) { s.pad_analog = 0; }},
      {"policy says no", [](MouseCaptureSnapshot&, Record& r) { r.can_capture = 0; }},
  };
  for (const auto& c : cases) {
    // Without a fresh start the install below would be refused from the second case on, as a
    // policy would still be in place.
    SetUp();
    install();
    MouseCaptureSnapshot snapshot = ready_snapshot();
    // One condition is changed from a state that would capture, so a failing case names the
    // condition at fault.
    c.change(snapshot, record_);
    // False means the click is not swallowed. With no latch set either, it stays available to the
    // pad.
    EXPECT_FALSE(click(snapshot)) << c.name;
    EXPECT_FALSE(controller_.captured) << c.name;
    // The refusal comes before the platform is asked for relative mode, so there is nothing to
    // switch back.
    EXPECT_TRUE(record_.relative.empty()) << c.name;
    EXPECT_FALSE(input_key_latched(1, kLeftButtonKey)) << c.name;
  }
}

TEST_F(MouseCapture, WhatCancelsACapture) {
  const struct {
    const char* name;
    void (*act)(MouseCaptureController*, uint64_t now);
  } cases[] = {
      {"snapshots 300 ms apart",
       [](MouseCaptureController* c, uint64_t now) { mouse_capture_snapshot_update(c, now + 300 * kMs, ready_snapshot()); }},
      {"a snapshot earlier than the last",
       [](MouseCaptureController* c, uint64_t now) { mouse_capture_snapshot_update(c, now - kMs, ready_snapshot()); }},
      {"motion older than the last accepted event",
       [](MouseCaptureController* c, uint64_t now) {
         // This motion is accepted and moves the last event time to now + 2 ms. The next one, at
         // now + 1 ms, is just 2 ms old, so its order and not its age cancels the capture.
         mouse_capture_motion(c, now + 2 * kMs, now + 3 * kMs, 1, 1);
         mouse_capture_motion(c, now + kMs, now + 3 * kMs, 1, 1);
       }},
      {"motion 260 ms old",
       [](MouseCaptureController* c, uint64_t now) { mouse_capture_motion(c, now, now + 260 * kMs, 1, 1); }},
      {"motion not a number",
       [](MouseCaptureController* c, uint64_t now) { mouse_capture_motion(c, now + kMs, now + kMs, NAN, 0); }},
      {"motion too large",
       [](MouseCaptureController* c, uint64_t now) { mouse_capture_motion(c, now + kMs, now + kMs, 0, -2e9); }},
      {"START pressed",
       [](MouseCaptureController* c, uint64_t now) {
         MouseCaptureSnapshot s = ready_snapshot();
         s.start_pressed = 1;
         mouse_capture_snapshot_update(c, now + kMs, s);
       }},
      {"stick x of 300",
       [](MouseCaptureController* c, uint64_t now) {
         // 300 does not fit the 0 to 255 range of a stick byte. The whole answer is dropped, so y
         // stays centred although 128 was valid.
         record->stick = {16, 1, 300, 128};
         uint8_t rx = 0x80, ry = 0x80;
         mouse_capture_read_stick(c, now, &rx, &ry);
         EXPECT_EQ(rx, 0x80);
         EXPECT_EQ(ry, 0x80);
       }},
      {"stick request of another size",
       [](MouseCaptureController* c, uint64_t now) {
         record->stick = {12, 1, 10, 10};
         uint8_t rx = 0x80, ry = 0x80;
         mouse_capture_read_stick(c, now, &rx, &ry);
       }},
  };
  for (const auto& c : cases) {
    SetUp();
    capture();
    c.act(&controller_, now_);
    EXPECT_FALSE(controller_.captured) << c.name;
    // Stops before back() is called on an empty list, which would be undefined.
    ASSERT_FALSE(record_.events.empty()) << c.name;
    // The last event is compared rather than the whole list, because the case with two motions
    // reports the accepted one before the cancel.
    EXPECT_EQ(record_.events.back(), kMouseCancel) << c.name;
    EXPECT_EQ(record_.relative.back(), false) << c.name;
  }
}

TEST_F(MouseCapture, MotionAndStickReachThePolicyWhileCaptured) {
  capture();
  mouse_capture_motion(&controller_, now_ + kMs, now_ + 2 * kMs, 3.5, -1);
  mouse_capture_motion(&controller_, now_ + 2 * kMs, now_ + 2 * kMs, 0, 0);
  EXPECT_EQ(record_.events, std::vector<uint32_t>{kMouseMotion}) << "no event for no motion";
  uint8_t rx = 0x80, ry = 0x80;
  mouse_capture_read_stick(&controller_, now_ + 2 * kMs, &rx, &ry);
  EXPECT_EQ(rx, 200);
  EXPECT_EQ(ry, 40);
  // The 1 and 2 are there to be noticed if an inactive answer were copied by mistake.
  record_.stick = {16, 0, 1, 2};
  mouse_capture_read_stick(&controller_, now_ + 2 * kMs, &rx, &ry);
  EXPECT_EQ(rx, 200) << "an inactive answer leaves the stick";
  EXPECT_TRUE(controller_.captured);
}

TEST_F(MouseCapture, EscapeReleasesTheCaptureAndIsSwallowed) {
  capture();
  EXPECT_TRUE(mouse_capture_trigger_event(&controller_, now_, now_, kTriggerEscape, true, false));
  EXPECT_FALSE(controller_.captured);
  // The latch keeps the held Escape from the key bindings until its release, which clears it.
  EXPECT_TRUE(input_key_latched(1, kEscapeKey));
  EXPECT_TRUE(mouse_capture_trigger_event(&controller_, now_, now_, kTriggerEscape, false, false))
      << "its release is swallowed too";
  EXPECT_FALSE(input_key_latched(1, kEscapeKey));
  EXPECT_FALSE(mouse_capture_trigger_event(&controller_, now_, now_, kTriggerEscape, true, false))
      << "without a capture Escape goes on";
}

TEST_F(MouseCapture, HoldTriggerPressesAndReleasesWhileCaptured) {
  install(kMouseHoldRightButton);
  ASSERT_TRUE(click());
  record_.events.clear();
  // False here means the hold trigger is reported to the policy but not swallowed, unlike the
  // capturing click.
  EXPECT_FALSE(mouse_capture_trigger_event(&controller_, now_ + kMs, now_ + kMs, kTriggerRightButton, true, false));
  EXPECT_TRUE(controller_.hold_active);
  EXPECT_FALSE(mouse_capture_trigger_event(&controller_, now_ + 2 * kMs, now_ + 2 * kMs, kTriggerRightButton, false,
                                           false));
  EXPECT_EQ(record_.events, (std::vector<uint32_t>{kMouseHoldPressed, kMouseHoldReleased}));
}

// A hold trigger bound to a pad row of player 1 serves the pad, not the hold.
TEST_F(MouseCapture, HoldTriggerBoundToPlayerOneNeverHolds) {
  install(kMouseHoldLeftAlt);
  MouseCaptureSnapshot snapshot = ready_snapshot();
  snapshot.hold_bound = 1;
  // A bound hold trigger does not stand in the way of the capture itself; it just disables the
  // hold.
  ASSERT_TRUE(click(snapshot));
  mouse_capture_snapshot_update(&controller_, now_ + kMs, snapshot);
  mouse_capture_trigger_event(&controller_, now_ + 2 * kMs, now_ + 2 * kMs, kTriggerLeftAlt, true, false);
  EXPECT_FALSE(controller_.hold_active);
  EXPECT_TRUE(controller_.captured);
  // Two snapshots and a press all saw the bound trigger, yet one notice is given.
  EXPECT_EQ(record_.notices, std::vector<std::string>{"Mouse hold disabled: control is bound to P1"});
}

TEST_F(MouseCapture, RelativeModeFailureIsReportedOnce) {
  install();
  record_.relative_works = false;
  // The click counts as swallowed even though the capture failed.
  EXPECT_TRUE(click());
  EXPECT_FALSE(controller_.captured);
  // The button is released before the second click, so that click is a new press and a second real
  // attempt.
  mouse_capture_trigger(&controller_, now_, now_, kTriggerCaptureButton, false, false);
  now_ += kMs;
  EXPECT_TRUE(click());
  EXPECT_EQ(record_.notices, std::vector<std::string>{"Mouse capture failed; native controls remain active"});
}

}  // namespace
