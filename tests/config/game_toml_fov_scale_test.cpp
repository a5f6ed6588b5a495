// The game description's fov_scale, read on its own with a notice for every
// value it cannot use.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/game_config.h"

namespace {

// Each test writes a short TOML text to one temporary file, has gte_fov_scale_from_toml read it,
// and compares both the returned number and the captured stderr text. Both results matter, because
// a missing key and a refused value each give 1.0 and differ only in the notice. The file is
// removed after each test.
class GteFovFromToml : public ::testing::Test {
 protected:
  // The process id keeps test processes that run at the same time from overwriting each other's
  // file.
  std::filesystem::path path_ = std::filesystem::temp_directory_path() /
                                ("gte_fov_" + std::to_string(::getpid()) + ".toml");
  void TearDown() override { std::filesystem::remove(path_); }
  double read(const std::string& text, std::string* stderr_text) {
    // The stream is a temporary, so the text is flushed and the file closed at the end of this
    // statement, before the reader opens it.
    std::ofstream(path_) << text;
    ::testing::internal::CaptureStderr();
    const double value = gte_fov_scale_from_toml(path_.c_str());
    *stderr_text = ::testing::internal::GetCapturedStderr();
    return value;
  }
};

TEST_F(GteFovFromToml, ReadsAndChecksTheValue) {
  struct Case {
    const char* text;
    double value;
    const char* reason;  // null: no notice
  };
  const Case cases[] = {
      {"[video]\nfov_scale = 1.25\n", 1.25, nullptr},
      {"[video]\nfov_scale = 2\n", 2.0, nullptr},
      {"[video]\nfov_scale = 8.0\n", 8.0, nullptr},
      {"[video]\nwidth = 3\n", 1.0, nullptr},
      {"title = \"x\"\n", 1.0, nullptr},
      {"[video]\nfov_scale = 0\n", 1.0, "must be > 0 and <= 8"},
      {"[video]\nfov_scale = 9\n", 1.0, "must be > 0 and <= 8"},
      {"[video]\nfov_scale = -1\n", 1.0, "must be > 0 and <= 8"},
      {"[video]\nfov_scale = nan\n", 1.0, "must be > 0 and <= 8"},
      {"[video]\nfov_scale = inf\n", 1.0, "must be > 0 and <= 8"},
      {"[video]\nfov_scale = \"wide\"\n", 1.0, "must be a number"},
  };
  for (const Case& c : cases) {
    std::string notice;
    EXPECT_EQ(read(c.text, &notice), c.value) << c.text;
    if (c.reason) {
      EXPECT_EQ(notice, std::string("varnlode: [video] fov_scale ignored (") + c.reason + "); using 1.0 (faithful)\n");
    } else {
      EXPECT_EQ(notice, "") << c.text;
    }
  }
}

TEST_F(GteFovFromToml, UnreadableFilesGiveOneNotice) {
  std::string notice;
  EXPECT_EQ(read("[video\nfov_scale = 2\n", &notice), 1.0);
  EXPECT_EQ(notice.rfind("varnlode: [video] fov_scale ignored (", 0), 0u);
  EXPECT_NE(notice.find("); using 1.0 (faithful)\n"), std::string::npos);
  EXPECT_EQ(read("[video]\nfov_scale = 2\n'\xFF'", &notice), 1.0);
  EXPECT_NE(notice.find("invalid UTF-8 at byte offset 23"), std::string::npos) << notice;

  std::filesystem::remove(path_);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(gte_fov_scale_from_toml(path_.c_str()), 1.0);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("fov_scale ignored"), std::string::npos);
}

}  // namespace
