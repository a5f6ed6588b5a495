// The capture state machine behind the mouse controls, driven with explicit
// times so that every step is decided by its inputs: the left button
// captures the mouse in relative mode while the game allows it, an optional
// hold trigger gives the policy a second action, and anything stale, out of
// order or unexpected cancels the capture.
#pragma once

#include <cstdint>

#include "input/mouse_policy.h"

// Trigger codes: mouse buttons 1..5 (1 = left = the capture button), Escape,
// Left Alt.
constexpr int kTriggerCaptureButton = 1;
constexpr int kTriggerRightButton = 3;
constexpr int kTriggerEscape = 6;
constexpr int kTriggerLeftAlt = 7;

// Events and snapshots further apart than this are stale.
constexpr uint64_t kMouseStaleNs = 250'000'000;

struct MouseCapturePlatform {
  void* user;
  bool (*set_relative)(void* user, bool on);
  void (*latch_trigger)(void* user, int trigger);
  void (*notify)(void* user, const char* text);
};

struct MouseCaptureSnapshot {
  uint32_t pad_buttons;  // active low
  uint8_t capture_allowed;
  uint8_t window_focused;
  uint8_t pad_present;
  uint8_t pad_analog;
  uint8_t stick_off_centre;
  uint8_t start_pressed;
  uint8_t hold_bound;  // the hold trigger drives one of player 1's keybind rows
};

struct MouseCaptureController {
  MouseCapturePlatform platform;
  MousePolicy policy;
  MouseCaptureSnapshot snapshot;
  uint64_t last_snapshot_ns;
  uint64_t last_event_ns;
  uint64_t epoch_ns;  // events older than this are refused
  bool have_snapshot_time;
  bool have_last_event;
  bool captured;
  bool hold_trigger_down;
  bool hold_consumed;
  bool capture_button_down;
  bool capture_pending;
  bool hold_active;
  bool hold_bound_notice_shown;
  bool capture_failure_reported;
};

// The keybind code of a trigger (512 + button, Escape's or Left Alt's
// scancode); 0 for none.
int32_t mouse_trigger_key_code(int trigger);
// The policy's hold trigger code, 0 without one.
int mouse_hold_trigger(const MouseCaptureController& controller);

bool input_mouse_install_policy(MouseCaptureController* controller, const MousePolicy* policy);
// Forgets the policy and every state; the platform hooks stay.
void mouse_capture_reset(MouseCaptureController* controller);
bool mouse_capture_policy_installed(const MouseCaptureController& controller);
void mouse_capture_cancel(MouseCaptureController* controller);
int mouse_capture_emit(MouseCaptureController* controller, uint32_t type, uint64_t time, double dx, double dy);

void mouse_capture_snapshot_update(MouseCaptureController* controller, uint64_t now,
                                   const MouseCaptureSnapshot& snapshot);
// A trigger's press or release at event time t; whether it was consumed.
bool mouse_capture_trigger(MouseCaptureController* controller, uint64_t t, uint64_t now, int trigger, bool down,
                           bool repeat);
// The same for a key or button event: a latched trigger is swallowed and its
// release clears the latch.
bool mouse_capture_trigger_event(MouseCaptureController* controller, uint64_t t, uint64_t now, int trigger, bool down,
                                 bool repeat);
void mouse_capture_motion(MouseCaptureController* controller, uint64_t t, uint64_t now, double dx, double dy);
// The policy's stick while captured; a malformed answer cancels and leaves
// rx and ry as they were.
void mouse_capture_read_stick(MouseCaptureController* controller, uint64_t now, uint8_t* rx, uint8_t* ry);
