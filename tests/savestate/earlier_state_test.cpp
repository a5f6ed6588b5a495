// A slot file the writer made before the save records came from one table
// (the test disc, translated, saved at frame 300 of a run of 600): it loads
// and runs on to the RAM CRC and guest cycle count that run ended with, and
// the same save made now writes the same bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/run_command.h"

namespace {

// What the run that saved it showed at frame 600, and a run of 300 frames
// after loading it.
constexpr const char* kRamCrcLine = "headless_runner: ram crc 9DCAD0B1\n";
constexpr const char* kCyclesText = " frames, 338688000 guest cycles";
constexpr const char* kSlotPath = "/openbios/state_80010000_slot00.pst";

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class EarlierState : public testing::Test {
 protected:
  void SetUp() override {
    dir = testing::TempDir() + "earlier_state_" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/openbios");
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  CommandResult run(const std::string& env, const std::string& args) {
    return run_command("env -u PSX_FORCE_INTERP -u PSX_LOAD_SLOT " + env + " '" + VARNLODE_HEADLESS_RUNNER +
                       "' --game '" + VARNLODE_TEST_DISC_GAME + "' --disc '" + VARNLODE_TEST_DISC +
                       "' --state-dir '" + dir + "' " + args);
  }

  std::string dir;
};

TEST_F(EarlierState, LoadsAndRunsOnToTheSavingRunsEnd) {
  std::filesystem::copy_file(VARNLODE_EARLIER_STATE, dir + kSlotPath);
  const CommandResult loading = run("PSX_LOAD_SLOT=0", "--frames 300");
  ASSERT_EQ(loading.exit_code, 0) << loading.output;
  EXPECT_NE(loading.output.find("savestate: LOADED slot 0 -> resuming pc="), std::string::npos) << loading.output;
  EXPECT_NE(loading.output.find(kRamCrcLine), std::string::npos) << loading.output;
  EXPECT_NE(loading.output.find(std::string("headless_runner: 300") + kCyclesText), std::string::npos)
      << loading.output;
}

TEST_F(EarlierState, TheSameSaveWritesTheSameBytes) {
  const CommandResult saving = run("", "--frames 301 --save-at 300");
  ASSERT_EQ(saving.exit_code, 0) << saving.output;
  const std::string written = file_bytes(dir + kSlotPath), earlier = file_bytes(VARNLODE_EARLIER_STATE);
  ASSERT_FALSE(earlier.empty());
  EXPECT_EQ(written.size(), earlier.size());
  EXPECT_TRUE(written == earlier) << "the state file differs from the one written before";
}

}  // namespace
