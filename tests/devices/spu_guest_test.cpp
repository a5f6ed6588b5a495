// A guest program uploads a looping ADPCM sine through DMA channel 4 and
// keys a voice on through the bus; what the SPU mixes has the sine's frequency and level.
#include <cmath>
#include <numbers>
#include <vector>

#include "devices/dma/dma.h"
#include "devices/spu/spu.h"
#include "tests/core/interp_fixture.h"
#include "tests/support/peripherals.h"

namespace {

TEST_F(InterpTest, SpuSineProgramSoundsAt1575HzAndFullLevel) {
  install_peripherals();
  spu_init();
  spu_catch_up();
  dma_reset();
  psx_exec_set_guest_span(0x10000, 0x20000);  // the program's calls are followed, not dispatched
  run(load_exe(VARNLODE_GUEST_SPU_SINE));
  ASSERT_FALSE(psx_interp_stop.stopped) << psx_interp_stop.reason;
  EXPECT_EQ(result(1), result(0) + 16) << "the channel walked the block's four words";
  uint8_t block[16];
  ASSERT_EQ(spu_ram_copy(0x1000, block, sizeof block), sizeof block);
  EXPECT_EQ(block[1], 0x07) << "the block's loop flags reached sound RAM";
  SpuVoiceSnapshot voice;
  spu_voice_snapshot(0, &voice);
  ASSERT_EQ(voice.active, 1);

  // Skip the attack, then take 150 periods of 28 samples.
  constexpr int kSkip = 64, kSamples = 28 * 150;
  psx_scheduler.cycle += 768u * (kSkip + kSamples);
  spu_catch_up();
  std::vector<uint32_t> out(static_cast<size_t>(spu_output_available()));
  ASSERT_GE(out.size(), size_t(kSkip + kSamples)) << "the program's own cycles may add a sample";
  spu_output_pop(out.data(), int32_t(out.size()));
  out.erase(out.begin(), out.end() - kSamples - 1);  // one before the window, for the first crossing

  const double pi = std::numbers::pi;
  double re = 0, im = 0, energy = 0;
  int rising = 0;
  for (int i = 0; i < kSamples; ++i) {
    const int16_t left = int16_t(out[1 + i]), right = int16_t(out[1 + i] >> 16);
    ASSERT_EQ(left, right);
    const double w = 2 * pi * 1575.0 * i / 44100.0;
    re += left * std::cos(w);
    im -= left * std::sin(w);
    energy += double(left) * left;
    const int16_t before = int16_t(out[i]);
    if (before < 0 && left >= 0) ++rising;
  }
  const double amplitude = 2 * std::hypot(re, im) / kSamples;
  const double rms = std::sqrt(energy / kSamples);
  EXPECT_EQ(rising, 150) << "one rising zero crossing per period of 1575 Hz";
  // The rounded sine of the program has a fundamental of 27947 (nibble 7 is
  // 28672); at 1575 Hz the Gaussian filter takes 1.1 % of it, the envelope
  // (0x7FF7) and the volumes (0x7FFE twice) 0.04 %: 27620.
  EXPECT_NEAR(amplitude, 27620, 28672 * 0.002);
  EXPECT_NEAR(rms, amplitude / std::sqrt(2.0), amplitude * 0.02) << "nearly all energy is in the fundamental";
}

}  // namespace
