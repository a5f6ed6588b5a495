// Damaged copies of the seed manifests and random bytes through the fuzz
// entry; under the sanitizers any out-of-bounds access fails here too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modpkg/modpkg_internal.h"
#include "tests/modpkg/fuzz_seed_inputs.h"
#include "tests/support/fuzz_entry.h"
#include "tests/support/fuzz_scratch.h"

namespace {


uint32_t g_state = 12345;
uint32_t next() {
  g_state ^= g_state << 13;
  g_state ^= g_state >> 17;
  g_state ^= g_state << 5;
  return g_state;
}

// Damage that keeps most of the TOML readable: byte flips, cut lines,
// repeated lines and swapped tokens.
std::string damage(std::string text) {
  static const char* const kTokens[] = {"\"", "=", "[[", "]]", "0", "-1", "true", "{", "}", "\n",
                                        "99999999999999999999", ".", "..", "/", "\\", "\"\"", "#"};
  for (uint32_t steps = 1 + next() % 3; steps > 0 && !text.empty(); --steps) {
    const size_t at = next() % text.size();
    switch (next() % 4) {
      case 0:
        text[at] = static_cast<char>(text[at] ^ (1 << (next() % 8)));
        break;
      case 1: {
        const size_t end = text.find('\n', at);
        text.erase(at, end == std::string::npos ? std::string::npos : end - at);
        break;
      }
      case 2: {
        const size_t begin = text.rfind('\n', at);
        const size_t start = begin == std::string::npos ? 0 : begin + 1;
        const size_t end = text.find('\n', at);
        text.insert(start, text.substr(start, end == std::string::npos ? std::string::npos : end - start + 1));
        break;
      }
      default:
        text.insert(at, kTokens[next() % (sizeof kTokens / sizeof kTokens[0])]);
        break;
    }
  }
  return text;
}

std::string check(const std::string& text) {
  return fuzz_check({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

}  // namespace

TEST(ManifestFuzzTest, KeepsPromisesOnDamageAndRandomBytes) {
  const std::vector<std::string> seeds = VarnlodeV4::modpkg_test::manifest_seed_texts();
  for (int round = 0; round < 1500; ++round) {
    const std::string text = damage(seeds[size_t(round) % seeds.size()]);
    EXPECT_EQ(check(text), "") << text;
  }
  for (int round = 0; round < 200; ++round) {
    std::string bytes(next() % 256, '\0');
    for (char& c : bytes) c = static_cast<char>(next());
    EXPECT_EQ(check(bytes), "") << "random round " << round;
  }
}

// A seed the reader refuses would start the search from a refusal, leaving
// the sections after its fault unreached.
TEST(ManifestFuzzTest, EverySeedReads) {
  const FuzzScratch scratch;
  for (const std::string& text : VarnlodeV4::modpkg_test::manifest_seed_texts()) {
    const std::filesystem::path path =
        scratch.write("manifest.toml", {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    VarnlodeV4::ModPackage package;
    std::string error;
    EXPECT_TRUE(VarnlodeV4::ModPackageManager::read_manifest(path, package, &error)) << error << "\n" << text;
  }
}
