// The lazy mixer: sample clock, voices through key on, end and loop flags,
// CD input, capture buffers, reverb and the output ring.
#include "spu_fixture.h"

namespace {

// A voice at `address` (bytes) with unity pitch, fastest attack and full volume.
void setup_voice(uint32_t v, uint32_t address, uint16_t pitch = 0x1000) {
  spu_write_register(0x1F801C00 + 16 * v + 0, 0x3FFF);
  spu_write_register(0x1F801C00 + 16 * v + 2, 0x3FFF);
  spu_write_register(0x1F801C00 + 16 * v + 4, pitch);
  spu_write_register(0x1F801C00 + 16 * v + 6, uint16_t(address / 8));
  spu_write_register(0x1F801C00 + 16 * v + 8, 0x0000);   // attack rate 0
  spu_write_register(0x1F801C00 + 16 * v + 10, 0x0000);  // sustain rate 0, release shift 0
}

TEST_F(SpuTest, CatchUpMixesWholeSamplesAndKeepsTheRemainderDue) {
  psx_scheduler.cycle = 767;
  spu_catch_up();
  EXPECT_EQ(counters().samples_mixed, 0u);
  psx_scheduler.cycle = 1535;
  spu_catch_up();
  EXPECT_EQ(counters().samples_mixed, 1u);
  psx_scheduler.cycle = 1536;
  spu_catch_up();
  EXPECT_EQ(counters().samples_mixed, 2u) << "767 cycles stayed due";
}

TEST_F(SpuTest, CatchUpAfterTheClockMovedBackRestartsCounting) {
  psx_scheduler.cycle = 10 * 768;
  spu_catch_up();
  EXPECT_EQ(counters().samples_mixed, 10u);
  psx_scheduler.cycle = 100;  // a load put the guest clock back
  spu_catch_up();
  EXPECT_EQ(counters().samples_mixed, 10u);
  psx_scheduler.cycle = 100 + 767;
  spu_catch_up();
  EXPECT_EQ(counters().samples_mixed, 10u);
  psx_scheduler.cycle = 100 + 768;
  spu_catch_up();
  EXPECT_EQ(counters().samples_mixed, 11u);
}

TEST_F(SpuTest, OneShotSampleSetsEndxPlaysAndEnds) {
  upload(0x1000, block(0x00, 0x01, 0x1));
  setup_voice(0, 0x1000);
  reg(kRegControl, kCntEnable);
  reg(kRegMainLeft, 0x3FFF);
  reg(kRegMainRight, 0x3FFF);
  reg(kRegKonLow, 1);
  samples(1);
  EXPECT_EQ(read(kRegEndxLow), 1u) << "ENDX is set when the last block starts";
  samples(27);
  EXPECT_EQ(spu.voices[0].active, 1);
  samples(1);
  EXPECT_EQ(spu.voices[0].active, 0) << "the fetch after the last block silences and ends the voice";
  SpuEvent e[4];
  ASSERT_EQ(spu_events_copy(e, 4), 2u);
  EXPECT_EQ(e[1].kind, kSpuEventEnd);
  EXPECT_EQ(e[1].voice, 0);
  EXPECT_GT(counters().nonzero_samples, 0u);
}

TEST_F(SpuTest, LoopingSampleKeepsPlayingAndShowsItsLoopPoint) {
  std::vector<uint8_t> data = block(0x00, 0x00, 0x1);
  const std::vector<uint8_t> loop = block(0x00, 0x04, 0x2), end = block(0x00, 0x03, 0x3);
  data.insert(data.end(), loop.begin(), loop.end());
  data.insert(data.end(), end.begin(), end.end());
  upload(0x2000, data);
  setup_voice(5, 0x2000);
  reg(kRegControl, kCntEnable);
  reg(kRegKonLow, 1 << 5);
  samples(28 * 10);
  EXPECT_EQ(spu.voices[5].active, 1);
  EXPECT_EQ(read(5 * 8 + kVoiceRepeat), 0x2010u / 8);
  EXPECT_EQ(read(kRegEndxLow), 1u << 5);
  SpuEvent e[8];
  ASSERT_GE(spu_events_copy(e, 8), 2u);
  EXPECT_EQ(e[1].kind, kSpuEventLoop);
  EXPECT_EQ(e[1].address, 0x2010u);
}

TEST_F(SpuTest, PitchStepsTheSampleIndex) {
  struct Case {
    uint16_t pitch;
    int32_t index_after_one_sample;
  } cases[] = {{0x0000, 0}, {0x1000, 1}, {0x3FFF, 3}, {0x4000, 0}, {0x5000, 1}};
  for (const Case& c : cases) {
    spu_init();
    spu_catch_up();
    upload(0x1000, block(0x00, 0x00, 0x1));
    setup_voice(0, 0x1000, c.pitch);
    reg(kRegControl, kCntEnable);
    reg(kRegKonLow, 1);
    samples(1);
    SpuVoiceSnapshot s;
    spu_voice_snapshot(0, &s);
    EXPECT_EQ(s.sample_index, c.index_after_one_sample) << std::hex << c.pitch;
  }
}

TEST_F(SpuTest, AttackRate127NeverRisesAndReleaseShift31NeverFalls) {
  upload(0x1000, block(0x00, 0x02, 0x1));
  setup_voice(0, 0x1000);
  setup_voice(1, 0x1000);
  voice_reg(0, kVoiceAdsrLow, 0x7F00);
  voice_reg(1, kVoiceAdsrHigh, 0x001F);
  reg(kRegControl, kCntEnable);
  reg(kRegKonLow, 3);
  samples(10);
  reg(kRegKoffLow, 2);
  samples(2000);
  EXPECT_EQ(read(0 * 8 + kVoiceAdsrLevel), 0u);
  EXPECT_EQ(spu.voices[0].active, 1);
  EXPECT_EQ(read(1 * 8 + kVoiceAdsrLevel), 0x7FFFu);
  EXPECT_EQ(spu.voices[1].active, 1) << "release shift 31 keeps the voice";
}

TEST_F(SpuTest, BlockFetchAtTheIrqAddressRaisesTheInterrupt) {
  upload(0x3000, block(0x00, 0x00, 0x1));
  setup_voice(0, 0x3000);
  reg(kRegIrqAddress, 0x3010 / 8);
  reg(kRegTransferAddress, 0);  // away from the IRQ address
  reg(kRegControl, kCntEnable | kCntIrq);
  reg(kRegKonLow, 1);
  samples(28);
  EXPECT_EQ(psx_memory_map.i_stat, 0u);
  samples(1);
  EXPECT_EQ(psx_memory_map.i_stat & (1u << kIrqSpu), 1u << kIrqSpu);
}

TEST_F(SpuTest, DisabledSpuQueuesSilenceAndKeepsTheCdFrames) {
  const int16_t frames[8] = {100, 200, 100, 200, 100, 200, 100, 200};
  spu_cd_audio_push(frames, 4);
  samples(10);
  EXPECT_EQ(spu_output_available(), 10);
  for (uint32_t f : pop_all()) EXPECT_EQ(f, 0u);
  EXPECT_EQ(counters().cd_count, 4);
}

TEST_F(SpuTest, CdFramesAreTakenWithCdAudioOffAndReachTheCaptureBuffers) {
  const int16_t frames[4] = {1234, -1234, 555, -555};
  spu_cd_audio_push(frames, 2);
  reg(kRegControl, kCntEnable);
  samples(3);
  EXPECT_EQ(counters().cd_count, 0);
  EXPECT_EQ(counters().cd_underruns, 0u) << "underruns count only with CD audio on";
  EXPECT_EQ(int16_t(spu_ram[0] | spu_ram[1] << 8), 1234);
  EXPECT_EQ(int16_t(spu_ram[0x400] | spu_ram[0x401] << 8), -1234);
  EXPECT_EQ(int16_t(spu_ram[2] | spu_ram[3] << 8), 555);
  for (uint32_t f : pop_all()) EXPECT_EQ(f, 0u) << "CD audio off: not heard";
  reg(kRegControl, kCntEnable | kCntCd);
  samples(2);
  EXPECT_EQ(counters().cd_underruns, 2u);
}

TEST_F(SpuTest, CdAudioIsHeardThroughItsVolume) {
  const int16_t frames[2] = {16384, -16384};
  spu_cd_audio_push(frames, 1);
  reg(kRegControl, kCntEnable | kCntCd);
  reg(kRegCdLeft, 0x4000);
  reg(kRegCdRight, 0x4000);
  reg(kRegMainLeft, 0x3FFF);
  reg(kRegMainRight, 0x3FFF);
  samples(1);
  const std::vector<uint32_t> out = pop_all();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(int16_t(out[0]), (8192 * 0x7FFE) >> 15);
  EXPECT_EQ(int16_t(out[0] >> 16), (-8192 * 0x7FFE) >> 15);
}

TEST_F(SpuTest, ReverbWritesItsWorkAreaOnlyWhenEnabledButAlwaysAdvances) {
  upload(0x1000, block(0x00, 0x07, 0x7));  // loops on itself
  setup_voice(0, 0x1000);
  reg(kRegEonLow, 1);
  reg(kRegReverbBase, 0xE000);  // work area 0x70000..0x7FFFF
  for (uint32_t r : {0xE2u, 0xFEu, 0xFFu}) reg(r, 0x7FFF);  // vIIR, vLIN, vRIN
  reg(0xEA, 0x10);  // mLSAME
  reg(kRegControl, kCntEnable);
  reg(kRegKonLow, 1);
  samples(100);
  EXPECT_EQ(spu.reverb.address, 0x70000u + 50 * 2);
  bool written = false;
  for (uint32_t a = 0x70000; a < 0x80000; ++a) written |= spu_ram[a] != 0;
  EXPECT_FALSE(written);
  reg(kRegControl, kCntEnable | kCntReverb);
  samples(100);
  for (uint32_t a = 0x70000; a < 0x80000; ++a) written |= spu_ram[a] != 0;
  EXPECT_TRUE(written);
}

TEST_F(SpuTest, FullOutputRingDropsTheOldest) {
  samples(kSpuOutputRingFrames + 3);
  EXPECT_EQ(spu_output_available(), int32_t(kSpuOutputRingFrames));
  EXPECT_EQ(spu_output_overflow_count(), 3u);
  spu_output_drop(10);
  EXPECT_EQ(spu_output_available(), int32_t(kSpuOutputRingFrames) - 10);
}

TEST_F(SpuTest, GateStopsQueueingButNotMixing) {
  spu_set_output_gate([] { return int32_t(1); });
  samples(5);
  spu_set_output_gate(nullptr);
  EXPECT_EQ(spu_output_available(), 0);
  EXPECT_EQ(counters().samples_mixed, 5u);
}

}  // namespace
