// Stand-ins for the guest machine core's services, recording what the GPU
// asked of them.
#include <cstdio>
#include <unistd.h>

#include "tests/gpu/gpu_fixture.h"

CoreCalls core_calls;

int psx_vblank_set_pal(int pal) {
  const int changed = core_calls.pal != (pal != 0);
  core_calls.pal = pal != 0;
  return changed;
}

void psx_irq_raise(int line, uint32_t) { core_calls.irq_raises[line & 15]++; }
int psx_irq_in_exception() { return 0; }
int pgxp_shadow_enable(int on) {
  core_calls.shadow_enabled = on;
  return on;
}
void pgxp_set_projection_correction(int) {}
int pgxp_geometry_correction_enabled() { return 0; }

void diag_fatal_halt(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::fflush(stderr);
  _exit(1);
}
