// Damaged archives and random bytes through the fuzz entry; under the
// sanitizers any out-of-bounds read or overflow fails here too.
#include <gtest/gtest.h>

#include "tests/modpkg/fuzz_seed_inputs.h"
#include "tests/support/fuzz_entry.h"

namespace VarnlodeV4 {
namespace {

using namespace modpkg_test;

class Mutator {
 public:
  explicit Mutator(uint32_t seed) : state_(seed * 2654435761u + 1) {}

  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  size_t below(size_t n) { return n == 0 ? 0 : next() % n; }

  // Damages a copy in one to four ways that reach past the checks a single
  // bit flip meets: field-sized boundary values, cuts, repeats and flips.
  std::vector<uint8_t> damage(const TestZip& zip) {
    std::vector<uint8_t> out = zip.bytes;
    for (size_t steps = 1 + below(4); steps > 0 && !out.empty(); --steps) {
      switch (below(5)) {
        case 0:
          out[below(out.size())] ^= uint8_t(1u << below(8));
          break;
        case 1: {
          static constexpr uint32_t kValues[] = {0, 1, 0x7F, 0x80, 0xFF, 0xFFFF, 0x10000, 0x7FFFFFFF, 0xFFFFFFFF};
          const size_t at = pick_field(zip, out.size());
          const uint32_t value = kValues[below(std::size(kValues))];
          const size_t width = below(2) ? 4 : 2;
          for (size_t i = 0; i < width && at + i < out.size(); ++i) out[at + i] = uint8_t(value >> (8 * i));
          break;
        }
        case 2:
          out.resize(below(out.size()));
          break;
        case 3: {
          const size_t from = below(out.size());
          const size_t length = below(std::min<size_t>(64, out.size() - from));
          const std::vector<uint8_t> piece(out.begin() + ptrdiff_t(from), out.begin() + ptrdiff_t(from + length));
          out.insert(out.begin() + ptrdiff_t(below(out.size())), piece.begin(), piece.end());
          break;
        }
        default:
          out[below(out.size())] = uint8_t(next());
          break;
      }
    }
    return out;
  }

 private:
  // Somewhere inside one of the records, where the fields are.
  size_t pick_field(const TestZip& zip, size_t size) {
    std::vector<size_t> records = zip.local_headers;
    records.insert(records.end(), zip.central_headers.begin(), zip.central_headers.end());
    records.push_back(zip.end_record);
    return std::min(size - 1, records[below(records.size())] + below(46));
  }

  uint32_t state_;
};

TEST(ZipFuzzEntry, KeepsPromisesOnDamagedArchivesAndRandomBytes) {
  const std::vector<TestZip> seeds = zip_seed_archives();

  Mutator mutator(1);
  for (int round = 0; round < 30000; ++round) {
    const std::vector<uint8_t> input = mutator.damage(seeds[size_t(round) % seeds.size()]);
    EXPECT_EQ(fuzz_check(input), "") << "damage round " << round;
  }
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> input = random_bytes(mutator.below(300), mutator.next());
    // Half of them end in an end record that points into the noise.
    if (round % 2) {
      const uint8_t end[22] = {0x50, 0x4b, 0x05, 0x06, 0, 0, 0, 0, uint8_t(mutator.next() & 3), 0, 2, 0,
                               uint8_t(mutator.next()), 0, 0, 0, uint8_t(mutator.below(input.size() + 1)), 0, 0, 0, 0, 0};
      input.insert(input.end(), end, end + sizeof end);
    }
    EXPECT_EQ(fuzz_check(input), "") << "random round " << round;
  }
}

}  // namespace
}  // namespace VarnlodeV4
