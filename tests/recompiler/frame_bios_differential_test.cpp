// The frame program with its BIOS-form translation as the backend's table
// (the game form only tells the dispatcher where the program's text is, so
// PSX_FORCE_INTERP can take it): interpreted and translated runs agree at
// every interrupt and at the end. The BIOS form has no text guard, so the
// program leaves its own code alone here.
#include "frames_unit.h"
#include "platform/platform.h"
#include "tests/recompiler/frame_fixture.h"

extern const BiosModuleTables rec_frames_bios_module_tables;

namespace frames {
namespace {

class FrameBiosFormTest : public FrameDifferentialTest {
 protected:
  void SetUp() override {
    FrameDifferentialTest::SetUp();
    use_table(rec_frames_bios_module_tables, false);
  }
};

TEST_F(FrameBiosFormTest, AgreeAtEveryInterruptWithTheDeterministicThreadSwitch) {
  if (const char* file = platform_env_text(kSnapshotFile)) return run_half(file);
  expect_halves_agree("PSX_HLE_SCHEDULER=1");
}

TEST_F(FrameBiosFormTest, AgreeAtEveryInterruptWithThreadsOnHostFibers) {
  if (const char* file = platform_env_text(kSnapshotFile)) return run_half(file);
  expect_halves_agree("PSX_HLE_SCHEDULER=0");
}

}  // namespace
}  // namespace frames
