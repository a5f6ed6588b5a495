// Replays the seed inputs the build made and every input that ever broke the
// entry through it. VARNLODE_FUZZ_SEEDS and VARNLODE_FUZZ_REGRESSIONS name the
// two folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/fuzz_entry.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

void replay(const std::vector<fs::path>& files) {
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(fuzz_check(bytes), "") << file;
  }
}

TEST(FuzzReplay, Seeds) {
  const std::vector<fs::path> seeds = files_in(VARNLODE_FUZZ_SEEDS);
  EXPECT_FALSE(seeds.empty()) << "no seeds in " VARNLODE_FUZZ_SEEDS;
  replay(seeds);
}

TEST(FuzzReplay, Regressions) { replay(files_in(VARNLODE_FUZZ_REGRESSIONS)); }

}  // namespace
