// The GPU the state record fuzz entry loads over and its seeds are saved
// from: the software renderer, freshly initialised, drawing anywhere.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/core.h"
#include "gpu/gpu.h"

constexpr size_t kGpuFuzzRecordSize = 288;

inline void gpu_fuzz_gp0(std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) {
    gpu_gp0_set_next_source_addr(0x1F801810);
    gpu_gp0_write(w);
  }
}

inline void gpu_fuzz_fresh_state() {
  gpu_select_renderer(0);
  gpu_set_video_standard(0);
  gpu_init();
  gpu_fuzz_gp0({0xE3000000, 0xE4000000 | 511u << 10 | 1023u});
}
