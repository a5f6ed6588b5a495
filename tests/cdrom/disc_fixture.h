// A private folder per test for the disc images the disc reader tests write.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cdrom/disc/disc_image.h"
#include "tests/cdrom/disc_samples.h"

namespace disc_test {

namespace fs = std::filesystem;
using namespace disc_builder;

// A failed build is reported as a test failure, but the function still returns whatever sectors it
// has, because it uses EXPECT and not ASSERT.
inline std::vector<DataSector> iso_sectors(const IsoVolume& volume) {
  std::vector<DataSector> sectors;
  std::string error;
  EXPECT_TRUE(build_iso(volume, &sectors, &error)) << error;
  return sectors;
}

class DiscFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id with the suite and test names keeps tests that run at the same time in
    // separate processes out of each other's folders.
    dir_ = fs::temp_directory_path() /
           ("varnlode_disc_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
    // A run that ended before TearDown may have left a folder of the same name, and its files must
    // not leak into this test.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write_text(const std::string& name, const std::string& text) const {
    // The temporary stream closes at the end of the statement, so the file is complete before its
    // path is returned.
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return dir_ / name;
  }
  fs::path write_bytes(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return dir_ / name;
  }
  // `count` raw sectors for LBA `first` on, each filled with its LBA.
  fs::path write_raw_sectors(const std::string& name, uint32_t count, uint32_t first = 0) const {
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < count; ++i) {
      DataSector s;
      // The fill is the low byte of the LBA, so it repeats after 256 sectors: LBA 258 is filled
      // with 2, as LBA 2 is.
      s.data.fill(uint8_t(first + i));
      std::vector<uint8_t> raw(kRawSectorBytes);
      encode_data_sector(first + i, s, raw.data());
      bytes.insert(bytes.end(), raw.begin(), raw.end());
    }
    return write_bytes(name, bytes);
  }

  fs::path dir_;
};

}  // namespace disc_test
