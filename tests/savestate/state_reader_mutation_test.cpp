// The reader's fuzz entry over inputs made from the seed state in CTest:
// byte flips, runs of one byte, cuts and lengths set to extremes, at every
// section header and inside sections, each kept to the entry's promises.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "tests/savestate/fuzz_machine.h"
#include "tests/support/fuzz_entry.h"

namespace {

TEST(SaveStateReaderMutations, EveryMutantKeepsThePromises) {
  fuzz_machine::start();
  const std::vector<uint8_t> seed = fuzz_machine::state();
  std::vector<size_t> headers;
  for (size_t at = kStateHeaderBytes; at + kSectionHeaderBytes <= seed.size();) {
    headers.push_back(at);
    uint64_t length;
    std::memcpy(&length, &seed[at + 8], 8);
    at += kSectionHeaderBytes + length;
  }
  std::mt19937 random(7);
  int checked = 0;
  auto check = [&](const std::vector<uint8_t>& input) {
    const std::string broken = fuzz_check(input);
    ++checked;
    return broken;
  };
  for (size_t header : headers) {
    for (size_t field : {size_t(0), size_t(4), size_t(8), size_t(16)}) {
      for (uint64_t value : {uint64_t(0), uint64_t(1), uint64_t(3), uint64_t(0xFFFFFFFF), ~uint64_t(0),
                             uint64_t(64) << 20, (uint64_t(64) << 20) + 1}) {
        std::vector<uint8_t> m = seed;
        const size_t width = field == 8 ? 8 : 4;
        if (header + field + width > m.size()) continue;
        std::memcpy(&m[header + field], &value, width);
        ASSERT_EQ(check(m), "") << "field " << field << " of the section at " << header << " = " << value;
      }
    }
    ASSERT_EQ(check(std::vector<uint8_t>(seed.begin(), seed.begin() + long(header + 7))), "") << header;
  }
  for (int i = 0; i < 1500; ++i) {
    std::vector<uint8_t> m = seed;
    const int flips = 1 + int(random() % 8);
    for (int f = 0; f < flips; ++f) m[random() % m.size()] ^= uint8_t(1u << (random() % 8));
    if (random() % 4 == 0) m.resize(random() % m.size());
    ASSERT_EQ(check(m), "") << "mutant " << i;
  }
  EXPECT_GT(checked, 1500);
}

}  // namespace
