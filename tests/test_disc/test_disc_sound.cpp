// Writes the test disc's XA stream: Form 2 sectors of 2324 bytes, each 18
// sound groups of mono 4-bit samples (filter 0) holding a 450 Hz sine at
// 37800 Hz, then 20 bytes of padding.
//
//   test_disc_sound OUTPUT SECTORS
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kGroups = 18;
constexpr int kGroupBytes = 128;
constexpr int kSectorBytes = 2324;
constexpr int kBlocks = 8;
constexpr int kSamplesPerBlock = 28;
constexpr int kRange = 2;  // a nibble n plays as n * 1024
constexpr double kPeriod = 84.0;

// Block b's parameters sit at 4 + b, with copies at 0..3 and 12..15; sample j
// of block b is nibble (b & 1) of byte 16 + (b >> 1) + 4 j.
void write_group(uint8_t* group, long& sample) {
  for (int b = 0; b < kBlocks; ++b) group[4 + b] = kRange;
  for (int i = 0; i < 4; ++i) {
    group[i] = group[4 + i];
    group[12 + i] = group[8 + i];
  }
  for (int b = 0; b < kBlocks; ++b)
    for (int j = 0; j < kSamplesPerBlock; ++j, ++sample) {
      const int nibble = int(std::lround(7 * std::sin(2 * std::numbers::pi * double(sample) / kPeriod))) & 0xF;
      group[16 + (b >> 1) + 4 * j] |= uint8_t(b & 1 ? nibble << 4 : nibble);
    }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: test_disc_sound OUTPUT SECTORS\n");
    return 2;
  }
  const int sectors = std::stoi(argv[2]);
  std::vector<uint8_t> bytes(size_t(sectors) * kSectorBytes, 0);
  long sample = 0;
  for (int s = 0; s < sectors; ++s)
    for (int g = 0; g < kGroups; ++g) write_group(&bytes[size_t(s) * kSectorBytes + size_t(g) * kGroupBytes], sample);
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "test_disc_sound: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
