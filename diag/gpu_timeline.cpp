/*
 * Stamps GPU events with the scheduler cycle and host frame and keeps them in a ring, which a
 * freeze flag can hold still while it is read out by sequence number.
 */
#include "diag/gpu_timeline.h"

#include <atomic>
#include <iterator>

#include "core/exec/exec.h"
#include "core/timing/scheduler.h"
#include "diag/trace_ring.h"

namespace {

TraceRing<GpuTimelineEvent, kGpuTimelineCapacity> ring;
// Set by the debug server on the emulation thread, read by presenters.
std::atomic<int32_t> frozen{0};

}  // namespace

void diag_gpu_timeline_push(uint8_t kind, int32_t a, int32_t b) {
  // Dropped events do not advance the total. A push already past this test can still land just
  // after the freeze.
  if (frozen.load(std::memory_order_relaxed) != 0) return;
  ring.push({psx_sched_now(), uint32_t(psx_host_frame_counter), a, b, kind});
}

void diag_gpu_timeline_freeze(int32_t flag) { frozen.store(flag != 0 ? 1 : 0, std::memory_order_relaxed); }
uint64_t diag_gpu_timeline_total() { return ring.total(); }

int32_t diag_gpu_timeline_get(uint64_t sequence, GpuTimelineEvent* out) {
  return out != nullptr && ring.get(sequence, *out) ? 1 : 0;
}

const char* diag_gpu_timeline_kind_name(uint8_t kind) {
  // Indexed by kind, so the order is fixed: 6 is "present".
  static const char* const names[] = {"?",       "vblank", "disp_start",   "draw_area",    "ll_start",
                                      "ll_end",  "present", "present_skip", "disp_capture", "fill"};
  return kind < std::size(names) ? names[kind] : "?";
}
