// Frame-cost measurement. A frame runs from its first record to its frame
// mark, minus the worker's idle time and anything excluded (paused stretches,
// frame generation's own work). With the GPU timer the GPU time of up to four
// query stretches per frame is harvested a few frames later, in order.
#include "render_gl/frame_timing.h"

#include <algorithm>
#include <atomic>

#include "platform/platform.h"
#include "render_gl/gl_state.h"
#include "render_gl/hooks/framegen.h"
#include "render_gl/render_ring.h"

namespace {

// Turns the stream of records into cost samples. The first record takes the clock and two running
// totals, pause and resume cut stretches out, and the frame mark subtracts and closes. A frame
// without queries is counted at once; one with queries parks its CPU time in a ring slot until
// harvest finds its GPU results. The measurement state has no lock, so the calls that touch it
// belong on one thread, while the switches and totals are atomics.
constexpr int kTimerFrames = 8;
constexpr int kQueriesPerFrame = 4;

struct TimerSlot {
  GLuint queries[kQueriesPerFrame];
  int32_t count;
  uint64_t cpu_ns;
};

struct FrameTiming {
  bool open, void_frame, paused;
  bool queried;  // the open frame runs GPU queries in the begun slot
  uint64_t pause_start_ns, frame_start_ns, idle_at_start_ns, framegen_excluded_at_start_ns, excluded_ns;
  // Stays -1 until gpu_timer() has looked, then holds 0 or 1.
  int32_t gpu_timer_enabled = -1;
  TimerSlot slots[kTimerFrames];
  // Running counts, not indexes: their difference is the number of slots waiting for results. A
  // begun of 9 uses slot 1, and as 8 divides 2^32 the order survives the counter's wrap.
  uint32_t begun, harvested;
};

FrameTiming timing;

// Read by other threads while the worker counts.
struct CostCounters {
  // samples counts frames with and without queries, gpu_samples only those with, so a mean GPU
  // time divides by gpu_samples.
  std::atomic<uint64_t> samples, total_ns, cpu_ns, gpu_ns, gpu_samples, voided_frames;
  std::atomic<double> smoothed_cost_s, smoothed_gpu_s;
  bool cost_seen, gpu_seen;  // worker only
};
CostCounters cost;

std::atomic<int32_t> frame_timing_on{0};
std::atomic<int32_t> frame_generation_on{0};

void add(std::atomic<uint64_t>& counter, uint64_t value) {
  // Load and store apart lose no count only because a single thread writes; a second writer would
  // need fetch_add.
  counter.store(counter.load(std::memory_order_relaxed) + value, std::memory_order_relaxed);
}

void smooth(std::atomic<double>& value, bool& seen, double sample) {
  // The first sample is taken whole so the average need not climb from zero; after it, an old
  // value of 10 ms and a sample of 20 ms give 11 ms.
  value.store(seen ? 0.1 * sample + 0.9 * value.load(std::memory_order_relaxed) : sample, std::memory_order_relaxed);
  seen = true;
}

bool gpu_timer() {
  if (timing.gpu_timer_enabled < 0) {
    static constinit VarnlodeV4::EnvSwitch allowed{"PSX_DYNRES_GPU_TIMER", EnvSwitchStyle::default_on};
    const bool present = gl.GenQueries && gl.BeginQuery && gl.EndQuery && gl.GetQueryObjectui64v;
    timing.gpu_timer_enabled = present && allowed.enabled() ? 1 : 0;
    if (timing.gpu_timer_enabled) {
      for (TimerSlot& slot : timing.slots) gl.GenQueries(kQueriesPerFrame, slot.queries);
    }
  }
  return timing.gpu_timer_enabled == 1;
}

TimerSlot& begun_slot() { return timing.slots[timing.begun % kTimerFrames]; }

void harvest() {
  while (timing.harvested != timing.begun) {
    TimerSlot& slot = timing.slots[timing.harvested % kTimerFrames];
    GLuint64 available = 0;
    // Queries of one target finish in the order they were issued, so the last one being ready
    // means the reads below do not wait.
    gl.GetQueryObjectui64v(slot.queries[slot.count - 1], GL_QUERY_RESULT_AVAILABLE, &available);
    if (!available) return;
    uint64_t gpu_ns = 0;
    for (int i = 0; i < slot.count; ++i) {
      GLuint64 elapsed = 0;
      gl.GetQueryObjectui64v(slot.queries[i], GL_QUERY_RESULT, &elapsed);
      gpu_ns += elapsed;
    }
    add(cost.cpu_ns, slot.cpu_ns);
    add(cost.gpu_ns, gpu_ns);
    // CPU and GPU work overlap, so the longer one counts: 6 ms and 9 ms add 9 ms.
    add(cost.total_ns, std::max(slot.cpu_ns, gpu_ns));
    add(cost.gpu_samples, 1);
    add(cost.samples, 1);
    smooth(cost.smoothed_cost_s, cost.cost_seen, double(slot.cpu_ns) * 1e-9);
    smooth(cost.smoothed_gpu_s, cost.gpu_seen, double(gpu_ns) * 1e-9);
    timing.harvested += 1;
  }
}

}  // namespace

int gl_rt_set_frame_timing(int on) { return frame_timing_on.exchange(on != 0 ? 1 : 0, std::memory_order_relaxed); }
int gl_rt_frame_timing_on() { return frame_timing_on.load(std::memory_order_relaxed); }
void gl_rt_set_frame_generation(int on) { frame_generation_on.store(on != 0 ? 1 : 0, std::memory_order_relaxed); }
int gl_rt_frame_generation_on() { return frame_generation_on.load(std::memory_order_relaxed); }

