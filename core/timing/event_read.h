// The event check of a quiet read, inline: read loops poll a port word after
// word, and between device events their check has nothing to step.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/devices/device_table.h"
#include "core/timing/scheduler.h"
#include "core/timing/vblank.h"

// psx_sched_flush_and_run_for_event_read with no call, when charging is plain,
// no event falls due by now and the devices' kept answers hold: the batch
// lands on the clock and the deadline moves to where a run would set it.
// False when it changed nothing and the full check is still to be made.
[[gnu::always_inline]] inline bool psx_sched_try_event_read() {
  EventScheduler& s = psx_scheduler;
  const KeptDeviceAnswers& k = devices_kept_answers;
  const uint64_t now = s.cycle + s.batch;
  if ((s.charge_special | s.run_until_active | s.profiler_period | k.stale | k.asked_always) != 0) [[unlikely]] {
    return false;
  }
  // Past the deadline an event may be due; at the last step there is
  // nothing to count down; past a hook's mark the run would call it.
  if (now >= s.deadline || s.last_stepped >= now || k.at != s.last_stepped || now >= k.soonest ||
      now >= s.hook_64k_next || now >= s.hook_1m_next) [[unlikely]] {
    return false;
  }
  if (psx_vblank_sio_change_pending()) [[unlikely]] return false;
  s.batch = 0;
  s.batch_limit = 0;
  s.cycle = now;
  s.deadline = std::min(k.soonest, now + kMaxDeadlineDistance);
  return true;
}
