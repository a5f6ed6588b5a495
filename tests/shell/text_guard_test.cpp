// The text image guard's sources: the game description's executable when it
// holds more than its header, else the disc's file of that name, else the
// boot file SYSTEM.CNF names (its "cdrom:" in either case); and the warning
// when none is found.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/mem/mem.h"
#include "shell/text_guard.h"
#include "tools/disc_builder/disc_layout.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kLoad = 0x80010000;

std::vector<uint8_t> exe_bytes(size_t size) { return std::vector<uint8_t>(size, 0x5A); }

void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// An ISO holding SYSTEM.CNF with `boot_line` and the files given.
fs::path make_disc(const std::string& name, const std::string& boot_line,
                   const std::vector<std::pair<std::string, size_t>>& files) {
  disc_builder::IsoVolume volume;
  disc_builder::IsoFile cnf;
  cnf.disc_path = "SYSTEM.CNF";
  cnf.bytes.assign(boot_line.begin(), boot_line.end());
  volume.files.push_back(cnf);
  for (const auto& [path, size] : files) {
    disc_builder::IsoFile file;
    file.disc_path = path;
    file.bytes = exe_bytes(size);
    volume.files.push_back(file);
  }
  std::vector<disc_builder::DataSector> sectors;
  std::string error;
  EXPECT_TRUE(disc_builder::build_iso(volume, &sectors, &error)) << error;
  const fs::path iso = fs::absolute(name);
  EXPECT_TRUE(disc_builder::write_iso(iso, sectors));
  return iso;
}

std::string arm(const fs::path& exe, const fs::path& disc) {
  testing::internal::CaptureStdout();
  shell_arm_text_guard(exe, kLoad, disc);
  return testing::internal::GetCapturedStdout();
}

class TextGuard : public testing::Test {
 protected:
  void SetUp() override {
    psx_mem_use_2mb_ram();
    psx_mem_apply_ram_size();
  }
};

TEST_F(TextGuard, NothingToArmFromSaysSo) {
  EXPECT_EQ(arm("", ""),
            "varnlode: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) \xE2\x80\x94 native text "
            "dispatch will be conservative\n");
  EXPECT_EQ(psx_mem_text_guard_armed(), 0);
}

TEST_F(TextGuard, TakesTheLocalExecutableFirst) {
  write_file("game.exe", exe_bytes(2048 + 0x3000));
  const fs::path disc = make_disc("first.iso", "BOOT = cdrom:\\MAIN.EXE;1\r\n", {{"MAIN.EXE", 2048 + 0x1000}});
  EXPECT_EQ(arm("game.exe", disc), "varnlode: text image guard armed (0x80010000..0x80013000, local EXE)\n");
  EXPECT_EQ(psx_mem_text_guard_armed(), 1);
}

TEST_F(TextGuard, FallsBackToTheDisc) {
  struct Case {
    const char* label;
    const char* exe;  // the description's exe (absent or a header only)
    const char* boot_line;
    const char* expected;
  };
  const Case cases[] = {
      {"boot line", "", "BOOT = cdrom:\\MAIN.EXE;1\r\n", "(0x80010000..0x80011000, disc MAIN.EXE)"},
      {"upper-case device, slash, tab", "", "BOOT\t= CDROM:/MAIN.EXE\tTCB = 4\r\n",
       "(0x80010000..0x80011000, disc MAIN.EXE)"},
      {"local exe of a header only", "short.exe", "BOOT = cdrom:\\MAIN.EXE;1\r\n",
       "(0x80010000..0x80011000, disc MAIN.EXE)"},
      {"the description's exe name on the disc", "elsewhere/OTHER.EXE", "BOOT = cdrom:\\MAIN.EXE;1\r\n",
       "(0x80010000..0x80012000, disc OTHER.EXE)"},
  };
  write_file("short.exe", exe_bytes(2048));
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path disc = make_disc("disc" + std::to_string(n++) + ".iso", c.boot_line,
                                    {{"MAIN.EXE", 2048 + 0x1000}, {"OTHER.EXE", 2048 + 0x2000}});
    EXPECT_EQ(arm(c.exe, disc), std::string("varnlode: text image guard armed ") + c.expected + "\n");
  }
}

TEST_F(TextGuard, ABootFileOfAHeaderOnlyOrMissingArmsNothing) {
  for (const auto& [line, size] : {std::pair<std::string, size_t>{"BOOT = cdrom:\\MAIN.EXE;1\r\n", 2048},
                                   {"BOOT = cdrom:\\NONE.EXE;1\r\n", 4096}, {"BOOT = MAIN.EXE\r\n", 4096}}) {
    SCOPED_TRACE(line);
    const fs::path disc = make_disc("none.iso", line, {{"MAIN.EXE", size}});
    EXPECT_NE(arm("", disc).find("text image guard NOT armed"), std::string::npos);
  }
}

// Gives the directory record of `name` the length `length` (both byte
// orders), as a damaged disc would.
void patch_directory_length(const fs::path& iso, const std::string& name, uint32_t length) {
  std::ifstream in(iso, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  in.close();
  const size_t at = bytes.find(name + ";1");
  ASSERT_NE(at, std::string::npos);
  const size_t record = at - 33;  // the name follows the record's fixed 33 bytes
  for (int i = 0; i < 4; ++i) {
    bytes[record + 10 + i] = char(length >> (8 * i));
    bytes[record + 17 - i] = char(length >> (8 * i));
  }
  std::ofstream(iso, std::ios::binary) << bytes;
}

TEST_F(TextGuard, ABootFileLongerThanTheDiscAndRamIsRefusedNotAllocated) {
  for (const uint32_t length : {0xFFFFF000u, uint32_t(2048 + 0x200000 + 1)}) {
    SCOPED_TRACE(length);
    const fs::path disc = make_disc("damaged.iso", "BOOT = cdrom:\\MAIN.EXE;1\r\n", {{"MAIN.EXE", 4096}});
    patch_directory_length(disc, "MAIN.EXE", length);
    const std::string out = arm("", disc);
    EXPECT_NE(out.find("varnlode: text image guard: boot file MAIN.EXE claims " + std::to_string(length) +
                       " bytes, more than the disc and RAM hold; not read\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("text image guard NOT armed"), std::string::npos);
    EXPECT_EQ(psx_mem_text_guard_armed(), 0);
  }
}

// With address space as short as a small machine's, the damaged length
// still ends in the refusal rather than an uncaught allocation failure.
TEST_F(TextGuard, TheDamagedLengthDoesNotAbortWithLittleMemory) {
  const fs::path disc = make_disc("damaged_small.iso", "BOOT = cdrom:\\MAIN.EXE;1\r\n", {{"MAIN.EXE", 4096}});
  patch_directory_length(disc, "MAIN.EXE", 0xFFFFF000u);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{1000000ull * 1024, 1000000ull * 1024};
    setrlimit(RLIMIT_AS, &limit);
    shell_arm_text_guard("", kLoad, disc);
    _exit(psx_mem_text_guard_armed() == 0 ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(TextGuard, ALocalExecutableLongerThanRamIsRefused) {
  write_file("huge.exe", exe_bytes(2048 + 0x200000 + 4));
  const std::string out = arm("huge.exe", "");
  EXPECT_NE(out.find("varnlode: text image guard: local EXE huge.exe holds 2099204 bytes, more than RAM; not read\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(psx_mem_text_guard_armed(), 0);
}

}  // namespace
