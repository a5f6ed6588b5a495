// The frame program with its game-form translation, reached through the
// execution dispatcher: interpreted and translated runs agree at every
// interrupt and at the end, with either implementation of the thread switch.
// Built twice: with the program's functions whole and cut into pieces.
#include "platform/platform.h"
#include "tests/recompiler/frame_fixture.h"

namespace frames {
namespace {

TEST_F(FrameDifferentialTest, AgreeAtEveryInterruptWithTheDeterministicThreadSwitch) {
  if (const char* file = platform_env_text(kSnapshotFile)) return run_half(file);
  expect_halves_agree("PSX_HLE_SCHEDULER=1");
}

// Geometry correction, CPU mode, perspective texturing and projection
// correction change nothing the guest sees.
TEST_F(FrameDifferentialTest, PrecisionTrackingChangesNothingTheGuestSees) {
  if (const char* file = platform_env_text(kSnapshotFile)) return run_half(file);
  expect_runs_agree({"PSX_HLE_SCHEDULER=1",
                     "PSX_HLE_SCHEDULER=1 PSX_GEOMETRY_CORRECTION=1 PSX_PERSPECTIVE_TEXTURING=1 PSX_PGXP_CPU_MODE=1"});
}

TEST_F(FrameDifferentialTest, AgreeAtEveryInterruptWithThreadsOnHostFibers) {
  if (const char* file = platform_env_text(kSnapshotFile)) return run_half(file);
  expect_halves_agree("PSX_HLE_SCHEDULER=0");
}

}  // namespace
}  // namespace frames
