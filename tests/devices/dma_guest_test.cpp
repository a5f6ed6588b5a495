// A guest program of ours clears an ordering table with channel 6, links two
// fills into it and starts a channel-2 list: the fills are in video memory
// when the starting store returns. A list that loops stops at the guard.
#include "devices/devices.h"
#include "gpu/gpu.h"
#include "tests/core/interp_fixture.h"
#include "tests/support/peripherals.h"

namespace {

class DmaGuest : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    install_peripherals();
    gpu_select_renderer(0);
    gpu_set_video_standard(0);
    gpu_init();
    dma_reset();
    psx_memory_map.i_stat = 0;
  }
  static uint16_t px(int x, int y) { return gpu_vram()[y * 1024 + x]; }
};

TEST_F(DmaGuest, ListStartedByTheProgramIsDrawnInsideItsStore) {
  psx_exec_set_guest_span(0x10000, 0x20000);
  testing::internal::CaptureStderr();
  run(load_exe(VARNLODE_GUEST_DMA_LIST));
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(psx_interp_stop.stopped) << psx_interp_stop.reason;
  ASSERT_EQ(result(7), 0x600DF00Du) << "the program ran to its end";
  EXPECT_EQ(result(0), 0xFFFFFFu) << "the table's last entry ends the list";
  EXPECT_EQ(result(1) & 1u << 24, 0u) << "the list was over when the store returned";
  EXPECT_EQ(result(2), 0xFFFFFFu);
  EXPECT_TRUE(result(3) & 1u << 3) << "the DMA interrupt is pending";
  for (int y = 16; y < 24; ++y)
    for (int x = 0; x < 16; ++x) {
      ASSERT_EQ(px(32 + x, y), 0x001F) << x << "," << y;
      ASSERT_EQ(px(64 + x, y), 0x03E0) << x << "," << y;
    }
  EXPECT_EQ(px(48, 16), 0);
  EXPECT_EQ(result(4) & 1u << 24, 0u) << "the looping list was stopped inside its store";
  EXPECT_EQ(result(5), result(6)) << "MADR holds the looping header";
  EXPECT_NE(err.find("DMA ch2 list stopped after 262144 headers"), std::string::npos) << err;
}

}  // namespace
