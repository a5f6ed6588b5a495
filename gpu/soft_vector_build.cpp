/*
 * Probes the processor once for its widest supported vector set and hands callers that cached
 * answer, or the override while one is set.
 */
#include "gpu/soft_vector_build.h"

namespace {

SoftVectorBuild detect() {
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq"))
    return SoftVectorBuild::kAvx512;
  return __builtin_cpu_supports("avx2") ? SoftVectorBuild::kAvx2 : SoftVectorBuild::kBaseline;
}

bool overridden = false;
SoftVectorBuild override_build = SoftVectorBuild::kBaseline;

}  // namespace

SoftVectorBuild soft_vector_build() {
  static const SoftVectorBuild detected = detect();
  return overridden ? override_build : detected;
}

// With `use_override` 0 the given build is stored but ignored, and the detected one answers again.
void soft_set_vector_build_override(int use_override, SoftVectorBuild build) {
  overridden = use_override != 0;
  override_build = build;
}
