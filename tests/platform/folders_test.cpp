/*
 * Checks the folder of the running program and the choice of the user data folder from the
 * environment.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include "tests/platform/scratch.h"

TEST(PlatformFolders, ProgramDirHoldsTheRunningExecutable) {
  const std::filesystem::path dir = platform_program_dir();
  ASSERT_FALSE(dir.empty());
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "test_platform")) << dir;
}

TEST(PlatformFolders, UserDataDirFollowsXdgThenHome) {
  struct Case {
    const char* xdg_data_home;
    const char* home;
    const char* expected;
  };
  // An unset, empty or relative XDG_DATA_HOME falls back to .local/share under HOME; with neither
  // variable the answer is an empty path.
  const Case cases[] = {
      {"/srv/data", "/home/p", "/srv/data"},
      {nullptr, "/home/p", "/home/p/.local/share"},
      {"", "/home/p", "/home/p/.local/share"},
      {"relative/data", "/home/p", "/home/p/.local/share"},
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    // Both variables are restored at the end of each pass, so no row affects the next.
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg_data_home);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(platform_user_data_dir(), std::filesystem::path(c.expected))
        << (c.xdg_data_home != nullptr ? c.xdg_data_home : "(unset)");
  }
}
