// The MDEC through its registers and the DMA: status bits, parameter
// collection, output reads, decodes of our own encoder's stream against a
// plain decoder written from the formulas, the paced DMA channels and the
// save record.
#include <cstring>
#include <vector>

#include "tests/devices/dma_fixture.h"
#include "tests/devices/mdec_encoder.h"

namespace {

// Writes here are commands and their parameters, reads take decoded output.
constexpr uint32_t kData = 0x1F801820;
// Writes here control the decoder, bit 31 being the reset; reads give the status word.
constexpr uint32_t kControl = 0x1F801824;

// ---- The plain decoder: each formula as written, nothing skipped ----

int sext10(uint16_t h) { return (h & 0x200) ? int(h & 0x3FF) - 0x400 : int(h & 0x3FF); }
// Keeps the low nine bits as a signed value, so sums outside -256..255 wrap around: 305 becomes
// 305 - 512 = -207.
int wrap9(int v) {
  v &= 0x1FF;
  return v >= 0x100 ? v - 0x200 : v;
}
int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Works through a halfword stream one block at a time: block() finds the coefficients and runs the
// transform, and colour() joins six blocks into a macroblock of pixels. Tests compare its bytes
// with what the device puts out, so it shares no decoding code with the device.
struct Reference {
  int16_t m[8][8];  // M[k][j]
  uint8_t luma[64], chroma[64];

  Reference(const std::array<uint8_t, 64>& lq, const std::array<uint8_t, 64>& cq) {
    const auto h = mdec_encoder::idct_halfwords();
    // Halfword 8f + s goes to m[s][f], and the low three bits are dropped: the constant basis
    // value 23170 becomes 2896.
    for (int i = 0; i < 64; ++i) m[i % 8][i / 8] = int16_t(int16_t(h[size_t(i)]) >> 3);
    std::memcpy(luma, lq.data(), 64);
    std::memcpy(chroma, cq.data(), 64);
  }

  // The result is pulled towards zero by 8, except for v = 0. A DC level of 1 with q = 2 gives 32
  // - 8 = 24. For the other coefficients the product is first rounded down to a multiple of 8: 5 *
  // 3 = 15 becomes 8, then 16 - 8 = 8. A q of 0 skips all that and gives v * 32.
  static int dequant(int v, int q, bool dc) {
    if (q == 0) return clampi(v * 32, -0x4000, 0x3FFF);
    const int r = v == 0 ? 0 : (v < 0 ? 8 : -8);
    const int c = dc ? v * q * 16 + r : ((v * q) & ~7) * 2 + r;
    return clampi(c, -0x4000, 0x3FFF);
  }

  // Returns false when no input is left.
  bool block(const std::vector<uint16_t>& in, size_t& pos, const uint8_t* q, int out[64]) const {
    static const auto zz = mdec_encoder::zigzag();
    int b[8][8] = {};
    if (pos >= in.size()) return false;
    // End codes in front of the DC halfword are filler. The encoder writes one after every block,
    // even one that already ended at coefficient 63, so the next block has to step over it.
    uint16_t dc = in[pos++];
    while (dc == 0xFE00 && pos < in.size()) dc = in[pos++];
    // The top six bits of the DC halfword are the scale for all later coefficients of the block.
    // The DC level itself uses its table entry unscaled.
    const int scale = dc >> 10;
    b[0][0] = dequant(sext10(dc), q[0], true);
    int k = 0;
    while (pos < in.size()) {
      const uint16_t h = in[pos++];
      if (h == 0xFE00) break;
      // The top six bits count the zeros skipped before this level, so a run of 0 means the next
      // position.
      k += (h >> 10) + 1;
      // The halfword has already been consumed at this point, but it stores nothing and ends the
      // block.
      if (k > 63) break;
      b[zz[k][1]][zz[k][0]] = dequant(sext10(h), q[k] * scale, false);  // stored transposed
      // Position 63 is the last one, so the block is complete without an end code.
      if (k == 63) break;
    }
    int p[8][8];
    // First pass. It writes its result with the indices swapped, which lets the second pass run
    // over rows again. Adding 0x4000 before the shift by 15 rounds to nearest, and the value is
    // then cut to 16 bits.
    for (int i = 0; i < 8; ++i)
      for (int kk = 0; kk < 8; ++kk) {
        int64_t s = 0;
        for (int j = 0; j < 8; ++j) s += int64_t(m[kk][j]) * b[i][j];
        p[kk][i] = int16_t(int32_t(s + 0x4000) >> 15);
      }
    for (int r = 0; r < 8; ++r)
      for (int kk = 0; kk < 8; ++kk) {
        int64_t s = 0;
        for (int j = 0; j < 8; ++j) s += int64_t(m[kk][j]) * p[r][j];
        // Shifting left by 8 in 32 bits keeps only the low 24 bits of the sum. The shift right by
        // 23 then leaves a rounded, signed 9-bit value, which can wrap before it is clamped to
        // eight bits.
        out[8 * r + kk] = clampi(int32_t((uint32_t(s) << 8) + 0x400000u) >> 23, -128, 127);
      }
    return true;
  }

