/*
 * Checks that hashing a file on disk gives the same SHA-256 as hashing the same bytes in memory,
 * and that the failure codes 1 and 2 leave the caller's digest buffer alone. The fixture creates a
 * scratch folder before a test and deletes it with its contents afterwards.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>
#include <unistd.h>

#include "cdrom/cdrom.h"
#include "core/core.h"

namespace {

namespace fs = std::filesystem;

class Sha256File : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("varnlode_sha256_file_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    const auto path = (dir_ / name).string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out for hashing.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));
    return path;
  }

  fs::path dir_;
};

TEST_F(Sha256File, DigestEqualsInMemoryDigestAcrossBlockBoundaries) {
  std::mt19937 rng(5);
  // Sizes sit one byte below, at and above 1048576, then 17 bytes past three such blocks; 0 covers
  // the empty file.
  for (size_t size : {size_t(0), size_t(1), size_t(1048575), size_t(1048576), size_t(1048577), size_t(3 * 1048576 + 17)}) {
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = uint8_t(rng());
    const auto path = write_file("f" + std::to_string(size), bytes);
    uint8_t expected[32], got[32];
    psx_sha256(bytes.data(), bytes.size(), expected);
    ASSERT_EQ(sha256_file(path.c_str(), got), 0) << size;
    EXPECT_EQ(0, std::memcmp(got, expected, 32)) << size;
  }
}

TEST_F(Sha256File, MissingFileGivesOneAndLeavesDigest) {
  uint8_t digest[32];
  std::memset(digest, 0xA5, sizeof digest);
  EXPECT_EQ(sha256_file((dir_ / "absent").c_str(), digest), 1);
  for (uint8_t b : digest) EXPECT_EQ(b, 0xA5);
}

TEST_F(Sha256File, UnreadableStreamGivesTwo) {
  // A directory opens for reading on Linux but every read fails.
  uint8_t digest[32];
  std::memset(digest, 0xA5, sizeof digest);
  EXPECT_EQ(sha256_file(dir_.c_str(), digest), 2);
  for (uint8_t b : digest) EXPECT_EQ(b, 0xA5);
}

}  // namespace
