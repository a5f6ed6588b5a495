// The mouse controls on SDL: the game window, SDL's events and button
// states fed into the capture state machine at SDL's clock.
#include "input/mouse_controls.h"

#include <SDL3/SDL.h>

#include "diag/osd_messages.h"
#include "input/keybinds.h"
#include "platform/print.h"

namespace {

// The latch and keybind calls below all take this player number, so the mouse serves player 1
// alone.
constexpr int kHeldPlayer = 1;
// Pad button words are active low: the button is down when this bit is 0.
constexpr uint32_t kStartBit = 0x0008;
constexpr uint8_t kStickCentre = 0x80;
constexpr int kNoticeMs = 2000;
constexpr int kMouseButtons = 5;

// Null until input_mouse_update first runs with a policy, and again after input_mouse_reset. The
// focus check, the event filter and set_relative all depend on it.
SDL_Window* registered_window = nullptr;

// With no window there is nothing to switch: turning relative mode off counts as success, turning
// it on as failure.
bool set_relative(void*, bool on) {
  if (registered_window == nullptr) return !on;
  return SDL_SetWindowRelativeMouseMode(registered_window, on);
}

// Sets the latch that filter_latched later tests and clears once no policy is installed.
void latch_trigger(void*, int trigger) { input_key_latch(kHeldPlayer, mouse_trigger_key_code(trigger)); }

void notify(void*, const char* text) { diag_osd_message(text, kNoticeMs); }

// The three callbacks ignore their user pointer, so it stays null; the window they need comes from
// registered_window.
MouseCaptureController make_controller() {
  MouseCaptureController controller{};
  controller.platform = {nullptr, set_relative, latch_trigger, notify};
  mouse_capture_reset(&controller);
  return controller;
}

// Tells whether the policy's hold trigger is also bound to a pad row, as primary or secondary key,
// for player 1.
bool hold_trigger_bound(const MouseCaptureController& controller) {
  const int32_t code = mouse_trigger_key_code(mouse_hold_trigger(controller));
  // An unbound code must stop here, or it would equal any row holding that same value.
  if (code == kKeyUnbound) return false;
  for (int row = 0; row < kKeybindRows; ++row)
    if (input_keybind_primary(kHeldPlayer, row) == code || input_keybind_secondary(kHeldPlayer, row) == code)
      return true;
  return false;
}

// The null test comes first because SDL reports a null focus window when none has focus, and two
// nulls would compare equal.
bool window_focused() {
  if (registered_window == nullptr || SDL_GetKeyboardFocus() != registered_window) return false;
  return (SDL_GetWindowFlags(registered_window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
}

// Recomputes only focus and the hold binding. The pad fields and capture_allowed carry over from
// the last call that stored them, so callers write those first.
void refresh_snapshot(MouseCaptureController& controller, uint64_t now) {
  MouseCaptureSnapshot snapshot = controller.snapshot;
  snapshot.window_focused = window_focused();
  snapshot.hold_bound = hold_trigger_bound(controller);
  mouse_capture_snapshot_update(&controller, now, snapshot);
}

// SDL gives id 0 for a null window, and events without a window also carry 0, so a missing window
// must be ruled out before comparing.
bool for_registered_window(SDL_WindowID id) {
  return registered_window != nullptr && id == SDL_GetWindowID(registered_window);
}

// SDL also makes mouse events out of touch and pen input, under these two ids; they must not start
// or steer a capture.
bool real_mouse(SDL_MouseID which) { return which != SDL_TOUCH_MOUSEID && which != SDL_PEN_MOUSEID; }

// Answers 0 for a key that is no trigger, which the caller takes as "not ours".
int key_trigger(SDL_Scancode scancode) {
  if (scancode == SDL_SCANCODE_ESCAPE) return kTriggerEscape;
  if (scancode == SDL_SCANCODE_LALT) return kTriggerLeftAlt;
  return 0;
}

// SDL numbers mouse buttons from 1, so 0 is free to mean no trigger: button 3 gives 3, button 6
// gives 0.
int button_trigger(uint8_t button) { return button >= 1 && button <= kMouseButtons ? button : 0; }

// Answers true when the event is consumed. Only trigger keys and buttons can be; window and motion
// events act on the capture but are passed on. The snapshot is refreshed first so the decision
// rests on the current focus and bindings.
bool filter_with_policy(MouseCaptureController& controller, const SDL_Event& event) {
  const uint64_t now = SDL_GetTicksNS();
  refresh_snapshot(controller, now);
  switch (event.type) {
    case SDL_EVENT_WINDOW_HIDDEN:
    case SDL_EVENT_WINDOW_MINIMIZED:
    case SDL_EVENT_WINDOW_FOCUS_LOST:
      if (for_registered_window(event.window.windowID)) mouse_capture_cancel(&controller);
      return false;
    // The removed mouse's id is not compared, so losing any mouse ends the capture.
    case SDL_EVENT_MOUSE_REMOVED:
      mouse_capture_cancel(&controller);
      return false;
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP: {
      const int trigger = key_trigger(event.key.scancode);
      if (!for_registered_window(event.key.windowID) || trigger == 0) return false;
      return mouse_capture_trigger_event(&controller, event.key.timestamp, now, trigger, event.key.down,
                                         event.key.repeat);
    }
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP: {
      const SDL_MouseButtonEvent& button = event.button;
      const int trigger = button_trigger(button.button);
      // A release counts wherever the pointer went.
      const bool ours = registered_window != nullptr && (!button.down || for_registered_window(button.windowID));
      if (!real_mouse(button.which) || !ours || trigger == 0) return false;
      return mouse_capture_trigger_event(&controller, button.timestamp, now, trigger, button.down, false);
    }
    case SDL_EVENT_MOUSE_MOTION:
      if (real_mouse(event.motion.which) && for_registered_window(event.motion.windowID))
        mouse_capture_motion(&controller, event.motion.timestamp, now, event.motion.xrel, event.motion.yrel);
      return false;
    default:
      return false;
  }
}

// Without a policy: a latched key or button is swallowed, and its release
// clears the latch.
bool filter_latched(const SDL_Event& event) {
  // Stays unbound for a mouse button beyond the fifth.
  int32_t code = kKeyUnbound;
  bool down = false;
  if (event.type == SDL_EVENT_KEY_DOWN || event.type == SDL_EVENT_KEY_UP) {
    code = event.key.scancode;
    down = event.key.down;
  } else if (event.type == SDL_EVENT_MOUSE_BUTTON_DOWN || event.type == SDL_EVENT_MOUSE_BUTTON_UP) {
    code = button_trigger(event.button.button) != 0 ? kKeyMouseBase + event.button.button : kKeyUnbound;
    down = event.button.down;
  } else {
    return false;
  }
  // The latch is read before a release clears it, so the release is swallowed as well and the next
  // press gets through.
  const bool latched = input_key_latched(kHeldPlayer, code);
  if (!down) input_key_unlatch(kHeldPlayer, code);
  return latched;
}

}  // namespace

// Built on the first call and shared by every function here, so it does not depend on the start-up
// order of other globals.
MouseCaptureController& input_mouse_controller() {
  static MouseCaptureController controller = make_controller();
  return controller;
}

bool input_mouse_register_policy(const MousePolicy* policy) {
  if (input_mouse_install_policy(&input_mouse_controller(), policy)) return true;
  // A null policy has no size to read, so 0 is printed for it.
  platform_print_stderr(
      "varnlode: local mouse policy rejected (null/invalid, struct_size %u expected %u, or one is already "
      "registered)\n",
      policy != nullptr ? policy->struct_size : 0u, unsigned(sizeof(MousePolicy)));
  return false;
}

// The window is forgotten last, so a set_relative call during the reset would still reach it.
void input_mouse_reset() {
  mouse_capture_reset(&input_mouse_controller());
  registered_window = nullptr;
}

void input_mouse_release() {
  MouseCaptureController& controller = input_mouse_controller();
  mouse_capture_cancel(&controller);
  // Only these two fields are cleared; input_mouse_pad_stick sets them again together with the
  // other pad fields.
  controller.snapshot.pad_present = 0;
  controller.snapshot.pad_analog = 0;
}

bool input_mouse_policy_installed() { return mouse_capture_policy_installed(input_mouse_controller()); }

bool input_no_capture_blockers(const CaptureBlockers* blockers) {
  // Unknown blockers count as blocking.
  if (blockers == nullptr) return false;
  // Any nonzero value blocks, the field named unused included. A flag added to CaptureBlockers has
  // no effect until it is listed here.
  const int32_t flags[] = {blockers->unused,
                           blockers->headless,
                           blockers->netplay_active,
                           blockers->netplay_resimulating,
                           blockers->selfcheck_recording_or_replaying,
                           blockers->selfcheck_window_active,
                           blockers->render_pass_running,
                           blockers->savestate_menu_open,
                           blockers->rewind_open,
                           blockers->post_load_hold_active};
  for (const int32_t flag : flags)
    if (flag != 0) return false;
  return true;
}

void input_mouse_update(SDL_Window* window, bool allowed) {
  MouseCaptureController& controller = input_mouse_controller();
  if (!mouse_capture_policy_installed(controller)) return;
  // The cancel must come before the new window is stored, while set_relative still acts on the old
  // one.
  if (registered_window != nullptr && registered_window != window) mouse_capture_cancel(&controller);
  registered_window = window;
  // Stored before the refresh, which carries this value into the new snapshot.
  controller.snapshot.capture_allowed = allowed;
  const uint64_t now = SDL_GetTicksNS();
  refresh_snapshot(controller, now);
  // Releases SDL never reported (outside the window, during a menu).
  if ((SDL_GetGlobalMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) == 0 && controller.capture_button_down)
    mouse_capture_trigger(&controller, 0, now, kTriggerCaptureButton, false, false);
  const int hold = mouse_hold_trigger(controller);
  if (hold == 0) return;
  // Polls the real state of the hold trigger. Only releases are made up here, never presses, and
  // their event time is 0 to mark them as synthetic.
  const bool held = hold == kTriggerLeftAlt ? SDL_GetKeyboardState(nullptr)[SDL_SCANCODE_LALT]
                                            : (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_RMASK) != 0;
  if (!held) mouse_capture_trigger(&controller, 0, now, hold, false, false);
}

bool input_mouse_handle_event(const SDL_Event* event) {
  if (event == nullptr) return false;
  MouseCaptureController& controller = input_mouse_controller();
  return mouse_capture_policy_installed(controller) ? filter_with_policy(controller, *event) : filter_latched(*event);
}

// rx and ry are read and may be overwritten in place; without a policy, or with either null, both
// stay as they were.
void input_mouse_pad_stick(bool present, bool analog, uint32_t buttons, uint8_t* rx, uint8_t* ry) {
  MouseCaptureController& controller = input_mouse_controller();
  if (!mouse_capture_policy_installed(controller) || rx == nullptr || ry == nullptr) return;
  MouseCaptureSnapshot& snapshot = controller.snapshot;
  snapshot.pad_present = present;
  snapshot.pad_analog = analog;
  snapshot.stick_off_centre = *rx != kStickCentre || *ry != kStickCentre;
  // Active low: 0xFFF7 means start is pressed, 0xFFFF that it is not.
  snapshot.start_pressed = (buttons & kStartBit) == 0;
  snapshot.pad_buttons = buttons;
  const uint64_t now = SDL_GetTicksNS();
  // The pad fields must be in the snapshot before the stick is read, since this call hands them to
  // the state machine.
  refresh_snapshot(controller, now);
  mouse_capture_read_stick(&controller, now, rx, ry);
}

int input_mouse_emit_event(uint32_t type, uint64_t time, double dx, double dy) {
  return mouse_capture_emit(&input_mouse_controller(), type, time, dx, dy);
}
