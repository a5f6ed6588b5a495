// The records a mouse policy exchanges with the mouse controls. Each begins
// with its own size; a policy turns captured mouse motion into player 1's
// right stick.
#pragma once

#include <cstdint>

enum MouseEventType : uint32_t {
  kMouseCancel = 0,
  kMouseCaptured = 1,
  kMouseMotion = 2,
  kMouseHoldPressed = 3,
  kMouseHoldReleased = 4,
};

struct MouseEvent {
  uint32_t struct_size;
  uint32_t type;
  uint64_t time;  // SDL nanoseconds; 0 for synthetic events
  double dx;
  double dy;
};
static_assert(sizeof(MouseEvent) == 32);

struct MouseStickRequest {
  uint32_t struct_size;
  uint32_t active;
  uint32_t x;
  uint32_t y;
};
static_assert(sizeof(MouseStickRequest) == 16);

enum MouseHoldMode : uint32_t {
  kMouseHoldNone = 0,
  kMouseHoldRightButton = 1,
  kMouseHoldLeftAlt = 2,
};

struct MousePolicy {
  uint32_t struct_size;
  uint32_t mode;  // MouseHoldMode
  int (*can_capture)(uint32_t pad_buttons);
  int (*on_event)(const MouseEvent* event);
  void (*read_stick)(uint64_t now_ns, MouseStickRequest* request);
};
static_assert(sizeof(MousePolicy) == 32);

// Why the mouse may not be captured this frame: any flag set blocks it.
struct CaptureBlockers {
  int32_t unused;
  int32_t headless;
  int32_t netplay_active;
  int32_t netplay_resimulating;
  int32_t selfcheck_recording_or_replaying;
  int32_t selfcheck_window_active;
  int32_t render_pass_running;
  int32_t savestate_menu_open;
  int32_t rewind_open;
  int32_t post_load_hold_active;
};
