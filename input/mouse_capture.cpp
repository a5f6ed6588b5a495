/*
 * Decides when the mouse is captured and which events the installed policy receives. Snapshots set
 * the conditions that ready tests, mouse_capture_trigger_event deals with latched keys before
 * routing a trigger to capture_button or hold_trigger, and motion and stick reads count only while
 * captured. Capture lasts as long as the left button is down. Failures end in
 * mouse_capture_cancel, which also restarts the time ordering, so a snapshot must first pass ready
 * before a press can capture.
 */
#include "input/mouse_capture.h"

#include <algorithm>
#include <cmath>

#include "input/keybinds.h"

namespace {

constexpr int kHeldPlayer = 1;
constexpr int32_t kEscapeScancode = 41;
constexpr int32_t kLeftAltScancode = 226;
constexpr double kLargestMotion = 1e9;

// The policy test comes first because can_capture is null until a policy is installed.
bool ready(const MouseCaptureController& c) {
  const MouseCaptureSnapshot& s = c.snapshot;
  return mouse_capture_policy_installed(c) && s.capture_allowed && s.window_focused && s.pad_present &&
         s.pad_analog && !s.stick_off_centre && !s.start_pressed && c.policy.can_capture(s.pad_buttons) != 0;
}

// Testing now >= t first keeps the unsigned subtraction from wrapping. A difference of exactly 250
// ms is still recent; one nanosecond more is not.
bool recent(uint64_t t, uint64_t now) { return now >= t && now - t <= kMouseStaleNs; }

bool time_acceptable(const MouseCaptureController& c, uint64_t t, uint64_t now) {
  return recent(t, now) && t >= c.epoch_ns && (!c.have_last_event || t >= c.last_event_ns);
}

// Accepts t as the last event's time, or cancels.
bool check_time(MouseCaptureController* c, uint64_t t, uint64_t now) {
  if (!time_acceptable(*c, t, now)) {
    mouse_capture_cancel(c);
    return false;
  }
  c->last_event_ns = t;
  c->have_last_event = true;
  return true;
}

void end_hold(MouseCaptureController* c, uint64_t last_event) {
  c->hold_active = false;
  mouse_capture_emit(c, kMouseHoldReleased, 0, 0, 0);
  // Taking the later time keeps a release from moving the event order backwards.
  c->last_event_ns = c->have_last_event ? std::max(c->last_event_ns, last_event) : last_event;
  c->have_last_event = true;
}

bool capture_button(MouseCaptureController* c, uint64_t t, uint64_t now, bool down, bool repeat) {
  const bool was_down = c->capture_button_down;
  c->capture_button_down = down;
  if (down) {
    if (repeat || was_down || c->captured || !ready(*c)) return false;
    if (!check_time(c, t, now)) return false;
    c->platform.latch_trigger(c->platform.user, kTriggerCaptureButton);
    c->capture_pending = true;
    if (c->platform.set_relative(c->platform.user, true)) {
      c->captured = true;
      // A hold trigger already down when capture starts is used up and must be released before it
      // can start a hold.
      c->hold_consumed = c->hold_trigger_down;
      mouse_capture_emit(c, kMouseCaptured, t, 0, 0);
    } else {
      // capture_pending survives the cancel, so the release of this press is still reported as
      // consumed. The notice appears once until a reset.
      c->platform.set_relative(c->platform.user, false);
      mouse_capture_cancel(c);
      if (!c->capture_failure_reported) {
        c->capture_failure_reported = true;
        c->platform.notify(c->platform.user, "Mouse capture failed; native controls remain active");
      }
    }
    return true;
  }
  const bool fresh = !c->have_snapshot_time || recent(c->last_snapshot_ns, now);
  // Worked out before the cancel, which clears the state it reads and sets the epoch to the last
  // snapshot. With that snapshot at 480 and a release stamped 470, the epoch goes to 480 and then
  // back to 470, so a quick new press stamped 475 is accepted.
  const bool move_epoch = c->captured && ready(*c) && time_acceptable(*c, t, now) && fresh;
  const bool was_pending = c->capture_pending;
  if (c->captured || c->capture_pending) mouse_capture_cancel(c);
  c->capture_pending = false;
  if (move_epoch) c->epoch_ns = t;
  return was_pending;
}

void hold_trigger(MouseCaptureController* c, uint64_t t, uint64_t now, bool down, bool repeat) {
  const bool was_down = c->hold_trigger_down;
  c->hold_trigger_down = down;
  if (down) {
    if (repeat || was_down || !c->captured || c->snapshot.hold_bound || c->hold_consumed) return;
    if (!check_time(c, t, now)) return;
    c->hold_active = true;
    mouse_capture_emit(c, kMouseHoldPressed, t, 0, 0);
    return;
  }
  c->hold_consumed = false;
  // A release with an unusable time still ends the hold, dated by the last snapshot instead.
  if (c->captured && c->hold_active) end_hold(c, recent(t, now) ? t : c->last_snapshot_ns);
}

}  // namespace

int32_t mouse_trigger_key_code(int trigger) {
  if (trigger >= 1 && trigger <= 5) return kKeyMouseBase + trigger;
  if (trigger == kTriggerEscape) return kEscapeScancode;
  if (trigger == kTriggerLeftAlt) return kLeftAltScancode;
  return kKeyUnbound;
}

int mouse_hold_trigger(const MouseCaptureController& c) {
  if (c.policy.mode == kMouseHoldRightButton) return kTriggerRightButton;
  if (c.policy.mode == kMouseHoldLeftAlt) return kTriggerLeftAlt;
  return 0;
}

