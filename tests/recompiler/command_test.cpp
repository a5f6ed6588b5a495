// The varnlode-recompiler command: what it says about bad input, and that a
// second translation of the same image rewrites nothing (the build then
// recompiles nothing).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/support/run_command.h"

namespace {

using RunResult = CommandResult;

// Gives each test an empty scratch directory and runs the command in a child process, so the
// checks see only its exit code and output.
class RecompilerCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's directory;
    // tests within one process reuse the path, which TearDown empties between them.
    dir_ = std::filesystem::path(::testing::TempDir()) / ("recompiler_cli_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  static RunResult run(const std::string& arguments) {
    return run_command(std::string(VARNLODE_RECOMPILER) + " " + arguments);
  }

  std::filesystem::path dir_;
};

TEST_F(RecompilerCommand, BadInputIsRefusedWithAReason) {
  const std::string raw = (dir_ / "code.bin").string();
  // Sixteen zero bytes carry no ELF magic, so the command has to take the file as a raw image. The
  // temporary stream closes at the end of the statement, before any command reads the file.
  std::ofstream(raw, std::ios::binary) << std::string(16, '\0');
  struct Case {
    std::string arguments;
    int exit_code;
    const char* says;
  };
  const std::string out = " --out " + (dir_ / "gen").string() + " ";
  // A missing --profile ends in the usage text and code 2, the other rows in code 1. The rows also
  // pin the order of checks: `--region 1:2` has two fields and no load address either, yet the
  // field count must be what is reported.
  const Case cases[] = {
      {"--name x" + out + raw, 2, "usage:"},
      {"--profile game --name x" + out + raw, 1, "a raw image needs its load address"},
      {"--profile arcade --name x" + out + raw, 1, "--profile is bios, game or shard"},
      {"--profile game --name 'a-b' --load-address 0x80010000" + out + raw, 1, "--name must be an identifier"},
      {"--profile game --name x --region 1:2" + out + raw, 1, "expected 3 fields"},
      {"--profile game --name x" + out + (dir_ / "missing.bin").string(), 1, "cannot read"},
  };
  for (const Case& c : cases) {
    const RunResult result = run(c.arguments);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.arguments << "\n" << result.output;
    EXPECT_NE(result.output.find(c.says), std::string::npos) << c.arguments << "\n" << result.output;
  }
}

TEST_F(RecompilerCommand, SecondTranslationRewritesNothing) {
  // Both runs share one --out directory, empty at first, so the second meets exactly what the
  // first wrote.
  const std::string arguments =
      "--profile game --name hello --units 2 --out " + (dir_ / "gen").string() + " " + VARNLODE_HELLO_ELF;
  const RunResult first = run(arguments);
  ASSERT_EQ(first.exit_code, 0) << first.output;
  EXPECT_NE(first.output.find("4 files written"), std::string::npos) << first.output;
  const RunResult second = run(arguments);
  ASSERT_EQ(second.exit_code, 0) << second.output;
  EXPECT_NE(second.output.find("0 files written"), std::string::npos) << second.output;
}

}  // namespace
