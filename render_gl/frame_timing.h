// Frame-cost timing on the render worker: the time each frame's records take,
// CPU and (with GL_TIME_ELAPSED queries) GPU, which dynamic resolution and
// frame generation read.
#pragma once

#include <cstdint>

// Counted at the frame marks since the process began.
struct RenderCostStats {
  uint64_t samples;
  uint64_t total_ns;
  uint64_t cpu_ns;
  uint64_t gpu_ns;
  uint64_t gpu_samples;
  uint64_t voided_frames;
  double smoothed_cost_s;  // 0.1 new + 0.9 old; the first sample as is
  double smoothed_gpu_s;
};

// Switches set by dynamic resolution and frame generation; the executor
// reads them at every record. The first returns the previous value.
int gl_rt_set_frame_timing(int on);
int gl_rt_frame_timing_on();
void gl_rt_set_frame_generation(int on);
int gl_rt_frame_generation_on();

// Executor entry points, on the render worker with the context current.
// Any record but a frame mark: opens a measurement when none is open and
// timing or frame generation is on.
void gl_rt_timing_note_record();
// A frame mark (op 37): closes the open measurement into a sample, and
// harvests the GPU times that have arrived.
void gl_rt_timing_frame_mark();
// The worker gave the context away: the open frame yields no sample.
void gl_rt_timing_void();
// Generated frames rendered inside a real one are not its cost.
void gl_rt_timing_pause();
void gl_rt_timing_resume();
// Deletes the query objects; at the stop of threaded rendering.
void gl_rt_timing_release();

void gl_rt_get_frame_cost(RenderCostStats* out);