  // Colour macroblocks to bytes: 24-bit R, G, B or 15-bit little-endian.
  std::vector<uint8_t> colour(const std::vector<uint16_t>& in, bool depth24, bool is_signed, bool bit15) const {
    std::vector<uint8_t> out;
    size_t pos = 0;
    // All six blocks are decoded before a pixel is written, so input that ends inside a macroblock
    // adds nothing to the output.
    while (pos < in.size()) {
      int blocks[6][64];
      for (int b = 0; b < 6; ++b)
        if (!block(in, pos, b < 2 ? chroma : luma, blocks[b])) return out;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
          // The four luma blocks are the quadrants in reading order. Pixel x = 9, y = 3 is in the
          // upper right one, blocks[3], at sample 8 * 3 + 1 = 25.
          const int luma_sample = blocks[2 + (y / 8) * 2 + x / 8][8 * (y % 8) + x % 8];
          // One chroma sample covers 2 x 2 pixels.
          const int cr = blocks[0][8 * (y / 2) + x / 2], cb = blocks[1][8 * (y / 2) + x / 2];
          // The factors are in 256ths, with 128 added to round. Each sum wraps to nine bits before
          // the clamp, so a very bright pixel can turn dark. In green the Cb product is first
          // rounded down to a multiple of 32: Cb = 1 gives -96 rather than -88.
          const int rgb[3] = {clampi(wrap9(luma_sample + ((359 * cr + 128) >> 8)), -128, 127),
                              clampi(wrap9(luma_sample + ((((-88 * cb) & ~31) - 183 * cr + 128) >> 8)), -128, 127),
                              clampi(wrap9(luma_sample + ((454 * cb + 128) >> 8)), -128, 127)};
          if (depth24) {
            // Flipping the top bit turns -128..127 into 0..255.
            for (int c : rgb) out.push_back(uint8_t(c) ^ (is_signed ? 0 : 0x80));
          } else {
            uint16_t pixel = 0;
            // Rounds eight bits to five: 0 becomes (128 + 4) >> 3 = 16. The largest value, 127,
            // gives (252 + 4) >> 3 = 32, which min() brings back to 31 so that it cannot spill
            // into the next component.
            for (int c = 0; c < 3; ++c) pixel |= uint16_t(std::min(31, (((rgb[c] + 128) & 0xFC) + 4) >> 3) << (5 * c));
            // 0x4210 is the top bit of each five-bit component, so the flip makes them signed.
            pixel ^= uint16_t((bit15 ? 0x8000 : 0) | (is_signed ? 0x4210 : 0));
            out.push_back(uint8_t(pixel));
            out.push_back(uint8_t(pixel >> 8));
          }
        }
    }
    return out;
  }
};

// Builds on the DMA fixture, so tests can drive the decoder through its registers and through
// channels 0 and 1 with the same helpers.
class Mdec : public DmaTest {
 protected:
  static void write(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) mdec_write_register(kData, w);
  }
  static void write(const std::vector<uint32_t>& words) {
    for (uint32_t w : words) mdec_write_register(kData, w);
  }
  static uint32_t status() { return mdec_read_register(kControl); }
  static MdecStateSnapshot snap() {
    MdecStateSnapshot s;
    mdec_state_snapshot(&s);
    return s;
  }
  static std::vector<uint8_t> read_output() {
    std::vector<uint8_t> out;
    // Bit 31 says that the output is empty. Stopping on it matters, since a read past the end is
    // counted as an underflow.
    while (status() & 1u << 30 && !(status() & 1u << 31)) {
      const uint32_t w = mdec_read_register(kData);
      // The low byte of a word is the first byte of output.
      for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
    }
    return out;
  }
  static std::vector<uint8_t> mdec_saved() {
    // The size depends on the state: the buffered input and output follow a fixed part, so it is
    // asked for anew each time.
    std::vector<uint8_t> r(mdec_state_size());
    mdec_save_state(r.data());
    return r;
  }
};

