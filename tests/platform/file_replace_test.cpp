/*
 * Files in scratch folders are replaced or moved over, then read back and listed, to show that a
 * failure keeps the old contents and that no temporary stays behind. The last test forks writers
 * whose files carry their process id, and checks that cleanup takes only those whose process has
 * ended.
 */
#include "platform/platform.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

#include <sys/wait.h>
#include <unistd.h>

#include "tests/platform/scratch.h"

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream closes at the end of the statement, so the text is on file before the next
// call looks at it.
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
    // 64 KiB against a limit of 4096 bytes makes the write fail after the temporary could be
    // opened. The block lifts the limit again before the checks.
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
  // The parent in this path is a regular file, so nothing can be created below it, whatever the
  // user's rights.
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

  // The first move used up the source, so this one has nothing to move and must leave the target
  // as it is.
  EXPECT_FALSE(platform_move_file_replace(source, target, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(read_file(target), "new");
}

// A writer killed half-way leaves its temporary; the next start removes it
// once its process is gone, and only then.
TEST(PlatformFileReplace, TemporariesOfProcessesThatAreGoneAreRemoved) {
  ScratchDir dir;
  const std::filesystem::path target = dir.path() / "card1.mcd";
  write_file(target, "previous whole card");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // Returns the child's pid only after the child has sent a byte, which it does once its file is
  // written. A kill right after the call therefore can't come too early.
  auto writer = [&](bool wait_for_kill) {
    const pid_t child = fork();
    if (child == 0) {
      write_file(target.string() + ".tmp" + std::to_string(getpid()) + "_0", std::string(128 * 1024, 'h'));
      const char byte = 1;
      (void)!write(ready[1], &byte, 1);
      if (wait_for_kill) pause();
      // Leaves without running the exit handlers or flushing the stdio buffers copied from the
      // test process.
      _exit(0);
    }
    char byte;
    EXPECT_EQ(read(ready[0], &byte, 1), 1);
    return child;
  };
  const pid_t killed = writer(true);
  kill(killed, SIGKILL);
  // Until it is reaped, the killed child is a zombie and its pid still exists.
  waitpid(killed, nullptr, 0);
  const pid_t alive = writer(true);
  const std::string own = "card1.mcd.tmp" + std::to_string(getpid()) + "_7";
  write_file(dir.path() / own, "this process writes it");
  write_file(dir.path() / "card1.mcd.tmpnot_a_pid", "not ours");
  write_file(dir.path() / "card2.mcd.tmp1_0", "another target's");

  // Only the killed writer's file counts. The living writer's, this process's own, the one without
  // a pid and the other target's all stay.
  EXPECT_EQ(platform_remove_stale_replacements(target), 1);
  std::vector<std::string> expected = {"card1.mcd", own, "card1.mcd.tmp" + std::to_string(alive) + "_0",
                                       "card1.mcd.tmpnot_a_pid", "card2.mcd.tmp1_0"};
  // Folder listings come in no fixed order, so both sides are sorted.
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> names = names_in(dir.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(read_file(target), "previous whole card");
  kill(alive, SIGKILL);
  waitpid(alive, nullptr, 0);
  // The second writer is now gone too, which turns its file into a stale one.
  EXPECT_EQ(platform_remove_stale_replacements(target), 1);
  close(ready[0]);
  close(ready[1]);
}
