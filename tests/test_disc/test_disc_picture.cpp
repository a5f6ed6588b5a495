// Writes the test disc's MDEC picture file: a word counting the set-up words,
// the set-up words (scale and quantisation tables), then the decode command
// of a 32x32 picture at 15 bits with its data, little-endian.
//
//   test_disc_picture OUTPUT
#include <cstdio>
#include <fstream>

#include "tests/devices/mdec_encoder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: test_disc_picture OUTPUT\n");
    return 2;
  }
  constexpr int kSize = 32;
  constexpr int kScale = 2;
  constexpr uint32_t kFifteenBits = 0x10000000;
  const auto luma = mdec_encoder::quant_table(2), chroma = mdec_encoder::quant_table(4);
  const auto stream =
      mdec_encoder::encode_picture(mdec_encoder::test_picture(kSize, kSize), kSize, kSize, luma, chroma, kScale);
  const std::vector<uint32_t> setup = mdec_encoder::setup_words(luma, chroma);
  const std::vector<uint32_t> decode = mdec_encoder::decode_words(stream, kFifteenBits);

  std::vector<uint32_t> words{uint32_t(setup.size())};
  words.insert(words.end(), setup.begin(), setup.end());
  words.insert(words.end(), decode.begin(), decode.end());
  std::ofstream out(argv[1], std::ios::binary);
  for (uint32_t word : words) {
    const char bytes[4] = {char(word), char(word >> 8), char(word >> 16), char(word >> 24)};
    out.write(bytes, 4);
  }
  out.close();
  if (!out) {
    std::fprintf(stderr, "test_disc_picture: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