TEST_F(Mdec, StatusAfterControlReset) {
  mdec_write_register(kControl, 0x80000000);
  // The low half is the number of parameter words still wanted, less one, so 0xFFFF means none.
  // The second write also sets control bit 30, which shows up as status bit 28.
  EXPECT_EQ(status(), 0x80000000u | 3u << 25 | 4u << 16 | 0xFFFF);
  mdec_write_register(kControl, 0xC0000000);
  EXPECT_EQ(status(), 0x80000000u | 1u << 28 | 3u << 25 | 4u << 16 | 0xFFFF);
}

TEST_F(Mdec, ParameterWordsStillWanted) {
  write({0x30000000 | 0x40});
  // 64 words wanted read as 0x3F. After ten of them 54 are left, which reads as 0x35.
  EXPECT_EQ(status() & 0xFFFF, 0x3Fu);
  EXPECT_TRUE(status() & 1u << 29);
  for (int i = 0; i < 10; ++i) write({0xFE00FE00});
  EXPECT_EQ(status() & 0xFFFF, 0x35u);
}

TEST_F(Mdec, CommandsCollectTheirHalfwords) {
  const struct {
    uint32_t command;
    uint32_t halfwords;
  } cases[] = {{0x40000001, 64}, {0x40000000, 32}, {0x60000000, 64}, {0x20000000, 0}, {0x00000000, 0},
               {0x80000000, 0}};
  for (const auto& c : cases) {
    // A decoder still collecting would take the next command word as a parameter, so each case
    // begins with a reset.
    mdec_write_register(kControl, 0x80000000);
    write({c.command});
    // Bit 0 of the table command asks for the chroma table too: 128 bytes are 64 halfwords, the
    // luma table alone 32. A decode of no words has nothing to collect and never becomes busy.
    EXPECT_EQ(snap().expected_halfwords, c.halfwords) << std::hex << c.command;
    EXPECT_EQ(snap().busy, c.halfwords ? 1u : 0u) << std::hex << c.command;
  }
}

TEST_F(Mdec, QuantTablesLoadWithOrWithoutChroma) {
  const std::array<uint8_t, 64> lq = mdec_encoder::quant_table(2), cq = mdec_encoder::quant_table(9);
  write(mdec_encoder::setup_words(lq, cq));
  EXPECT_EQ(snap().busy, 0u);
  // A monochrome block with only a DC level shows the luma table's first entry.
  write({0x20000000 | 0x08000000 | 1, 0xFE000000 | 10});
  const std::vector<uint8_t> mono = read_output();
  ASSERT_EQ(mono.size(), 64u);
  // The tables start with 2 for luma and 9 for chroma. Level 10 with q = 2 dequantises to 312,
  // which the two passes turn into 28 and then 2, so each byte is 0x82. The chroma entry would
  // give 11 instead of 2.
  Reference ref(lq, cq);
  size_t pos = 0;
  int expected[64];
  ASSERT_TRUE(ref.block({10, 0xFE00}, pos, ref.luma, expected));
  for (int i = 0; i < 64; ++i) ASSERT_EQ(mono[size_t(i)], uint8_t(expected[i]) ^ 0x80) << i;
  EXPECT_EQ(snap().decode_macroblocks, 1u);
  EXPECT_EQ(snap().decode_blocks, 1u);
  EXPECT_EQ(snap().decode_stop_reason, 1u);
}

