// The whole BIOS module chain with the real tools: a program in the BIOS
// form, in a 512 KiB image carrying a shipped profile's CRC-32, is translated
// and compiled by the toolchain folder the build assembles, cached, loaded,
// registered, and run through its backend; it must leave what the same
// program's linked BIOS form leaves.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/run/bios_module.h"
#include "platform/platform.h"
#include "platform/print.h"
#include "shell/bios_module_build.h"
#include "tests/core/machine_fixture.h"
#include "tests/shell/bios_image.h"
#include "tests/shell/fresh_start.h"

// The same program translated at build time and linked in.
extern const BiosBackend rec_bios_rom_linked_backend;

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kResetVector = 0xBFC00000;
constexpr uint32_t kResults = 0x100000;

// The program's bytes from the reset vector on, padded to the ROM's size
// with words that decode as no instruction, so the recompiler's walk stops
// at the program's end.
std::vector<uint8_t> rom_image() {
  std::ifstream file(BIOS_ROM_PROGRAM_BIN, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  bytes.resize(kBiosImageBytes, 0xFF);
  force_crc(bytes, kScph1001Crc);
  return bytes;
}

struct RunResult {
  GuestContext ctx;
  std::vector<uint8_t> ram;
  uint64_t cycles;
};

class BiosModuleBuildTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    root = fs::path(testing::TempDir()) / (std::to_string(getpid()) + "_" + info->name());
    fs::remove_all(root);
    fs::create_directories(root);
    fs::create_directory_symlink(BIOS_TOOLCHAIN_DIR, root / "overlay_toolchain");
    // The builder's private folders go here, to be seen gone afterwards.
    scratch = root / "scratch";
    fs::create_directory(scratch);
    const char* tmpdir = platform_env_text("TMPDIR");
    saved_tmpdir = tmpdir ? tmpdir : "";
    setenv("TMPDIR", scratch.c_str(), 1);
    // A quote and an option in the name must reach every tool as one path.
    image = root / "my \"bios\" --out x.bin";
    const std::vector<uint8_t> bytes = rom_image();
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    char path[kBiosCachePathBytes];
    ASSERT_EQ(psx_bios_module_cache_path(root.c_str(), "SCPH1001", kScph1001Crc, path, sizeof path), 1);
    cached = path;
    // The linked form stands in for the executable's built-in module.
    psx_bios_backend_register(&rec_bios_rom_linked_backend);
  }
  void TearDown() override {
    if (saved_tmpdir.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", saved_tmpdir.c_str(), 1);
    }
    MachineTest::TearDown();
    fs::remove_all(root);
  }

  const BiosBackend* acquire(int32_t build_allowed) {
    message[0] = '\0';
    return psx_bios_module_acquire(image.c_str(), root.c_str(), build_allowed, message, sizeof message);
  }

  // Runs the program from the reset vector through a backend, on a machine
  // freshly reset with the image in its ROM.
  RunResult run(const BiosBackend* backend) {
    MachineTest::SetUp();
    psx_mem_reset_and_load_bios(image.c_str());
    std::memset(psx_memory_map.ram, 0, kRam2MB);
    const uint64_t start = psx_sched_now();
    backend->run(&ctx, kResetVector);
    return {ctx, std::vector<uint8_t>(psx_memory_map.ram, psx_memory_map.ram + kRam2MB), psx_sched_now() - start};
  }

  bool scratch_is_empty() const { return fs::is_empty(scratch); }

  fs::path root;
  fs::path scratch;
  std::string saved_tmpdir;
  fs::path image;
  fs::path cached;
  char message[256];
};

uint32_t checksum(const uint32_t* words, int count) {
  uint32_t sum = 0;
  for (int i = 0; i < count; ++i) sum = ((sum << 5) | (sum >> 27)) ^ words[i];
  return sum;
}

std::vector<float> progress_seen;
void note_progress(void*, float fraction, const char*) {
  if (progress_seen.empty() || progress_seen.back() != fraction) progress_seen.push_back(fraction);
}

