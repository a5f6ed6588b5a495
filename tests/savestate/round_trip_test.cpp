// The test disc run headless: a run saves slot 0 at frame 300 and goes on to
// frame 600; a run that loads the slot at start runs the remaining 300 frames
// and ends with the same displayed frame, RAM CRC and guest cycle counter,
// translated and interpreted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/run_command.h"

namespace {

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The runner's closing lines: the RAM CRC and the frames with the cycles.
std::string closing_lines(const std::string& output) {
  const size_t at = output.find("headless_runner: ram crc ");
  if (at == std::string::npos) return "";
  const size_t cycles_end = output.find(" guest cycles", at);
  return cycles_end == std::string::npos ? "" : output.substr(at, cycles_end - at);
}

std::string with_frames(std::string lines, const char* frames) {
  const size_t at = lines.find("\nheadless_runner: ");
  const size_t end = lines.find(" frames,", at);
  return at == std::string::npos || end == std::string::npos ? lines : lines.replace(at + 18, end - at - 18, frames);
}

TEST(SaveStateRoundTrip, ALoadedSlotEndsWhereTheSavingRunEnded) {
  for (const char* mode : {"", " --interp"}) {
    SCOPED_TRACE(*mode ? "interpreted" : "translated");
    const std::string dir = testing::TempDir() + std::to_string(getpid()) + (*mode ? "_interp" : "_translated");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string runner = std::string("env -u PSX_FORCE_INTERP -u PSX_LOAD_SLOT ");
    const std::string common = std::string("'") + VARNLODE_HEADLESS_RUNNER + "' --game '" + VARNLODE_TEST_DISC_GAME +
                               "' --disc '" + VARNLODE_TEST_DISC + "' --state-dir '" + dir + "'" + mode;
    const CommandResult saving = run_command(runner + common + " --frames 600 --save-at 300 --png '" + dir + "/a.png'");
    ASSERT_EQ(saving.exit_code, 0) << saving.output;
    ASSERT_NE(saving.output.find("savestate: SAVED slot 0 @ pc="), std::string::npos) << saving.output;
    const CommandResult loading =
        run_command(runner + "PSX_LOAD_SLOT=0 " + common + " --frames 300 --png '" + dir + "/b.png'");
    ASSERT_EQ(loading.exit_code, 0) << loading.output;
    EXPECT_NE(loading.output.find("varnlode: PSX_LOAD_SLOT=0 staged"), std::string::npos) << loading.output;
    EXPECT_NE(loading.output.find("savestate: LOADED slot 0 -> resuming pc="), std::string::npos) << loading.output;
    const std::string saved_end = closing_lines(saving.output), loaded_end = closing_lines(loading.output);
    ASSERT_NE(saved_end, "") << saving.output;
    EXPECT_EQ(with_frames(loaded_end, "600"), saved_end);
    const std::string a = file_text(dir + "/a.png"), b = file_text(dir + "/b.png");
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << "the displayed frames differ";
  }
}

}  // namespace