// Refuses a second policy until mouse_capture_reset, and any struct whose size differs from this
// build's. The closing cancel makes kMouseCancel the first event a new policy gets.
bool input_mouse_install_policy(MouseCaptureController* c, const MousePolicy* policy) {
  if (c == nullptr || policy == nullptr || mouse_capture_policy_installed(*c)) return false;
  if (policy->struct_size != sizeof(MousePolicy) || policy->mode > kMouseHoldLeftAlt ||
      policy->can_capture == nullptr || policy->on_event == nullptr || policy->read_stick == nullptr)
    return false;
  c->policy = *policy;
  mouse_capture_cancel(c);
  return true;
}

void mouse_capture_reset(MouseCaptureController* c) {
  const MouseCapturePlatform platform = c->platform;
  *c = MouseCaptureController{};
  c->platform = platform;
  // The word is active low, so all ones means no button is pressed.
  c->snapshot.pad_buttons = 0xFFFF;
}

bool mouse_capture_policy_installed(const MouseCaptureController& c) { return c.policy.on_event != nullptr; }

// May be called in any state, and an installed policy hears kMouseCancel even when nothing was
// captured. capture_button_down is kept, so a left button still held cannot capture again until it
// is released.
void mouse_capture_cancel(MouseCaptureController* c) {
  if (c->captured) c->platform.set_relative(c->platform.user, false);
  c->epoch_ns = c->last_snapshot_ns;
  c->have_last_event = false;
  c->captured = false;
  c->hold_consumed = c->hold_trigger_down;
  c->hold_active = false;
  mouse_capture_emit(c, kMouseCancel, 0, 0, 0);
}

int mouse_capture_emit(MouseCaptureController* c, uint32_t type, uint64_t time, double dx, double dy) {
  if (!mouse_capture_policy_installed(*c)) return 0;
  const MouseEvent event{sizeof(MouseEvent), type, time, dx, dy};
  return c->policy.on_event(&event);
}

void mouse_capture_snapshot_update(MouseCaptureController* c, uint64_t now, const MouseCaptureSnapshot& snapshot) {
  const bool went_back = c->have_snapshot_time && now < c->last_snapshot_ns;
  const bool stale = c->have_snapshot_time && now - c->last_snapshot_ns > kMouseStaleNs;
  // Stored before any cancel, which takes last_snapshot_ns as the new epoch. The two tests above
  // need the previous value.
  c->last_snapshot_ns = now;
  c->have_snapshot_time = true;
  c->snapshot = snapshot;
  if (went_back || stale || !ready(*c)) mouse_capture_cancel(c);
  if (!snapshot.hold_bound) {
    c->hold_bound_notice_shown = false;
    return;
  }
  if (!c->hold_bound_notice_shown) {
    c->hold_bound_notice_shown = true;
    c->platform.notify(c->platform.user, "Mouse hold disabled: control is bound to P1");
  }
  // A keybind on the hold trigger takes precedence: a running hold ends, and none can start until
  // the trigger is released.
  if (c->captured && !c->hold_consumed) {
    c->hold_consumed = true;
    if (c->hold_active) end_hold(c, now);
  }
}

bool mouse_capture_trigger(MouseCaptureController* c, uint64_t t, uint64_t now, int trigger, bool down, bool repeat) {
  if (trigger == kTriggerCaptureButton) return capture_button(c, t, now, down, repeat);
  // The zero test matters because mouse_hold_trigger returns 0 without a hold mode. Hold events
  // are reported as not consumed.
  if (trigger != 0 && trigger == mouse_hold_trigger(*c)) {
    hold_trigger(c, t, now, down, repeat);
    return false;
  }
  if (trigger == kTriggerEscape && down && c->captured) {
    c->platform.latch_trigger(c->platform.user, kTriggerEscape);
    mouse_capture_cancel(c);
    return true;
  }
  return false;
}

bool mouse_capture_trigger_event(MouseCaptureController* c, uint64_t t, uint64_t now, int trigger, bool down,
                                 bool repeat) {
  const int32_t code = mouse_trigger_key_code(trigger);
  // Read before the unlatch, or the release of a latched trigger would no longer be swallowed.
  const bool latched = input_key_latched(kHeldPlayer, code);
  if (!down) input_key_unlatch(kHeldPlayer, code);
  return mouse_capture_trigger(c, t, now, trigger, down, repeat) || latched;
}

void mouse_capture_motion(MouseCaptureController* c, uint64_t t, uint64_t now, double dx, double dy) {
  if (!c->captured) return;
  const bool sane = std::isfinite(dx) && std::isfinite(dy) && std::fabs(dx) <= kLargestMotion &&
                    std::fabs(dy) <= kLargestMotion;
  if (!ready(*c) || !sane) {
    mouse_capture_cancel(c);
    return;
  }
  if (!check_time(c, t, now)) return;
  // Zero motion is not sent, but check_time has already recorded its time.
  if (dx != 0 || dy != 0) mouse_capture_emit(c, kMouseMotion, t, dx, dy);
}

void mouse_capture_read_stick(MouseCaptureController* c, uint64_t now, uint8_t* rx, uint8_t* ry) {
  if (!c->captured) return;
  if (!ready(*c)) {
    mouse_capture_cancel(c);
    return;
  }
  MouseStickRequest request{sizeof(MouseStickRequest), 0, 0x80, 0x80};
  c->policy.read_stick(now, &request);
  // The ranges are checked before narrowing, since a cast to uint8_t would turn 256 into 0.
  if (request.struct_size != sizeof(MouseStickRequest) || request.active > 1 || request.x > 255 ||
      request.y > 255) {
    mouse_capture_cancel(c);
    return;
  }
  if (request.active == 1) {
    *rx = uint8_t(request.x);
    *ry = uint8_t(request.y);
  }
}
