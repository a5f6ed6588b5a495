// The event check of a quiet read, inline: read loops poll a port word after
// word, and between device events their check has nothing to step.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/devices/device_table.h"
#include "core/timing/scheduler.h"
#include "core/timing/vblank.h"

// Whether a quiet read's event check at `now` (the clock with its batch)
// would only count down: charging is plain, no event falls due by now and
// the devices' kept answers hold. Reads and writes nothing else. In two
// halves, for a load whose `now` needs charging plain: first what holds at
// any cycle, charging plain among it.
[[gnu::always_inline]] inline bool psx_sched_event_read_may_count_down() {
  return (psx_scheduler.event_read_special | devices_answers_unkept()) == 0;
}
// Then what holds at `now`.
[[gnu::always_inline]] inline bool psx_sched_event_read_counts_down_to(uint64_t now) {
  const EventScheduler& s = psx_scheduler;
  const KeptDeviceAnswers& k = devices_kept_answers;
  // Past the deadline an event may be due; at the last step there is
  // nothing to count down; past a hook's mark the run would call it.
  if (now >= s.deadline || s.last_stepped >= now || k.at != s.last_stepped || now >= k.soonest ||
      now >= s.hook_next) [[unlikely]] {
    return false;
  }
  return !psx_vblank_sio_change_pending();
}
[[gnu::always_inline]] inline bool psx_sched_event_read_only_counts_down(uint64_t now) {
  return psx_sched_event_read_may_count_down() && psx_sched_event_read_counts_down_to(now);
}

// What the event check leaves when it only counts down: the batch on the
// clock at `now` and the deadline where a run would set it.
[[gnu::always_inline]] inline void psx_sched_event_read_land(uint64_t now) {
  EventScheduler& s = psx_scheduler;
  s.batch = 0;
  s.batch_limit = 0;
  s.cycle = now;
  s.deadline = std::min(devices_kept_answers.soonest, now + kMaxDeadlineDistance);
}

// psx_sched_flush_and_run_for_event_read with no call, when it would only
// count down. False when it changed nothing and the full check is still to
// be made.
[[gnu::always_inline]] inline bool psx_sched_try_event_read() {
  const uint64_t now = psx_scheduler.cycle + psx_scheduler.batch;
  if (!psx_sched_event_read_only_counts_down(now)) [[unlikely]] return false;
  psx_sched_event_read_land(now);
  return true;
}
