// The lazy mixer: sample clock, voices through key on, end and loop flags,
// CD input, capture buffers, reverb and the output ring.
#include <algorithm>
#include <cstdlib>
#include <random>

#include "spu_fixture.h"

namespace {

// A voice at `address` (bytes) with unity pitch, fastest attack and full volume.
void setup_voice(uint32_t v, uint32_t address, uint16_t pitch = 0x1000) {
  // Registers are 16 bits wide and a voice has 16 bytes of them, so voice 5 has its pitch at
  // 0x1F801C54. The offsets here are bytes, while reg and read take register indices, 8 to a
  // voice.
  spu_write_register(0x1F801C00 + 16 * v + 0, 0x3FFF);
  spu_write_register(0x1F801C00 + 16 * v + 2, 0x3FFF);
  spu_write_register(0x1F801C00 + 16 * v + 4, pitch);
  // The start register counts 8-byte units: 0x1000 is written as 0x200, so an address that is not
  // a multiple of 8 would be rounded down.
  spu_write_register(0x1F801C00 + 16 * v + 6, uint16_t(address / 8));
  spu_write_register(0x1F801C00 + 16 * v + 8, 0x0000);   // attack rate 0
  spu_write_register(0x1F801C00 + 16 * v + 10, 0x0000);  // sustain rate 0, release shift 0
}

// A sample takes 768 cycles. At 1535 cycles one sample is complete and 767 cycles remain, so a
// single further cycle completes the second. A mixer that dropped the remainder at each call would
// still show one sample at 1536.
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

// Going from cycle 7680 back to 100 must give no samples; an unsigned difference would come out as
// a huge count instead. The call at 100 becomes the new starting point, so the next sample is due
// at 868, not at 867.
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

// Flag 0x01 marks the end of the sound without a repeat. At unity pitch a block lasts 28 samples,
// so samples 1 to 28 play it and the 29th needs a new block, which is where the voice stops. ENDX
// comes earlier, with the first sample.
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

// The loudness counters agree with the frames queued: a frame counts as
// nonzero when either half is, the peak is the largest |half| (-32768 as
// 32768), the last peak that of the last chunk mixed.
TEST_F(SpuTest, LoudnessCountersMatchTheQueuedFrames) {
  // The expected values are worked out from the popped frames, independently of the mixer's own
  // counting. The last piece must fit in one chunk, because last_peak covers the last chunk while
  // the test takes the maximum over the whole piece.
  struct Case {
    uint8_t nibble;
    uint16_t main_left, main_right;
    std::vector<uint32_t> pieces;  // samples mixed per catch-up; the last is one chunk
  };
  const Case cases[] = {
      {0x7, 0x3FFF, 0x2000, {3, 2053, 1000}},
      {0x8, 0x3FFF, 0x3FFF, {5, 37, 2048}},        // negative samples at full volume
      {0x8, 0x0000, 0x0000, {1, 19}},              // silent at the main volume
      {0x3, 0x7001, 0x0400, {4096, 4097 - 4096}},  // the last chunk a single frame
  };
  for (const Case& c : cases) {
    // Each case needs a fresh start, since the counters are compared with sums that begin at zero.
    SetUp();
    // Two blocks, loop start (0x04) and loop end with repeat (0x03), keep the voice sounding
    // through all the pieces, however long they are.
    std::vector<uint8_t> data = block(0x00, 0x04, c.nibble);
    const std::vector<uint8_t> end = block(0x00, 0x03, c.nibble);
    data.insert(data.end(), end.begin(), end.end());
    upload(0x3000, data);
    setup_voice(2, 0x3000, 0x1234);
    reg(kRegControl, kCntEnable);
    reg(kRegMainLeft, c.main_left);
    reg(kRegMainRight, c.main_right);
    reg(kRegKonLow, 1 << 2);
    uint64_t nonzero = 0;
    uint32_t highest = 0, last = 0;
    for (uint32_t n : c.pieces) {
      samples(n);
      // Cleared for each piece, so that after the loop it holds the peak of the last piece, while
      // highest keeps the maximum over all of them.
      last = 0;
      for (uint32_t f : pop_all()) {
        // Each half is sign-extended to 32 bits before abs, so -32768 gives 32768, which 16 bits
        // could not hold.
        const int32_t l = int16_t(uint16_t(f)), r = int16_t(uint16_t(f >> 16));
        const uint32_t m = uint32_t(std::max(std::abs(l), std::abs(r)));
        nonzero += m != 0;
        last = std::max(last, m);
      }
      highest = std::max(highest, last);
    }
    const SpuCountersRecord k = counters();
    EXPECT_EQ(k.nonzero_samples, nonzero) << int(c.nibble);
    EXPECT_EQ(k.highest_peak, highest) << int(c.nibble);
    EXPECT_EQ(k.last_peak, last) << int(c.nibble);
  }
}

// The blocks lie at 0x2000, 0x2010 and 0x2020, with the loop start on the second. 280 samples are
// ten blocks: the first once, then nine from the loop. The repeat register must therefore show
// 0x2010 / 8 = 0x402, not the start address, and ENDX is set although the voice plays on.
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

// 0x1000 is a step of one sample. 0x3FFF is just short of four, so the index is 3 and the rest
// stays as a fraction. 0x4000 and 0x5000 are expected to step like 0 and 0x1000, as if the low 14
// bits alone counted.
TEST_F(SpuTest, PitchStepsTheSampleIndex) {
  struct Case {
    uint16_t pitch;
    int32_t index_after_one_sample;
  } cases[] = {{0x0000, 0}, {0x1000, 1}, {0x3FFF, 3}, {0x4000, 0}, {0x5000, 1}};
  for (const Case& c : cases) {
    // The reset puts the voice back to a fresh key on, so the index seen after one sample is the
    // step itself.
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
  // These writes must follow setup_voice, which sets both envelope registers to 0. Voice 0 gets
  // the slowest attack; voice 1 keeps the fast one, so it has a level to hold when it is released.
  voice_reg(0, kVoiceAdsrLow, 0x7F00);
  voice_reg(1, kVoiceAdsrHigh, 0x001F);
  reg(kRegControl, kCntEnable);
  reg(kRegKonLow, 3);
  samples(10);
  // Mask 2 is voice 1 alone. Voice 0 stays in its attack at level 0, which must not be taken for
  // the end of a release.
  reg(kRegKoffLow, 2);
  samples(2000);
  EXPECT_EQ(read(0 * 8 + kVoiceAdsrLevel), 0u);
  EXPECT_EQ(spu.voices[0].active, 1);
  EXPECT_EQ(read(1 * 8 + kVoiceAdsrLevel), 0x7FFFu);
  EXPECT_EQ(spu.voices[1].active, 1) << "release shift 31 keeps the voice";
}

// The block fills 0x3000 to 0x300F, and the interrupt address is that of the next block. The first
// 28 samples play the uploaded block and must not raise it; the 29th fetches at 0x3010 and must.
TEST_F(SpuTest, BlockFetchAtTheIrqAddressRaisesTheInterrupt) {
  upload(0x3000, block(0x00, 0x00, 0x1));
  setup_voice(0, 0x3000);
  reg(kRegIrqAddress, 0x3010 / 8);
  // The 16 uploaded bytes end at 0x3010, the very address being watched, so the transfer address
  // is moved before the control write turns the interrupt on.
  reg(kRegTransferAddress, 0);  // away from the IRQ address
  reg(kRegControl, kCntEnable | kCntIrq);
  reg(kRegKonLow, 1);
  samples(28);
  EXPECT_EQ(psx_memory_map.i_stat, 0u);
  samples(1);
  EXPECT_EQ(psx_memory_map.i_stat & (1u << kIrqSpu), 1u << kIrqSpu);
}

// The control register is not written, so the SPU stays off. Time still passes: ten samples give
// ten zero frames, and the four CD frames remain queued for later.
TEST_F(SpuTest, DisabledSpuQueuesSilenceAndKeepsTheCdFrames) {
  const int16_t frames[8] = {100, 200, 100, 200, 100, 200, 100, 200};
  spu_cd_audio_push(frames, 4);
  samples(10);
  EXPECT_EQ(spu_output_available(), 10);
  for (uint32_t f : pop_all()) EXPECT_EQ(f, 0u);
  EXPECT_EQ(counters().cd_count, 4);
}

// The four values are two left and right pairs. Three samples take both frames and then find the
// ring empty, which is not counted while CD audio is off. The left capture buffer starts at byte 0
// of sound RAM and the right one at 0x400, as little-endian 16-bit samples.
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

// A chunk takes CD frames across the ring's end in order, then counts each
// sample short of frames as an underrun while CD audio is on; the capture
// buffers get the frames and then silence.
TEST_F(SpuTest, ChunksTakeCdFramesAcrossTheRingEndAndCountTheShortfall) {
  // In the first case five frames lie before the ring's end and fifteen after it, so 30 samples
  // take 20 frames and count 10 underruns. In the third, 30 of 40 frames are taken and 10 stay
  // queued.
  struct Case {
    uint32_t start;  // ring position of the first frame
    uint32_t pushed, mixed;
    uint16_t cnt;
    uint64_t underruns;
  };
  const Case cases[] = {
      {kCdAudioRingFrames - 5, 20, 30, kCntEnable | kCntCd, 10},
      {kCdAudioRingFrames - 20, 20, 30, kCntEnable | kCntCd, 10},  // ends exactly at the ring's end
      {kCdAudioRingFrames - 7, 40, 30, kCntEnable, 0},             // frames left over, CD audio off
      {100, 3, 9, kCntEnable, 0},                                  // short, but CD audio off
  };
  for (const Case& c : cases) {
    SetUp();
    // Equal positions mean an empty ring, so moving both together sets where the first frame lands
    // without queueing anything.
    spu_cd_ring.read = spu_cd_ring.write = c.start;
    std::vector<int16_t> frames;
    // The values rise by one per frame and have opposite signs on the two sides, so a frame out of
    // order or swapped halves would show.
    for (uint32_t i = 0; i < c.pushed; ++i) frames.insert(frames.end(), {int16_t(1000 + i), int16_t(-1000 - int32_t(i))});
    spu_cd_audio_push(frames.data(), int32_t(c.pushed));
    reg(kRegControl, c.cnt);
    samples(c.mixed);
    const uint32_t taken = std::min(c.pushed, c.mixed);
    EXPECT_EQ(counters().cd_count, int32_t(c.pushed - taken)) << c.start;
    EXPECT_EQ(counters().cd_underruns, c.underruns) << c.start;
    EXPECT_EQ(spu_cd_ring.read, (c.start + taken) % kCdAudioRingFrames) << c.start;
    // Sample j is at byte 2 * j because capture starts at the beginning of its buffer. This holds
    // for fewer than 0x200 samples, after which the left index would run into the right buffer at
    // 0x400.
    for (uint32_t j = 0; j < c.mixed; ++j) {
      const int16_t left = int16_t(spu_ram[2 * j] | spu_ram[2 * j + 1] << 8);
      const int16_t right = int16_t(spu_ram[0x400 + 2 * j] | spu_ram[0x401 + 2 * j] << 8);
      EXPECT_EQ(left, j < taken ? int16_t(1000 + j) : 0) << c.start << " sample " << j;
      EXPECT_EQ(right, j < taken ? int16_t(-1000 - int32_t(j)) : 0) << c.start << " sample " << j;
    }
  }
}

// CD volume 0x4000 is one half, so 16384 becomes 8192. Main volume 0x3FFF acts as 0x7FFE, twice
// the register. The shift rounds down: the left side gives 8191 and the right -8192, so the two
// are not mirror images.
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
  // With vIIR at 0 a reflection would write back the old value it read, and with the input volumes
  // at 0 nothing would enter the reverb; either way the area could stay zero.
  for (uint32_t r : {0xE2u, 0xFEu, 0xFFu}) reg(r, 0x7FFF);  // vIIR, vLIN, vRIN
  reg(0xEA, 0x10);  // mLSAME
  reg(kRegControl, kCntEnable);
  reg(kRegKonLow, 1);
  samples(100);
  // The reverb steps once per two samples and moves 2 bytes each time, so 100 samples move it 100
  // bytes, with its writes still off.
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

// Distinct CD frames through a ring that overflows: what is popped, in
// pieces that cross the ring's end, is the newest frames in order.
TEST_F(SpuTest, OutputRingKeepsTheNewestFramesInOrderAcrossItsEnd) {
  // The first 100 frames are pushed out by the overflow, so the first frame popped is number 100.
  // The later ones are mixed after the pops, to show that the ring goes on in order once it has
  // been partly emptied.
  const uint32_t total = kSpuOutputRingFrames + 100, later = 50;
  std::vector<int16_t> cd;
  for (uint32_t k = 0; k < total + later; ++k) {
    cd.push_back(int16_t(k * 7));
    cd.push_back(int16_t(-int32_t(k * 3)));
  }
  // All frames are pushed before the first sample is mixed, so the CD ring must hold total + later
  // frames at once.
  spu_cd_audio_push(cd.data(), int32_t(total + later));
  reg(kRegControl, kCntEnable | kCntCd);
  reg(kRegCdLeft, 0x7FFF);
  reg(kRegCdRight, 0x7FFF);
  reg(kRegMainLeft, 0x3FFF);
  reg(kRegMainRight, 0x3FFF);
  // Both volumes are applied in turn, each rounding down, and cannot be merged into one product: 7
  // becomes 6 and then 5, while -3 stays -3.
  const auto heard = [](int16_t x) { return uint16_t((x * 0x7FFF >> 15) * 0x7FFE >> 15); };
  const auto expected = [&](uint32_t k) { return heard(cd[2 * k]) | uint32_t(heard(cd[2 * k + 1])) << 16; };
  samples(total);
  EXPECT_EQ(spu_output_overflow_count(), 100u);
  uint32_t k = 100;
  for (const uint32_t piece : {7u, 5000u, 11300u}) {
    std::vector<uint32_t> out(piece);
    ASSERT_EQ(spu_output_pop(out.data(), int32_t(piece)), int32_t(piece));
    for (uint32_t i = 0; i < piece; ++i, ++k) ASSERT_EQ(out[i], expected(k)) << "frame " << k;
  }
  samples(later);
  for (const uint32_t f : pop_all()) ASSERT_EQ(f, expected(k++));
  // Reaching the full count shows that no frame after the first 100 was lost; the comparisons
  // alone would pass if the queue ended early.
  EXPECT_EQ(k, total + later);
  EXPECT_EQ(spu_output_pop(nullptr, 0), 0);
}

TEST_F(SpuTest, GateStopsQueueingButNotMixing) {
  spu_set_output_gate([] { return int32_t(1); });
  samples(5);
  // The gate is taken off before the checks, so that it does not outlast this test.
  spu_set_output_gate(nullptr);
  EXPECT_EQ(spu_output_available(), 0);
  EXPECT_EQ(counters().samples_mixed, 5u);
}

}  // namespace

// The reverb step against the rule written out with every address reduced
// into the work area as it is read: random registers (taps from the start to
// the end of the area, so they wrap at different steps), random inputs and
// sound RAM, small and large work areas, writes on and off, the interrupt on
// (every tap checked: it fires at a tap the first step writes) and off,
// output volumes silent or not, and the current address moved by a register
// write halfway.
TEST_F(SpuTest, ReverbStepsFollowTheRuleAcrossTheWorkAreaEnd) {
  // The order is that of the registers from kRegReverb on, since r[i] is written to kRegReverb +
  // i; moving a name would make the model read another register.
  enum : uint32_t { dAPF1, dAPF2, vIIR, vCOMB1, vCOMB2, vCOMB3, vCOMB4, vWALL, vAPF1, vAPF2, mLSAME, mRSAME, mLCOMB1,
                    mRCOMB1, mLCOMB2, mRCOMB2, dLSAME, dRSAME, mLDIFF, mRDIFF, mLCOMB3, mRCOMB3, mLCOMB4, mRCOMB4,
                    dLDIFF, dRDIFF, mLAPF1, mRAPF1, mLAPF2, mRAPF2, vLIN, vRIN };
  struct Case {
    uint16_t base;
    bool write, irq, silent;
  } cases[] = {{0xFF00, true, false, false}, {0xF000, true, false, false}, {0xE000, false, false, false},
               {0xFC00, true, true, false},  {0xE000, false, false, true},  {0xF000, true, false, true},
               {0xFC00, false, true, true}};
  std::mt19937 random(5);
  for (const Case& c : cases) {
    SetUp();
    for (uint32_t a = 0; a < kSpuRamBytes; ++a) spu_ram[a] = uint8_t(random());
    std::vector<uint8_t> ram(spu_ram, spu_ram + kSpuRamBytes);
    const uint32_t base = uint32_t(c.base) * 8, size = kSpuRamBytes - base;
    uint16_t r[32];
    for (uint32_t i = 0; i < 32; ++i) {
      // Volumes anywhere; distances within the area (in 8-byte units), some at its very end.
      r[i] = (i >= vIIR && i <= vAPF2) || i >= vLIN ? uint16_t(random()) : uint16_t(random() % (size / 8));
      // This puts the tap in the last 8 bytes of the area. With base 0xFF00 the area is 2048 bytes
      // and the tap starts at 2040, so it wraps after four steps.
      if (i >= mLSAME && i < vLIN && random() % 4 == 0) r[i] = uint16_t(size / 8 - 1);
      reg(kRegReverb + i, r[i]);
    }
    reg(kRegReverbBase, c.base);
    reg(kRegReverbOutLeft, c.silent ? 0 : uint16_t(random()));
    reg(kRegReverbOutRight, c.silent ? 0 : uint16_t(random()));
    reg(kRegControl, uint16_t(c.irq ? kCntIrq : 0));
    // At the first step the current address is the base, so the mLSAME tap falls exactly here. The
    // sum fits in 16 bits because the distance is less than size / 8. The interrupt is expected
    // with writes off too.
    reg(kRegIrqAddress, c.irq ? uint16_t(c.base + r[mLSAME]) : 0x0100);

    uint32_t address = base;
    const auto v = [&](uint32_t i) { return int32_t(int16_t(r[i])); };
    // The left operand can reach 98304 in a reflection, and times a volume that is beyond int32_t.
    // Multiplying unsigned lets it wrap without undefined behaviour, and the cast back makes the
    // shift keep the sign.
    const auto mul15 = [](int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)) >> 15; };
    const auto clamp = [](int32_t x) { return x < -32768 ? -32768 : (x > 32767 ? 32767 : x); };
    const auto at = [&](int64_t offset) {
      // Offsets can be negative, as can the first remainder, hence the added size and second
      // remainder. At the start of a 2048-byte area, offset -2 gives 2046, the area's last word.
      const int64_t inside = ((int64_t(address) - base + offset) % size + size) % size;
      return uint32_t(base + inside) & 0x7FFFE;
    };
    const auto rd = [&](int64_t offset) {
      const uint32_t a = at(offset);
      return int32_t(int16_t(uint16_t(ram[a] | ram[a + 1] << 8)));
    };
    const auto wr = [&](int64_t offset, int32_t value) {
      if (!c.write) return;
      const uint32_t a = at(offset);
      ram[a] = uint8_t(value);
      ram[a + 1] = uint8_t(value >> 8);
    };
    const auto m = [&](uint32_t i) { return int64_t(r[i]) * 8; };
    // A step moves 2 bytes, so size / 2 steps go once round the area and the loop covers three
    // rounds: 3072 steps for 2048 bytes. Later rounds read back what earlier ones wrote.
    for (uint32_t step = 0; step < 3 * size / 2; ++step) {
      if (step == size / 2) {
        reg(kRegReverbBase, c.base);  // back to the start of the area
        address = base;
      }
      const int32_t in_l = int16_t(random()), in_r = int16_t(random());
      spu_reverb(in_l, in_r, c.write);
      const int32_t l_in = mul15(v(vLIN), in_l), r_in = mul15(v(vRIN), in_r);
      // The word before the tap, written one step earlier, is pulled towards the input plus the
      // wall reflection by the share vIIR. It must be read before the write, and the order of the
      // four calls matters because one tap may read what another has just written.
      const auto reflect = [&](int32_t in, uint32_t mm, uint32_t d) {
        const int32_t old = rd(m(mm) - 2);
        wr(m(mm), clamp(mul15((in - old) + mul15(rd(m(d)), v(vWALL)), v(vIIR)) + old));
      };
      reflect(l_in, mLSAME, dLSAME);
      reflect(r_in, mRSAME, dRSAME);
      // The DIFF pair crosses sides: the left tap reads the right side's distance and the right
      // tap the left's.
      reflect(l_in, mLDIFF, dRDIFF);
      reflect(r_in, mRDIFF, dLDIFF);
      const auto comb = [&](uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4) {
        // Each product is shifted before the sum, so the rounding is per tap, and the sum is not
        // clamped: it can exceed 16 bits until the first all-pass clamps it.
        return mul15(v(vCOMB1), rd(m(c1))) + mul15(v(vCOMB2), rd(m(c2))) + mul15(v(vCOMB3), rd(m(c3))) +
               mul15(v(vCOMB4), rd(m(c4)));
      };
      const int32_t e_l = comb(mLCOMB1, mLCOMB2, mLCOMB3, mLCOMB4), e_r = comb(mRCOMB1, mRCOMB2, mRCOMB3, mRCOMB4);
      int32_t out[2];
      const uint32_t apf1[2] = {mLAPF1, mRAPF1}, apf2[2] = {mLAPF2, mRAPF2};
      const int32_t e[2] = {e_l, e_r};
      int32_t t1[2], a1[2];
      for (uint32_t s = 0; s < 2; ++s) {
        t1[s] = clamp(e[s] - mul15(rd(m(apf1[s]) - m(dAPF1)), v(vAPF1)));
        wr(m(apf1[s]), t1[s]);
        // Read again after the write, since with dAPF1 at 0 it is the very word just written. Both
        // sides finish this stage before either starts the second, which matters when their taps
        // overlap.
        a1[s] = rd(m(apf1[s]) - m(dAPF1));
      }
      for (uint32_t s = 0; s < 2; ++s) {
        const int32_t t2 = clamp(a1[s] + mul15(t1[s], v(vAPF1)) - mul15(rd(m(apf2[s]) - m(dAPF2)), v(vAPF2)));
        wr(m(apf2[s]), t2);
        out[s] = clamp(rd(m(apf2[s]) - m(dAPF2)) + mul15(t2, v(vAPF2)));
      }
      // With the output volumes at 0 both outputs must be 0, yet the work area must still be
      // updated, as the comparison of sound RAM below checks.
      ASSERT_EQ(spu.reverb.out_left, mul15(out[0], int16_t(spu.regs[kRegReverbOutLeft]))) << "step " << step;
      ASSERT_EQ(spu.reverb.out_right, mul15(out[1], int16_t(spu.regs[kRegReverbOutRight]))) << "step " << step;
      // Past the last word the mask turns 0x80000 into 0, which is below the base, so the address
      // returns to the start of the area.
      address = (address + 2) & 0x7FFFE;
      if (address <= base) address = base;
      ASSERT_EQ(spu.reverb.address, address);
    }
    // The whole of sound RAM is compared, so a write outside the work area fails as well, as does
    // any write in the cases with writes off.
    EXPECT_TRUE(std::equal(ram.begin(), ram.end(), spu_ram)) << "base " << c.base;
    EXPECT_EQ(spu.irq_flag, c.irq ? 1 : 0) << "base " << c.base;
  }
}
