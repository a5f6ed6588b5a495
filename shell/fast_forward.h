// Fast forward: while its key is held or its toggle is latched, the guest
// runs at a multiple of its rate and only every 2nd or 4th frame is shown.
#pragma once

#include <cstdint>

// PSX_FAST_FORWARD_SPEED: "max", "MAX" or "0" give -1 (unlimited); 2..16 as
// given; anything else, unset or empty 4.
int32_t shell_fast_forward_speed_parse(const char* value);
// Presents are kept when (counter & mask) is 0: every 2nd frame below 5x,
// every 4th from 5x and unlimited.
uint32_t shell_fast_forward_present_mask(int32_t speed);

// Flips the latched fast forward.
void shell_toggle_fast_forward();
bool shell_fast_forward_latched();

struct FastForwardStep {
  bool active = false;       // this frame runs fast
  bool paced = false;        // it waited on the pacer itself
  bool skip_present = false;
};
// One frame's fast forward, given whether its key or combination is held;
// waits on the pacer for the shortened period. While it runs, the shell's
// fast-forward flag is set (the frame's audio step cleared it before).
FastForwardStep shell_fast_forward_step(bool held, double pacing_period_ms);
