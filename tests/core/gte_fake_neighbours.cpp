// The GPU's answers to the GTE, controlled by the tests. The GTE test binary
// links these instead of the widescreen stand-ins.
#include "gpu/widescreen/widescreen.h"
#include "tests/core/gte_test_support.h"

namespace VarnlodeV4 {
FakeGpu fake_gpu;
}

void gpu_ws_count_gte_projections(int32_t) {}
int gpu_ws_frame_is_2d() {
  ++VarnlodeV4::fake_gpu.frame_2d_queries;
  return VarnlodeV4::fake_gpu.frame_is_2d;
}
int gpu_ws_nclip_widening_active() { return VarnlodeV4::fake_gpu.nclip_widening; }
