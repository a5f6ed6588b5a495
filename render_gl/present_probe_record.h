// The renderer's side of the present probe ring and the timing counters.
#pragma once

#include "render_gl/present_probe.h"

extern PresentTiming gl_present_timing;

// Fills the next probe record after a present drew into the window.
void gl_present_probe_record(int path, int src_x, int src_y, int src_w, int src_h, int x, int y, int w, int h);
// The present timing counters run while dynamic resolution is asked for: a
// start time then (nanoseconds), else 0; a span begun at 0 adds nothing.
uint64_t gl_present_timing_start();
// Adds the time since start to total and, when given, one to count.
void gl_present_timing_add(uint64_t start, uint64_t* total, uint64_t* count);
// Empties the ring and the timing counters (a device ends).
void gl_present_probe_forget();
