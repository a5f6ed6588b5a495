// The psxexe command: raw images, and what it says about bad input.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "tests/support/run_command.h"
#include "tests/tools/file_bytes.h"
#include "tools/psxexe/psxexe.h"

namespace VarnlodeV4 {
namespace {

using RunResult = CommandResult;

// Gives each test a folder of its own, made before the test and removed with its contents after
// it, so an output file found there was written by that test.
class PsxexeCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders.
    dir_ = std::filesystem::path(::testing::TempDir()) / ("psxexe_cli_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The result is put into command lines unquoted, so names must hold no spaces or shell
  // characters.
  std::string path(const char* name) const { return (dir_ / name).string(); }

  // Runs psxexe with the arguments (already shell-safe).
  static RunResult run(const std::string& arguments) {
    return run_command(std::string(VARNLODE_PSXEXE) + " " + arguments);
  }

  std::filesystem::path dir_;
};

// The entry is given without 0x and the other addresses with it, so both spellings must parse. The
// 100 input bytes are padded to one 2048-byte block behind the 2048-byte header.
TEST_F(PsxexeCommand, WritesRawImageAtLoadAddress) {
  write_bytes(path("in.bin"), std::vector<std::uint8_t>(100, 0xC3));
  const RunResult run_result =
      run("--raw --load-address 0x80020000 --entry 80020010 --stack 0x801FFFF0 " + path("in.bin") + " " +
          path("out.exe"));
  ASSERT_EQ(run_result.exit_code, 0) << run_result.output;

  const std::vector<std::uint8_t> exe = read_bytes(path("out.exe"));
  std::string error;
  const std::optional<ExeHeader> header = read_exe_header(exe, error);
  ASSERT_TRUE(header) << error;
  // The whole header is compared, so a gp or BSS that nobody asked for fails the test too.
  EXPECT_EQ(*header, (ExeHeader{.pc = 0x80020010,
                                .text_address = 0x80020000,
                                .text_size = 2048,
                                .stack_base = 0x801FFFF0}));
  ASSERT_EQ(exe.size(), 4096u);
  // The last input byte sits at 2048 + 99, and padding starts right after it.
  EXPECT_EQ(exe[2048 + 99], 0xC3);
  EXPECT_EQ(exe[2048 + 100], 0);
}

// Exit code 1 stands for input that cannot be read or converted, 2 for a command line that is
// wrong in itself.
struct CommandErrorCase {
  const char* name;
  std::vector<std::uint8_t> input;
  const char* arguments;  // before the input and output paths
  int exit_code;
  // Only has to occur somewhere in the output. Messages that start with "in: " match the end of
  // the input path, which spares the table the temporary folder.
  const char* message;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const CommandErrorCase& error_case, std::ostream* out) { *out << error_case.name; }

// The fixture already derives from Test, so the parameter comes in through WithParamInterface;
// every case still gets a fresh folder.
class PsxexeCommandErrors : public PsxexeCommand, public ::testing::WithParamInterface<CommandErrorCase> {};

TEST_P(PsxexeCommandErrors, FailWithoutOutput) {
  const CommandErrorCase& error_case = GetParam();
  write_bytes(path("in"), error_case.input);
  const RunResult run_result = run(std::string(error_case.arguments) + " " + path("in") + " " + path("out.exe"));
  EXPECT_EQ(run_result.exit_code, error_case.exit_code) << run_result.output;
  EXPECT_NE(run_result.output.find(error_case.message), std::string::npos) << run_result.output;
  EXPECT_FALSE(std::filesystem::exists(path("out.exe")));
}

// Byte 5 of an ELF file names its byte order, and 2 means big-endian. The other fields stay
// little-endian, so the refusal has to come from this byte.
std::vector<std::uint8_t> big_endian_elf() {
  std::vector<std::uint8_t> elf = MinimalElf::make();
  elf[5] = 2;
  return elf;
}

// The exit code 2 cases use input that is not at fault, so only the arguments can cause the
// failure. 0x100000000 is the first value that needs more than 32 bits. The names become part of
// the test names, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, PsxexeCommandErrors,
    ::testing::Values(
        CommandErrorCase{"NotElf", {'#', '!', '/', 'b', 'i', 'n'}, "", 1, "in: not an ELF file"},
        CommandErrorCase{"BigEndianElf", big_endian_elf(), "", 1, "in: not a little-endian ELF file"},
        CommandErrorCase{"WrongLoadAddress", MinimalElf::make(), "--load-address 0x80020000", 1,
                         "image starts at 0x80010000, not at the load address 0x80020000"},
        CommandErrorCase{"EmptyRawImage", {}, "--raw --load-address 0x80010000", 1, "in: the image is empty"},
        CommandErrorCase{"RawWithoutAddress", {1, 2, 3, 4}, "--raw", 2, "--raw needs --load-address"},
        CommandErrorCase{"EntryForElf", MinimalElf::make(), "--entry 0x80010000", 2,
                         "--entry applies only to --raw images"},
        CommandErrorCase{"BadAddress", MinimalElf::make(), "--stack 0xZZ", 2,
                         "--stack: '0xZZ' is not a hexadecimal address"},
        CommandErrorCase{"AddressTooWide", MinimalElf::make(), "--stack 0x100000000", 2,
                         "--stack: '0x100000000' is not a hexadecimal address"},
        CommandErrorCase{"UnknownOption", MinimalElf::make(), "--verbose", 2, "unknown option --verbose"}),
    [](const ::testing::TestParamInfo<CommandErrorCase>& case_info) { return std::string(case_info.param.name); });

// Nothing writes missing.elf, but its folder exists, so the missing file alone is what fails.
TEST_F(PsxexeCommand, ReportsUnreadableInput) {
  const RunResult run_result = run(path("missing.elf") + " " + path("out.exe"));
  EXPECT_EQ(run_result.exit_code, 1);
  EXPECT_NE(run_result.output.find("cannot read " + path("missing.elf")), std::string::npos) << run_result.output;
}

}  // namespace
}  // namespace VarnlodeV4