TEST_F(Mdec, ColourDecodesEqualThePlainDecoder) {
  const auto lq = mdec_encoder::quant_table(2), cq = mdec_encoder::quant_table(4);
  // 48 x 32 pixels are 3 x 2 = 6 macroblocks, of 768 bytes each at 24 bits and 512 at 15 bits.
  const auto picture = mdec_encoder::test_picture(48, 32);
  // In the command word bit 27 selects 15 or 24 bits together with bit 28, bit 26 makes the
  // samples signed and bit 25 sets the top bit of 15-bit pixels.
  const struct {
    int q_scale;
    uint32_t depth_bits;
    bool depth24, is_signed, bit15;
  } cases[] = {
      {1, 0x10000000, true, false, false}, {6, 0x10000000, true, false, false},
      {2, 0x14000000, true, true, false},  {1, 0x18000000, false, false, false},
      {3, 0x1E000000, false, true, true},  {2, 0x1A000000, false, false, true},
  };
  Reference ref(lq, cq);
  for (const auto& c : cases) {
    mdec_write_register(kControl, 0x80000000);
    write(mdec_encoder::setup_words(lq, cq));
    const std::vector<uint16_t> stream = mdec_encoder::encode_picture(picture, 48, 32, lq, cq, c.q_scale);
    write(mdec_encoder::decode_words(stream, c.depth_bits));
    const std::vector<uint8_t> expected = ref.colour(stream, c.depth24, c.is_signed, c.bit15);
    ASSERT_EQ(expected.size(), size_t(6 * (c.depth24 ? 768 : 512)));
    EXPECT_EQ(snap().decode_macroblocks, 6u);
    EXPECT_EQ(read_output(), expected) << "scale " << c.q_scale << " depth bits " << std::hex << c.depth_bits;
  }
}

TEST_F(Mdec, DecodedPictureIsCloseToTheSource) {
  const auto lq = mdec_encoder::quant_table(2), cq = mdec_encoder::quant_table(2);
  const auto picture = mdec_encoder::test_picture(32, 32);
  write(mdec_encoder::setup_words(lq, cq));
  // Signed output is asked for, so the bytes can be compared directly with the picture's -128..127
  // samples.
  write(mdec_encoder::decode_words(mdec_encoder::encode_picture(picture, 32, 32, lq, cq, 1), 0x14000000));
  const std::vector<uint8_t> out = read_output();
  ASSERT_EQ(out.size(), 4u * 768);
  // Macroblocks come column by column: (mx, my) = (i / 2, i % 2).
  double error = 0;
  for (int i = 0; i < 4; ++i)
    for (int p = 0; p < 256; ++p)
      for (int c = 0; c < 3; ++c) {
        const int x = 16 * (i / 2) + p % 16, y = 16 * (i % 2) + p / 16;
        // The encoder averages chroma over 2 x 2 pixels and rounds levels to the quantisation
        // step, so the comparison is by mean error and not by equality.
        const int d = int8_t(out[size_t(768 * i + 3 * p + c)]) - picture[size_t(32 * y + x)][size_t(c)];
        error += d * d;
      }
  EXPECT_LT(std::sqrt(error / (4 * 256 * 3)), 12.0) << "root mean square error of the round trip";
}

TEST_F(Mdec, WrapBeforeClampAndFifteenBitPackings) {
  int rgb[3];
  // The red term is (359 * 127 + 128) >> 8 = 178. 127 + 178 = 305 wraps to -207, which clamps to
  // -128. A clamp without the wrap would have given 127.
  mdec_convert_pixel(127, 0, 127, rgb);
  EXPECT_EQ(rgb[0], -128) << "Y = 127 with Cr = 127 wraps";
  const int16_t y[8] = {127, 0, 0, 0, 0, 0, 0, 0}, cb[4] = {}, cr[4] = {127, 0, 0, 0};
  uint8_t out[24];
  mdec_convert_row24(y, cb, cr, 0x80, out);
  // The row conversion XORs each byte with 0x80, and -128 is 0x80 as a byte, so red comes out as
  // 0.
  EXPECT_EQ(out[0], 0x00);
  // Grey 0 at 15 bits: 16 in each component.
  write({0x40000000});
  for (int i = 0; i < 16; ++i) write({0x01010101});
  // Six blocks, each with a DC level of 0 and an end code: one whole macroblock of grey.
  const std::vector<uint16_t> zero_mb = {0, 0xFE00, 0, 0xFE00, 0, 0xFE00, 0, 0xFE00, 0, 0xFE00, 0, 0xFE00};
  const struct {
    uint32_t bits;
    uint16_t pixel;
  } cases[] = {{0x18000000, 0x4210}, {0x1C000000, 0x0000}, {0x1A000000, 0xC210}};
  for (const auto& c : cases) {
    write(mdec_encoder::decode_words(zero_mb, c.bits));
    const std::vector<uint8_t> out15 = read_output();
    ASSERT_EQ(out15.size(), 512u);
    EXPECT_EQ(out15[0] | out15[1] << 8, c.pixel) << std::hex << c.bits;
  }
}

