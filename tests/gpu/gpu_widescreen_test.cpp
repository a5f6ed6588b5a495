// The widescreen engine: the synthetic scene, margins and the 2D decision.
#include "tests/gpu/gpu_fixture.h"
#include "tests/gpu/widescreen_scene.h"

namespace {

using GpuWidescreen = GpuTest;

// Widescreen off draws the scene exactly as the GPU did before the engine
// existed: this checksum was taken from that tree.
TEST_F(GpuWidescreen, SceneWithWidescreenOffIsUnchanged) {
  const ws_scene::Scene scene = ws_scene::build();
  ws_scene::set_display();
  ws_scene::send(scene);
  EXPECT_EQ(vram_crc(), 160869565u);
}

}  // namespace
