// Precision tracking for a benchmark run: off, or geometry correction and
// CPU mode on, so that every instruction reaches its precision hook.
#pragma once

#include "core/core.h"

inline void bench_set_precision_tracking(bool on) {
  gte_geometry_correction_enable(on);
  pgxp_shadow_enable(on);
  pgxp_set_cpu_mode(on);
}