// Calls the block decoder directly. 0x03FF is the ten-bit level -1, so with q = 2 it gives -32 + 8
// = -24, the mirror of the 24 for level 1.
TEST_F(Mdec, DequantisationEdges) {
  const struct {
    uint16_t dc;
    int16_t coefficient;
  } cases[] = {{0x0000, 0}, {0x03FF, -24}, {0x0001, 24}};
  for (const auto& c : cases) {
    int16_t block[64];
    uint32_t pos = 0;
    const uint16_t in[2] = {c.dc, 0xFE00};
    const uint8_t table[64] = {2};
    ASSERT_TRUE(mdec_decode_block(block, table, nullptr, in, &pos, 2));
    EXPECT_EQ(block[0], c.coefficient) << std::hex << c.dc;
    EXPECT_EQ(pos, 2u);
  }
  int16_t block[64];
  uint32_t pos = 0;
  // A lone DC halfword without an end code still makes a block, since the input simply runs out
  // after it.
  const uint16_t q0[1] = {0x03FF};
  const uint8_t zero_table[64] = {};
  ASSERT_TRUE(mdec_decode_block(block, zero_table, nullptr, q0, &pos, 1));
  EXPECT_EQ(block[0], -32) << "q = 0 stores v << 5";
  // From position 0 a run of 63 leads to 64, one past the last coefficient. The third halfword
  // must be left for the next block, hence the position of 2.
  const uint16_t long_run[3] = {0, 63u << 10 | 5, 0x0001};
  pos = 0;
  const uint8_t ones[64] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                            1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  ASSERT_TRUE(mdec_decode_block(block, ones, nullptr, long_run, &pos, 3));
  EXPECT_EQ(pos, 2u) << "a run past 63 is consumed and ends the block";
  EXPECT_FALSE(mdec_decode_block(block, ones, nullptr, long_run, &pos, 2)) << "no input left";
}

// The two end codes after the macroblock are used up as filler at the start of the next Cr block,
// so the Cb block finds no input. The output stays at the one finished macroblock.
TEST_F(Mdec, TrailingFillerStopsInTheCbBlockWithoutPixels) {
  const std::vector<uint16_t> mb = {0, 0xFE00, 0, 0xFE00, 0, 0xFE00, 0, 0xFE00, 0, 0xFE00, 0, 0xFE00, 0xFE00, 0xFE00};
  write(mdec_encoder::decode_words(mb, 0x10000000));
  EXPECT_EQ(snap().decode_stop_reason, 3u);
  EXPECT_EQ(snap().output_size, 768u);
  EXPECT_EQ(snap().decode_macroblocks, 1u);
}

TEST_F(Mdec, OutputReadsPastTheEndAreCountedUnderflows) {
  // A monochrome block of 8 x 8 bytes fills 16 words. The extra read below returns 0 and raises
  // the underflow count but not the count of words read.
  write({0x20000000 | 0x08000000 | 1, 0xFE000000});
  EXPECT_EQ(read_output().size(), 64u);
  EXPECT_EQ(mdec_read_register(kData), 0u);
  EXPECT_EQ(snap().dma_read_underflows, 1u);
  EXPECT_TRUE(status() & 1u << 31);
  EXPECT_EQ(snap().dma_out_words, 16u);
}

TEST_F(Mdec, RecentlyActiveAfterAColourDecode) {
  EXPECT_FALSE(mdec_recently_active(0));
  const uint32_t decodes = mdec_decode_count();
  write(mdec_encoder::decode_words({0, 0xFE00, 0, 0xFE00, 0, 0xFE00, 0, 0xFE00, 0, 0xFE00, 0, 0xFE00}, 0x10000000));
  // With an argument of 0 the window is 169344 cycles and includes its last cycle. One cycle more
  // falls outside, while an argument of 1 widens the window enough to take it in.
  psx_scheduler.cycle += 169344;
  EXPECT_TRUE(mdec_recently_active(0));
  psx_scheduler.cycle += 1;
  EXPECT_FALSE(mdec_recently_active(0));
  EXPECT_TRUE(mdec_recently_active(1));
  EXPECT_EQ(mdec_decode_count(), decodes + 1);
}

