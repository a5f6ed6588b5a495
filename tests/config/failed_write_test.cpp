// Every file the configuration subsystem writes is replaced whole: when the
// disk refuses the new text, the old file stays as it was and no temporary
// file is left beside it.
#include <gtest/gtest.h>

#include <cstring>

#include "config/game_options.h"
#include "config/user_settings.h"
#include "core/core.h"
#include "tests/config/config_files.h"

namespace {

// Writes past this many bytes fail, as on a full disk; every new text is longer.
constexpr rlim_t kRoomOnDisk = 16;

struct FailedWrite {
  const char* name;
  const char* file;
  const char* old_text;
  // Writes a new text over path and checks that the writer says so when it can.
  void (*write)(const std::filesystem::path& path);
};

const FailedWrite kFailedWrites[] = {
    {"settings_writer", "settings.toml", "# hand-edited settings\n[video]\nrenderer = \"opengl\"\n",
     [](const std::filesystem::path& path) { EXPECT_FALSE(config_write_settings_toml(path, UserSettings{})); }},
    {"controller_section_added", "settings.toml", "[video]\nrenderer = \"opengl\"\n",
     [](const std::filesystem::path& path) { EXPECT_FALSE(config_rewrite_controller_section(path, "multitap", true)); }},
    {"controller_line_replaced", "settings.toml", "[controller]\nmultitap = false\ndeadzone = 3277\n",
     [](const std::filesystem::path& path) { EXPECT_FALSE(config_rewrite_controller_section(path, "multitap", true)); }},
    {"options_store", "Game.options", "# Persistent game options\nformat_version=1\nvolume=7\n",
     [](const std::filesystem::path& path) {
       psx_mem_ram()[0x000F0000] = 9;
       const uint32_t addrs[] = {0x800F0000};
       const int32_t widths[] = {1};
       const char* names[] = {"volume"};
       config_game_options_load(path.c_str(), addrs, widths, names, nullptr, nullptr, 1);
       config_game_options_save();
       config_game_options_load(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
     }},
};

void PrintTo(const FailedWrite& c, std::ostream* out) { *out << c.name; }

class FailedWriteTest : public testing::TestWithParam<FailedWrite> {
 protected:
  void SetUp() override { std::memset(psx_mem_ram(), 0, psx_mem_ram_size()); }
};

TEST_P(FailedWriteTest, LeavesTheOldFileWholeAndNoTemporaryFile) {
  const FailedWrite& c = GetParam();
  ScratchDir dir;
  const std::filesystem::path path = dir.path() / c.file;
  write_file(path, c.old_text);
  {
    FileSizeLimit full_disk(kRoomOnDisk);
    c.write(path);
  }
  EXPECT_EQ(read_file(path), c.old_text);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{c.file});
}

INSTANTIATE_TEST_SUITE_P(Writers, FailedWriteTest, testing::ValuesIn(kFailedWrites),
                         [](const testing::TestParamInfo<FailedWrite>& p) { return std::string(p.param.name); });

}  // namespace
