#include "platform/platform.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

#include "tests/platform/scratch.h"

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

TEST(PlatformFileReplace, ReplacesTheFileAndLeavesNothingElse) {
  ScratchDir dir;
  const std::filesystem::path target = dir.path() / "settings.toml";
  write_file(target, "old");
  const std::string contents = "new contents\n";
  std::string error;
  ASSERT_TRUE(platform_replace_file(target, contents.data(), contents.size(), error)) << error;
  EXPECT_EQ(read_file(target), contents);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.toml"});
}

TEST(PlatformFileReplace, FailedWriteKeepsTheOldFile) {
  ScratchDir dir;
  const std::filesystem::path target = dir.path() / "card1.mcd";
  write_file(target, "old card");
  const std::string big(64 * 1024, 'x');
  std::string error;
  {
    FileSizeLimit limit(4096);
    EXPECT_FALSE(platform_replace_file(target, big.data(), big.size(), error));
  }
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(read_file(target), "old card");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"card1.mcd"});
}

TEST(PlatformFileReplace, UncreatableTemporaryFailsWithAReason) {
  ScratchDir dir;
  write_file(dir.path() / "plain_file", "x");
  std::string error;
  EXPECT_FALSE(platform_replace_file(dir.path() / "plain_file" / "state.toml", "y", 1, error));
  EXPECT_NE(error.find("plain_file"), std::string::npos) << error;
}

TEST(PlatformFileReplace, MoveReplacesTargetOrLeavesBothAlone) {
  ScratchDir dir;
  const std::filesystem::path target = dir.path() / "psx_freeze_heartbeat.json";
  const std::filesystem::path source = dir.path() / "psx_freeze_heartbeat.json.tmp";
  write_file(target, "old");
  write_file(source, "new");
  std::string error;
  ASSERT_TRUE(platform_move_file_replace(source, target, error)) << error;
  EXPECT_EQ(read_file(target), "new");
  EXPECT_FALSE(std::filesystem::exists(source));

  EXPECT_FALSE(platform_move_file_replace(source, target, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(read_file(target), "new");
}