// ---- Through DMA channels 0 and 1 ----

TEST_F(Mdec, DmaFeedsTheDecoderAndReadsItsOutputAtFourteenCyclesAWord) {
  const auto lq = mdec_encoder::quant_table(2), cq = mdec_encoder::quant_table(4);
  const auto picture = mdec_encoder::test_picture(32, 16);
  const std::vector<uint16_t> stream = mdec_encoder::encode_picture(picture, 32, 16, lq, cq, 2);
  std::vector<uint32_t> words = mdec_encoder::setup_words(lq, cq);
  const std::vector<uint32_t> decode = mdec_encoder::decode_words(stream, 0x10000000);
  words.insert(words.end(), decode.begin(), decode.end());
  for (size_t i = 0; i < words.size(); ++i) put(0x20000 + 4 * uint32_t(i), words[i]);
  // Enables the decoder's DMA requests in both directions.
  mdec_write_register(kControl, 0x60000000);
  // The table setup and the decode go in as one transfer, so the decoder finds each command right
  // behind the parameters of the one before.
  start(0, 0x20000, uint32_t(words.size()), 0x01000201);
  EXPECT_EQ(dma_cycles_to_next_event(), 1u);
  dma_advance(uint32_t(words.size()) + 10);
  EXPECT_FALSE(read(chcr(0)) & 1u << 24) << "the input went in at a word a cycle";
  EXPECT_EQ(snap().dma_in_words, words.size());
  EXPECT_TRUE(status() & 1u << 27) << "output waits for channel 1";

  // Two macroblocks of 768 bytes are 384 words.
  start(1, 0x40000, 2 * 768 / 4, 0x01000200);
  dma_advance(100);
  // 100 cycles are 7 words of 14 cycles and 2 left over. The rest is kept as credit, so the next
  // word is due after 12 more.
  EXPECT_EQ(read(madr(1)), 0x40000u + 7 * 4) << "100 cycles move 7 words";
  EXPECT_EQ(snapshot().channels[1].cycles_accum, 2u);
  EXPECT_EQ(dma_cycles_to_next_event(), 12u);
  dma_advance(14 * 2 * 768 / 4);
  EXPECT_FALSE(read(chcr(1)) & 1u << 24);
  Reference ref(lq, cq);
  const std::vector<uint8_t> expected = ref.colour(stream, true, false, false);
  ASSERT_EQ(expected.size(), 2u * 768);
  EXPECT_EQ(std::memcmp(psx_mem_ram() + 0x40000, expected.data(), expected.size()), 0);
}

// Channel 0 feeds the decoder from RAM, but bit 0 of CHCR is clear and asks for the other way. The
// transfer still ends as a completed one: flag 16 is enabled and the line rises.
TEST_F(Mdec, WrongDirectionEndsAtTheNextStepWithNothingMoved) {
  reg(kDicr, 0x00800000 | 1u << 16);
  start(0, 0x20000, 16, 0x01000200);
  dma_advance(1);
  EXPECT_FALSE(read(chcr(0)) & 1u << 24);
  EXPECT_EQ(read(madr(0)), 0x20000u);
  EXPECT_TRUE(dma_line_raised());
}

// ---- The save record ----

TEST_F(Mdec, RecordKeepsAHalfReadFrame) {
  write(mdec_encoder::decode_words({0, 0xFE00, 0, 0xFE00, 40, 0xFE00, 0, 0xFE00, 0, 0xFE00, 0, 0xFE00}, 0x10000000));
  for (int i = 0; i < 25; ++i) mdec_read_register(kData);
  // What is left after 25 words, 768 - 100 = 668 bytes, is read out first as the expected tail.
  // The same decode is then repeated up to that point and saved.
  const std::vector<uint8_t> rest = read_output();
  mdec_write_register(kControl, 0x80000000);
  write(mdec_encoder::decode_words({0, 0xFE00, 0, 0xFE00, 40, 0xFE00, 0, 0xFE00, 0, 0xFE00, 0, 0xFE00}, 0x10000000));
  for (int i = 0; i < 25; ++i) mdec_read_register(kData);
  psx_scheduler.cycle += 1000;
  const std::vector<uint8_t> record = mdec_saved();
  ASSERT_EQ(record.size(), 340u + 768);
  mdec_init();
  // Moves the clock between save and load. The age must still be 1000 and not 1500, so the record
  // holds elapsed cycles and not a point in time.
  psx_scheduler.cycle += 500;
  ASSERT_TRUE(mdec_load_state(record.data(), uint32_t(record.size())));
  EXPECT_EQ(snap().output_pos, 100u);
  EXPECT_EQ(mdec_cycles_since_decode(), 1000) << "kept relative to the current cycle";
  EXPECT_EQ(read_output(), rest);
}

