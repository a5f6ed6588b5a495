// The frame program with its game-form translation, reached through the
// execution dispatcher: interpreted and translated runs agree at every
// interrupt and at the end, with either implementation of the thread switch.
// Built twice: with the program's functions whole and cut into pieces.
#include "tests/recompiler/frame_fixture.h"

namespace frames {
namespace {

TEST_F(FrameDifferentialTest, AgreeAtEveryInterruptWithTheDeterministicThreadSwitch) {
  if (const char* file = std::getenv(kSnapshotFile)) return run_half(file);
  expect_halves_agree("PSX_HLE_SCHEDULER=1");
}

TEST_F(FrameDifferentialTest, AgreeAtEveryInterruptWithThreadsOnHostFibers) {
  if (const char* file = std::getenv(kSnapshotFile)) return run_half(file);
  expect_halves_agree("PSX_HLE_SCHEDULER=0");
}

}  // namespace
}  // namespace frames