TEST_F(BiosModuleBuildTest, BuiltModuleIsCachedLoadedAndRunsLikeTheLinkedForm) {
  // The first start builds; its progress passes every step in order.
  EXPECT_EQ(run_fresh_start([&] {
              psx_bios_module_set_progress(note_progress, nullptr);
              const BiosBackend* built = acquire(1);
              if (!built) {
                platform_print_stdout("%s\n", message);
                return 1;
              }
              return progress_seen == std::vector<float>{0.02f, 0.05f, 0.15f, 0.3f, 0.9f, 1.0f} ? 0 : 2;
            }),
            0);
  ASSERT_TRUE(fs::is_regular_file(cached));
  EXPECT_TRUE(scratch_is_empty());
  EXPECT_EQ(cached.parent_path().parent_path().filename(), "linux-x64");
  // Nothing but the published module is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(cached.parent_path()), fs::directory_iterator()), 1);

  // The next start takes the cached module: with the toolchain gone and no
  // building allowed, only the cache can serve it.
  const fs::file_time_type built_at = fs::last_write_time(cached);
  fs::remove(root / "overlay_toolchain");
  const BiosBackend* loaded = acquire(0);
  ASSERT_NE(loaded, nullptr) << message;
  EXPECT_EQ(fs::last_write_time(cached), built_at);
  EXPECT_STREQ(loaded->image->image_id, "SCPH1001");
  EXPECT_EQ(loaded->image->crc32, kScph1001Crc);
  EXPECT_EQ(loaded->image->size, kBiosImageBytes);
  EXPECT_EQ(loaded->image->bundled, 0u);
  EXPECT_EQ(psx_bios_backend_find("SCPH1001"), loaded);

  const RunResult module = run(loaded);
  const RunResult linked = run(&rec_bios_rom_linked_backend);
  EXPECT_EQ(module.ctx.pc, 0u);
  EXPECT_EQ(std::memcmp(module.ctx.gpr, linked.ctx.gpr, sizeof module.ctx.gpr), 0);
  EXPECT_EQ(module.ctx.hi, linked.ctx.hi);
  EXPECT_EQ(module.ctx.lo, linked.ctx.lo);
  EXPECT_EQ(module.cycles, linked.cycles);
  EXPECT_TRUE(module.ram == linked.ram);
  const uint32_t rom_words[] = {0x01234567, 0x89ABCDEF, 0x0F1E2D3C, 0x4B5A6978,
                                0x11111111, 0x22222222, 0x7FFFFFFF, 0x00000001};
  const uint32_t expected[] = {610, checksum(rom_words, 8), 338350, 0x600D};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(psx_load32(module.ram.data() + kResults + 4 * i), expected[i]) << i;
}

// The builder on its own: each failure exits non-zero with its reason and
// leaves nothing at the output path.
TEST_F(BiosModuleBuildTest, BuilderRefusesWhatItCannotBuild) {
  const std::string toolchain = BIOS_TOOLCHAIN_DIR;
  const fs::path out = root / "out.so";
  fs::path short_image = root / "short.bin";
  std::ofstream(short_image) << "short";
  struct Case {
    std::vector<std::string> options;
    const char* reason;
  };
  const Case cases[] = {
      {{"--dump", image.string(), "--compiler", "tcc", "--tcc", "/no/tcc"}, "tcc cannot compile the translated sources"},
      {{"--dump", short_image.string(), "--compiler", "gcc"}, "is not 512 KiB"},
      {{"--dump", image.string(), "--compiler", "gcc", "--gcc", "/no/such/g++"}, "compiling failed"},
      {{"--dump", image.string(), "--compiler", "gcc", "--arch-abi", "win-x64"}, "unsupported architecture"},
  };
  for (const Case& c : cases) {
    ProcessSpawnOptions options;
    options.argv = {toolchain + "/bios_module_build", "--toolchain", toolchain, "--stem", "SCPH1001",
                    "--out", out.string(), "--flavor", "2", "--arch-abi", "linux-x64"};
    options.argv.insert(options.argv.end(), c.options.begin(), c.options.end());
    options.capture_output = true;
    VarnlodeV4::ChildProcess child;
    std::string error;
    ASSERT_TRUE(platform_process_spawn(options, child, error)) << error;
    std::string output;
    char chunk[512];
    for (long n; (n = platform_process_read_output(child, chunk, sizeof chunk)) > 0;) output.append(chunk, size_t(n));
    int exit_code = 0;
    ASSERT_EQ(platform_process_wait(child, -1, &exit_code), ProcessWaitResult::exited);
    EXPECT_NE(exit_code, 0) << c.reason;
    EXPECT_NE(output.find(c.reason), std::string::npos) << output;
    EXPECT_EQ(output.find("PSX_BIOS_MODULE_PUBLISHED"), std::string::npos) << output;
    // The toolchain link, the scratch folder and the two images: no library,
    // whole or partial, and no private folder left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 4) << c.reason;
    EXPECT_TRUE(scratch_is_empty()) << c.reason;
  }
}

}  // namespace