void gl_rt_timing_note_record() {
  if (timing.open || (!gl_rt_frame_timing_on() && !gl_rt_frame_generation_on())) return;
  // Asked before the clock is read, so creating the queries on first use is not charged to the
  // frame.
  const bool timed = gpu_timer();
  timing.open = true;
  timing.void_frame = timing.paused = false;
  timing.excluded_ns = 0;
  timing.frame_start_ns = gl_now_ns();
  timing.idle_at_start_ns = gl_ring_idle_ns();
  timing.framegen_excluded_at_start_ns = framegen_hooks.framegen_excluded_ns();
  // While every slot still waits for harvest the frame is timed on the CPU.
  timing.queried = timed && timing.begun - timing.harvested < kTimerFrames;
  if (timing.queried) {
    TimerSlot& slot = begun_slot();
    slot.count = 1;
    gl.BeginQuery(GL_TIME_ELAPSED, slot.queries[0]);
  }
}

void gl_rt_timing_pause() {
  if (!timing.open || timing.paused) return;
  // Only one GL_TIME_ELAPSED query can run at a time, so a pause must end it; resume starts
  // another for the next stretch.
  if (timing.queried) gl.EndQuery(GL_TIME_ELAPSED);
  timing.paused = true;
  timing.pause_start_ns = gl_now_ns();
}

void gl_rt_timing_resume() {
  if (!timing.open || !timing.paused) return;
  timing.paused = false;
  timing.excluded_ns += gl_now_ns() - timing.pause_start_ns;
  if (!timing.queried) return;
  TimerSlot& slot = begun_slot();
  if (slot.count == kQueriesPerFrame) {
    // No fifth stretch: the frame is void and the last query runs again.
    timing.void_frame = true;
    // Its earlier result is lost, but a query is running again for the next pause or the mark to
    // end.
    gl.BeginQuery(GL_TIME_ELAPSED, slot.queries[kQueriesPerFrame - 1]);
    return;
  }
  gl.BeginQuery(GL_TIME_ELAPSED, slot.queries[slot.count]);
  slot.count += 1;
}

void gl_rt_timing_void() {
  if (timing.open) timing.void_frame = true;
}

void gl_rt_timing_frame_mark() {
  if (!timing.open) return;
  // A frame marked while paused still needs its last pause excluded and a running query for the
  // EndQuery below.
  gl_rt_timing_resume();
  TimerSlot& slot = begun_slot();
  const bool queried = timing.queried;
  if (queried) gl.EndQuery(GL_TIME_ELAPSED);
  timing.open = false;
  if (timing.void_frame) {
    // Frames still waiting are dropped with it: their order is kept whole.
    if (queried) timing.begun += 1;
    // With 5 harvested and 7 begun, a void queried frame leaves both at 8, so nothing waits and
    // all slots are free.
    timing.harvested = timing.begun;
    add(cost.voided_frames, 1);
    return;
  }
  const uint64_t now = gl_now_ns();
  const uint64_t idle = gl_ring_idle_ns() - timing.idle_at_start_ns;
  const uint64_t excluded =
      framegen_hooks.framegen_excluded_ns() - timing.framegen_excluded_at_start_ns + timing.excluded_ns;
  const uint64_t spent = now - timing.frame_start_ns;
  // The comparison keeps the unsigned subtraction from wrapping: 16 ms spent with 5 idle and 1
  // excluded costs 10, while 17 idle gives 0.
  const uint64_t frame_cost = spent > idle + excluded ? spent - idle - excluded : 0;
  if (!queried) {
    add(cost.cpu_ns, frame_cost);
    add(cost.total_ns, frame_cost);
    add(cost.samples, 1);
    smooth(cost.smoothed_cost_s, cost.cost_seen, double(frame_cost) * 1e-9);
  } else {
    // Written before begun moves on, since from then on harvest may read the slot.
    slot.cpu_ns = frame_cost;
    timing.begun += 1;
  }
  // Runs after frames without queries too; that is how a full ring gets free slots again.
  if (gpu_timer()) harvest();
}

void gl_rt_timing_release() {
  // A paused frame has already ended its query.
  if (timing.open && timing.queried && !timing.paused) gl.EndQuery(GL_TIME_ELAPSED);
  if (timing.gpu_timer_enabled == 1 && gl.DeleteQueries) {
    for (TimerSlot& slot : timing.slots) gl.DeleteQueries(kQueriesPerFrame, slot.queries);
  }
  // Also returns the timer to its unasked state, so the next measurement creates new queries; the
  // totals in cost carry on.
  timing = FrameTiming{};
}

// Each field is loaded on its own, so a call during a frame mark may mix values from before and
// after that sample.
void gl_rt_get_frame_cost(RenderCostStats* out) {
  if (out == nullptr) return;
  out->samples = cost.samples.load(std::memory_order_relaxed);
  out->total_ns = cost.total_ns.load(std::memory_order_relaxed);
  out->cpu_ns = cost.cpu_ns.load(std::memory_order_relaxed);
  out->gpu_ns = cost.gpu_ns.load(std::memory_order_relaxed);
  out->gpu_samples = cost.gpu_samples.load(std::memory_order_relaxed);
  out->voided_frames = cost.voided_frames.load(std::memory_order_relaxed);
  out->smoothed_cost_s = cost.smoothed_cost_s.load(std::memory_order_relaxed);
  out->smoothed_gpu_s = cost.smoothed_gpu_s.load(std::memory_order_relaxed);
}
