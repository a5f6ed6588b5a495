#include <gtest/gtest.h>

#include "platform/platform.h"
#include "shell/display_export.h"
#include "shell/port_settings.h"
#include "tests/platform/scratch.h"
#include "tests/shell/shell_files.h"

namespace {

class DisplayExport : public testing::Test {
 protected:
  void export_file(const std::string& text) {
    write_text(dir_.path() / "calvane-port.ini", text);
    shell_port_settings().load(dir_.path() / "calvane-port.ini");
    shell_export_display_env();
  }
  static std::string env(const char* name) {
    const char* value = platform_env_text(name);
    return value == nullptr ? "(unset)" : value;
  }
  ScratchDir dir_;
  ScopedEnv fill_{"PS1_CALVANE_FILL_SCREEN", nullptr};
  ScopedEnv resolution_{"PSX_INTERNAL_RESOLUTION", "1080p"};
  ScopedEnv aa_{"PSX_AA_MODE", nullptr};
  ScopedEnv width_{"PS1_CALVANE_WINDOW_WIDTH", nullptr};
  ScopedEnv shader_{"PSX_POST_SHADER", nullptr};
  ScopedEnv original_{"PS1_CALVANE_TEST_ORIGINAL", nullptr};
};

TEST_F(DisplayExport, FileValuesReplaceTheEnvironment) {
  export_file("resolution=4k\nstyle=vibrant\naa=\n");
  EXPECT_EQ(env("PSX_INTERNAL_RESOLUTION"), "4k");
  EXPECT_EQ(env("PSX_AA_MODE"), "(unset)");
  EXPECT_EQ(env("PSX_POST_SHADER"), (dir_.path() / "calvane-postfx" / "vibrant.pfx").string());
  EXPECT_EQ(env("PS1_CALVANE_FILL_SCREEN"), "1");
}

TEST_F(DisplayExport, OriginalModeKeepsOnlyWindowKeys) {
  ScopedEnv original("PS1_CALVANE_TEST_ORIGINAL", "1");
  export_file("resolution=4k\naa=fxaa\nstyle=neutral\nwidth=1920\nfill=0\n");
  EXPECT_EQ(env("PSX_INTERNAL_RESOLUTION"), "1080p");
  EXPECT_EQ(env("PSX_AA_MODE"), "(unset)");
  EXPECT_EQ(env("PSX_POST_SHADER"), "(unset)");
  EXPECT_EQ(env("PS1_CALVANE_WINDOW_WIDTH"), "1920");
  EXPECT_EQ(env("PS1_CALVANE_FILL_SCREEN"), "0");
}

TEST_F(DisplayExport, StyleInOtherCaseAndFillFromEnvironment) {
  ScopedEnv fill("PS1_CALVANE_FILL_SCREEN", "0");
  export_file("style=Vibrant\n");
  EXPECT_EQ(env("PSX_POST_SHADER"), "(unset)");
  EXPECT_EQ(env("PS1_CALVANE_FILL_SCREEN"), "0");
}

}  // namespace
