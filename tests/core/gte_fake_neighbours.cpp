// The GPU's answers to the GTE, controlled by the tests: they go into the
// GTE's table of widescreen queries.
#include "core/hooks/widescreen.h"
#include "tests/core/gte_test_support.h"

namespace VarnlodeV4 {
FakeGpu fake_gpu;

void install_fake_gpu() {
  widescreen_hooks.gpu_ws_count_gte_projections = [](int32_t) {};
  widescreen_hooks.gpu_ws_frame_is_2d = [] {
    ++fake_gpu.frame_2d_queries;
    return fake_gpu.frame_is_2d;
  };
  widescreen_hooks.gpu_ws_nclip_widening_active = [] { return fake_gpu.nclip_widening; };
}
}  // namespace VarnlodeV4
