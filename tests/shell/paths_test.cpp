/*
 * Checks path lookups against real folders, with the expected results built from the scratch
 * folder's own path. A lookup that finds nothing must return an empty path. The joining tests
 * compare with what shell_exe_dir returns, and trimming needs no fixture.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "shell/paths.h"
#include "tests/platform/scratch.h"
#include "tests/shell/shell_files.h"

namespace {

namespace fs = std::filesystem;

class PathLookup : public testing::Test {
 protected:
  fs::path touch(const fs::path& relative) {
    write_text(dir_.path() / relative, "x");
    return dir_.path() / relative;
  }
  ScratchDir dir_;
};

TEST_F(PathLookup, FindUpwardStopsAtNearestFolder) {
  touch("game.toml");
  touch("a/b/game.toml");
  fs::create_directories(dir_.path() / "a" / "b" / "c");
  EXPECT_EQ(shell_find_upward(dir_.path() / "a" / "b" / "c", "game.toml"), dir_.path() / "a" / "b");
  EXPECT_EQ(shell_find_upward(dir_.path() / "a", "game.toml"), dir_.path());
  // A file as the start searches from its folder.
  EXPECT_EQ(shell_find_upward(touch("a/file"), "game.toml"), dir_.path());
  // The search climbs past the scratch folder, so this name must not exist in its parent folders
  // either.
  EXPECT_EQ(shell_find_upward(dir_.path() / "a", "no-such-name.toml"), fs::path());
}

TEST_F(PathLookup, LocateFileTakesExistingAndRefusesMissingAbsolute) {
  const fs::path file = touch("g.toml");
  EXPECT_EQ(shell_locate_file(file, ""), file);
  EXPECT_EQ(shell_locate_file(dir_.path() / "missing.toml", ""), fs::path());
  EXPECT_EQ(shell_locate_file(fs::path(), ""), fs::path());
  const fs::path here = fs::current_path();
  fs::current_path(dir_.path());
  EXPECT_EQ(shell_locate_file("g.toml", ""), file);
  // The current folder belongs to the whole process, so it is put back. The check above is an
  // EXPECT because an ASSERT would return before this line.
  fs::current_path(here);
}

TEST_F(PathLookup, ProgramFolderJoins) {
  const fs::path program_dir = shell_exe_dir("");
  EXPECT_TRUE(fs::exists(program_dir / "test_shell_files"));
  EXPECT_EQ(shell_program_file("", "disc.cfg"), program_dir / "disc.cfg");
  EXPECT_EQ(shell_beside_program("", "mods"), program_dir / "mods");
  // An absolute name replaces the program folder, and an empty one stays empty.
  EXPECT_EQ(shell_beside_program("", "/srv/cards"), fs::path("/srv/cards"));
  EXPECT_EQ(shell_beside_program("", fs::path()), fs::path());
}

TEST(PathText, TrimCopy) {
  EXPECT_EQ(shell_trim_copy(" \t\n\v\f\r "), "");
  EXPECT_EQ(shell_trim_copy("\t a b \r\n"), "a b");
  EXPECT_EQ(shell_trim_copy(""), "");
}

}  // namespace
