// The GPU's and the shell's answers to the GTE, controlled by the tests. The
// widescreen answers go into the GTE's table; the GTE test binary links the
// netplay answer instead of the netplay stand-in.
#include "core/hooks/widescreen.h"
#include "shell/shell.h"
#include "tests/core/gte_test_support.h"

namespace VarnlodeV4 {
FakeGpu fake_gpu;
int fake_netplay_active = 0;

void install_fake_gpu() {
  widescreen_hooks.gpu_ws_count_gte_projections = [](int32_t) {};
  widescreen_hooks.gpu_ws_frame_is_2d = [] {
    ++fake_gpu.frame_2d_queries;
    return fake_gpu.frame_is_2d;
  };
  widescreen_hooks.gpu_ws_nclip_widening_active = [] { return fake_gpu.nclip_widening; };
}
}  // namespace VarnlodeV4

int shell_netplay_active() { return VarnlodeV4::fake_netplay_active; }