TEST_F(Mdec, IdleRecordIs340Bytes) {
  const std::vector<uint8_t> record = mdec_saved();
  ASSERT_EQ(record.size(), 340u);
  mdec_init();
  ASSERT_TRUE(mdec_load_state(record.data(), 340));
  EXPECT_EQ(mdec_saved(), record);
  // -1 stands for no decode so far, and an idle record carries that through a load.
  EXPECT_EQ(mdec_cycles_since_decode(), -1);
}

TEST_F(Mdec, VersionOneRecordWithElapsed1000HasNoDecode) {
  std::vector<uint8_t> record = mdec_saved();
  const uint32_t one = 1;
  const int64_t elapsed = 1000;
  std::memcpy(record.data(), &one, 4);
  // The elapsed cycles are the last eight bytes of the 340-byte fixed part, and the version is its
  // first word.
  std::memcpy(record.data() + 332, &elapsed, 8);
  // Far enough on that a decode 1000 cycles ago would be a valid time, so the -1 is not due to a
  // clock that is too low.
  psx_scheduler.cycle = 5000;
  ASSERT_TRUE(mdec_load_state(record.data(), uint32_t(record.size())));
  EXPECT_EQ(mdec_cycles_since_decode(), -1);
}

TEST_F(Mdec, RefusedRecordsLeaveTheDecoderAsItWas) {
  write({0x20000000 | 0x08000000 | 1, 0xFE000000});
  // Four words are wanted and only one arrives, so the record holds two halfwords of input (4
  // bytes) besides the 64 bytes of unread output.
  write({0x20000000 | 4});  // collecting
  write({0x11111111});
  const std::vector<uint8_t> good = mdec_saved();
  ASSERT_EQ(good.size(), 340u + 4 + 64);
  auto altered = [&](size_t offset, uint32_t value) {
    std::vector<uint8_t> r = good;
    std::memcpy(r.data() + offset, &value, 4);
    return r;
  };
  // The fields altered are the read position at 48, the halfword count at 324 and the output byte
  // count at 328. A count of 50 halfwords claims 100 bytes where only 68 follow the fixed part.
  const struct {
    const char* what;
    std::vector<uint8_t> record;
  } cases[] = {
      {"short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"fixed part only", std::vector<uint8_t>(good.begin(), good.begin() + 339)},
      {"version 3", altered(0, 3)},
      {"read position past the output", altered(48, 65)},
      {"too many halfwords", altered(324, 0x400001)},
      {"too many output bytes", altered(328, 0x800001)},
      {"halfwords past the end", altered(324, 50)},
  };
  const std::vector<uint8_t> before = mdec_saved();
  for (const auto& c : cases) {
    EXPECT_FALSE(mdec_state_valid(c.record.data(), uint32_t(c.record.size()))) << c.what;
    EXPECT_FALSE(mdec_load_state(c.record.data(), uint32_t(c.record.size()))) << c.what;
    EXPECT_EQ(mdec_saved(), before) << c.what;
  }
  // The size must match the two counts exactly, so a longer record is refused just like a shorter
  // one.
  std::vector<uint8_t> padded = good;
  padded.push_back(0);
  EXPECT_FALSE(mdec_state_valid(padded.data(), uint32_t(padded.size()))) << "a byte past the buffers";
  EXPECT_FALSE(mdec_load_state(padded.data(), uint32_t(padded.size()))) << "a byte past the buffers";
  EXPECT_EQ(mdec_saved(), before);
  EXPECT_FALSE(mdec_state_valid(nullptr, uint32_t(good.size())));
  EXPECT_TRUE(mdec_state_valid(good.data(), uint32_t(good.size())));
  EXPECT_EQ(mdec_saved(), before) << "asking changes nothing";
  EXPECT_TRUE(mdec_load_state(good.data(), uint32_t(good.size())));
}

}  // namespace
