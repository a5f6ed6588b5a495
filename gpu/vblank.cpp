// VBlank: field state, per-frame statistics, interrupt 0 and the host frame
// callback.
#include "core/hooks/diagnostics.h"
#include "gpu/display.h"
#include "gpu/gpu_services.h"
#include "gpu/gpu_state.h"

namespace {
GpuFrameCallback frame_callback = nullptr;
// 1 while a frame callback is owed to gpu_vblank_run_deferred, else 0.
uint8_t frame_callback_deferred = 0;
uint8_t frame_callback_guard = 0;

void close_offset_statistics() {
  GpuModuleState& m = gpu_module;
  // A frame without draw offsets keeps the last_ values of an earlier frame.
  if (m.offset_count != 0) {
    m.last_offset_min = m.offset_min;
    m.last_offset_max = m.offset_max;
    m.last_offset_count = m.offset_count;
  }
  m.offset_min = 0x7FFFFFFF;
  m.offset_max = -2147483647;
  m.offset_count = 0;
}

// Frames since a half was last drawn: 0 when drawn, otherwise one more, holding at 255 instead of
// wrapping to 0.
uint8_t aged(uint8_t age, uint8_t drawn) {
  if (drawn) return 0;
  return age == 255 ? 255 : uint8_t(age + 1);
}

void age_split_halves() {
  GpuModuleState& m = gpu_module;
  if (m.seen_width != 0 &&
      (m.seen_width != m.remembered_width || m.seen_height != m.remembered_height)) {
    // A new size makes both halves old before this frame's drawing counts. If only the left half
    // was drawn, the ages end as 0 and 255.
    m.left_half_age = m.right_half_age = 255;
    m.remembered_width = m.seen_width;
    m.remembered_height = m.seen_height;
  }
  m.left_half_age = aged(m.left_half_age, m.left_half_drawn);
  m.right_half_age = aged(m.right_half_age, m.right_half_drawn);
  m.seen_height = 0;
  m.left_half_drawn = m.right_half_drawn = 0;
  m.seen_width = 0;
}
}  // namespace

void gpu_vblank() {
  GpuState& s = gpu_regs;
  s.lcf ^= 1;
  diagnostics_hooks.diag_gpu_timeline_push(1, int32_t(s.lcf), 0);
  // Uses the lcf just toggled: lcf 1 gives field 0, and lcf 0 gives field 1.
  if (s.vertical_interlace) s.interlace_field = ~s.lcf & 1;
  close_offset_statistics();
  age_split_halves();
  gpu_module.status_read_count = 0;
  mods_hooks.mod_vblank();
  psx_irq_raise(kIrqVblank, 0);
  if (frame_callback) {
    // During netplay the callback is not run inside the vblank; the request waits for
    // gpu_vblank_run_deferred.
    if (!netplay_hooks.shell_netplay_active()) {
      frame_callback();
      return;
    }
    if (frame_callback_deferred == 0) frame_callback_deferred = 1;
  }
}

void gpu_set_frame_callback(GpuFrameCallback fn) { frame_callback = fn; }

void gpu_vblank_clear_deferred() {
  frame_callback_deferred = 0;
  frame_callback_guard = 0;
}

void gpu_vblank_clear_guard() { frame_callback_guard = 0; }

void gpu_vblank_request_deferred() {
  if (frame_callback_deferred == 0) frame_callback_deferred = 1;
}

uint8_t gpu_vblank_deferred_pending() { return frame_callback_deferred; }

// Netplay is the only source of a deferred request and this build has no
// netplay transport, so only the guards and the run loop remain.
void gpu_vblank_run_deferred() {
  // The guard stops a callback from re-entering this loop. Inside an exception the request simply
  // stays pending.
  if (frame_callback_guard || !(frame_callback_deferred & 1) || psx_irq_in_exception()) return;
  frame_callback_guard = 1;
  if (frame_callback_deferred == 1) {
    do {
      // Cleared before the call, so a request made by the callback itself survives and causes
      // another round.
      frame_callback_deferred = 0;
      if (frame_callback) frame_callback();
    } while (frame_callback_deferred == 1);
  }
  frame_callback_guard = 0;
}
