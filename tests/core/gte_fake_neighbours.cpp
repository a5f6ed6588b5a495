// The GPU's and the shell's answers to the GTE, controlled by the tests. The
// GTE test binary links these instead of the widescreen and netplay stand-ins.
#include "gpu/widescreen/widescreen.h"
#include "shell/shell.h"
#include "tests/core/gte_test_support.h"

namespace VarnlodeV4 {
FakeGpu fake_gpu;
int fake_netplay_active = 0;
}

void gpu_ws_count_gte_projections(int32_t) {}
int gpu_ws_frame_is_2d() {
  ++VarnlodeV4::fake_gpu.frame_2d_queries;
  return VarnlodeV4::fake_gpu.frame_is_2d;
}
int shell_netplay_active() { return VarnlodeV4::fake_netplay_active; }
int gpu_ws_nclip_widening_active() { return VarnlodeV4::fake_gpu.nclip_widening; }
