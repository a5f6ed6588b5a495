// Load acceleration: while the game loads from disc (and for a few frames
// after), a mod can have the guest run faster with presentation thinned out.
// Every change of the loading state is logged in the load-transition ring.
#pragma once

#include <cstdint>

struct LoadAccelPolicy {
  bool on = false;
  uint32_t release_frames = 6;  // frames acceleration lasts after loading ends
};

struct LoadAccelFrame {
  bool loading = false;            // the game's entry was reached and the disc loads
  bool disc_read = false;          // a data read is in progress
  bool boot_skip_pending = false;  // the BIOS intro skip is still on its way
};

// One frame's decision; answers whether this frame accelerates.
bool shell_load_accel_step(const LoadAccelPolicy& policy, const LoadAccelFrame& frame, uint32_t host_frame,
                           uint32_t ticks_ms);
// Back to no loading seen, for a fresh boot.
void shell_load_accel_reset();
