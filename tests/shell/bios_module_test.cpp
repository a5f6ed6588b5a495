// BIOS modules: a generated image with a shipped profile's CRC-32 is built by
// a stand-in builder into a module, cached, reused, and rebuilt when the
// cached module is refused.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/run/bios_module.h"
#include "shell/bios_module_build.h"
#include "tests/shell/bios_image.h"
#include "tests/shell/fresh_start.h"

namespace fs = std::filesystem;

namespace {

// Goes only into the cache path test; no image here is made to carry it.
constexpr uint32_t kScph5501Crc = 0x8D8CB7E4;

// The stream is a temporary, so the file is flushed and closed before the function returns and the
// next call can read it.
void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// A file that cannot be opened reads as empty text, which lets builder_runs report zero before the
// builder has left any record.
std::string read_text(const fs::path& path) {
  std::stringstream s;
  s << std::ifstream(path).rdbuf();
  return s.str();
}

const BiosImageInfo bundled_image = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, kBiosImageBytes, 0, 0, "", "BUNDLED", 1, 0};
// Both objects have static storage, so the address handed to the registry stays valid while the
// tests run.
const BiosBackend bundled_backend = {&bundled_image, nullptr, nullptr, nullptr, 0, nullptr, 0};

std::vector<float> progress_seen;
// Keeps repeats, so the exact comparison in the first test also fails when a fraction is reported
// twice.
void note_progress(void*, float fraction, const char*) { progress_seen.push_back(fraction); }

class BiosModuleTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { psx_bios_backend_register(&bundled_backend); }

  void SetUp() override {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    // The process id and test name keep tests running at the same time out of each other's
    // folders.
    root = fs::path(testing::TempDir()) / (std::to_string(getpid()) + "_" + info->name());
    fs::remove_all(root);
    toolchain = root / "overlay_toolchain";
    fs::create_directories(toolchain);
    fs::copy_file(FAKE_BIOS_BUILDER, toolchain / "bios_module_build");
    // An empty file is enough here, but it must exist: without it the toolchain does not count as
    // ready.
    write_text(toolchain / "varnlode-bios", "");
    write_text(toolchain / "compiler.txt", std::string(FAKE_BIOS_BUILDER) + "\n");
    image = root / "scph1001.bin";
    write_file(image, image_with_crc(kScph1001Crc, 1));
    char path[kBiosCachePathBytes];
    ASSERT_EQ(psx_bios_module_cache_path(root.c_str(), "SCPH1001", kScph1001Crc, path, sizeof path), 1);
    cached = path;
  }
  void TearDown() override {
    // The progress handler is set outside the fixture object, so it has to be cleared or it would
    // carry over into a later test.
    psx_bios_module_set_progress(nullptr, nullptr);
    fs::remove_all(root);
  }

  // Counts the "--" lines that end each recorded run. For "a\n--\nb\n--\n" the matches are at 2
  // and 7, which gives 2; searching on from at + 3 steps past the match just counted.
  int builder_runs() const {
    std::string calls = read_text(toolchain / "calls");
    int runs = 0;
    for (size_t at = calls.find("--\n"); at != std::string::npos; at = calls.find("--\n", at + 3)) ++runs;
    return runs;
  }
  const BiosBackend* acquire(const fs::path& image_path, int32_t build_allowed) {
    // Clears the reason left by an earlier call, so a check on message cannot pass on old text.
    message[0] = '\0';
    return psx_bios_module_acquire(image_path.c_str(), root.c_str(), build_allowed, message, sizeof message);
  }

  fs::path root;
  fs::path toolchain;
  fs::path image;
  fs::path cached;
  char message[256];
};

TEST_F(BiosModuleTest, BuildsOnceCachesAndReusesOnTheNextStart) {
  uint32_t crc = 0;
  uint32_t size = 0;
  ASSERT_EQ(psx_bios_file_crc(image.c_str(), &crc, &size), 1);
  ASSERT_EQ(crc, kScph1001Crc);
  EXPECT_STREQ(psx_bios_model_name(crc, size), "SCPH-1001");
  EXPECT_EQ(psx_bios_module_cached(image.c_str(), root.c_str()), 0);

  // Each failed step returns its own code, so the assertion below shows which it was: 1 for the
  // build or its cache entry, 2 for the progress, 3 for the registry.
  int first_start = run_fresh_start([&] {
    psx_bios_module_set_progress(note_progress, nullptr);
    const BiosBackend* built = acquire(image, 1);
    if (!built || built->image->crc32 != kScph1001Crc || !psx_bios_module_cached(image.c_str(), root.c_str())) return 1;
    if (progress_seen != std::vector<float>{0.02f, 0.05f, 0.15f, 0.3f, 0.9f, 1.0f}) return 2;
    // Once loaded, the backend comes from the registry without the cache.
    fs::path away = cached.string() + ".away";
    fs::rename(cached, away);
    bool registered = acquire(image, 0) == built;
    // The module goes back to its place because the next start has only the cache to load from.
    fs::rename(away, cached);
    return registered ? 0 : 3;
  });
  ASSERT_EQ(first_start, 0);
  EXPECT_EQ(builder_runs(), 1);

  // Building is not allowed in this start, so a backend can only come from the cached module, and
  // the run count must stay at 1.
  int next_start = run_fresh_start([&] {
    const BiosBackend* reused = acquire(image, 0);
    return reused && reused->image->crc32 == kScph1001Crc && psx_bios_backend_any_external() ? 0 : 1;
  });
  EXPECT_EQ(next_start, 0);
  EXPECT_EQ(builder_runs(), 1);
}

TEST_F(BiosModuleTest, CachedModuleWithAnotherAbiIsDeletedAndRebuilt) {
  fs::create_directories(cached.parent_path());
  fs::copy_file(FAKE_BIOS_MODULE_WRONG_ABI, cached);
  EXPECT_EQ(run_fresh_start([&] {
              // With building off, the caller is told only that nothing is built yet; the ABI
              // reason shows up when the module is loaded directly, as below.
              bool refused = acquire(image, 0) == nullptr && std::string(message) == "not built yet";
              return refused && !fs::exists(cached) ? 0 : 1;
            }),
            0);
  EXPECT_EQ(builder_runs(), 0);

  // The refused copy was deleted by the start above, so a second one is needed to test the
  // rebuild.
  fs::copy_file(FAKE_BIOS_MODULE_WRONG_ABI, cached);
  EXPECT_EQ(run_fresh_start([&] { return acquire(image, 1) ? 0 : 1; }), 0);
  EXPECT_EQ(builder_runs(), 1);

  char reason[256];
  EXPECT_EQ(psx_bios_module_load(FAKE_BIOS_MODULE_WRONG_ABI, reason, sizeof reason), nullptr);
  EXPECT_STREQ(reason, "ABI tag 00020001 != host 00020002");
  EXPECT_EQ(psx_bios_module_load((root / "none.so").c_str(), reason, sizeof reason), nullptr);
  EXPECT_STREQ(reason, "module file missing");
  EXPECT_EQ(psx_bios_module_load(image.c_str(), reason, sizeof reason), nullptr);
  // Only the start of the message is compared, since the text after the bracket depends on the
  // system's loader; rfind from position 0 matches nowhere but at the front.
  EXPECT_EQ(std::string(reason).rfind("LoadLibrary failed (", 0), 0u) << reason;
}

TEST_F(BiosModuleTest, BuilderFailuresAreReported) {
  struct Case {
    const char* mode;
    const char* message;
  };
  // In silent mode the builder claims success, so the error shows that the module file itself is
  // looked for, not just the exit code.
  for (const Case& c : {Case{"silent", "builder reported success but wrote no module"},
                        Case{"fail", "bios_module_build exited 3 (see log above)"}}) {
    write_text(toolchain / "mode", c.mode);
    EXPECT_EQ(acquire(image, 1), nullptr) << c.mode;
    EXPECT_STREQ(message, c.message);
    EXPECT_FALSE(fs::exists(cached)) << c.mode;
  }
  // Two runs for two modes: a failed build does not stop the next acquire from trying again.
  EXPECT_EQ(builder_runs(), 2);
}

TEST_F(BiosModuleTest, ImagesAndToolchainsThatDoNotQualify) {
  fs::path unknown = root / "unknown.bin";
  write_file(unknown, image_with_crc(0x12345678, 2));
  EXPECT_EQ(acquire(unknown, 1), nullptr);
  EXPECT_STREQ(message, "no shipped profile matches this image (size/CRC)");
  fs::path short_image = root / "short.bin";
  // Four bytes short of a BIOS image, so the size alone rules it out.
  write_file(short_image, std::vector<uint8_t>(kBiosImageBytes - 4, 0));
  EXPECT_EQ(acquire(short_image, 1), nullptr);
  EXPECT_STREQ(message, "no shipped profile matches this image (size/CRC)");
  EXPECT_EQ(acquire(root / "missing.bin", 1), nullptr);
  EXPECT_STREQ(message, "cannot read the BIOS file");

  // The image qualifies this time, so the refusal comes from the toolchain.
  fs::remove(toolchain / "varnlode-bios");
  EXPECT_EQ(acquire(image, 1), nullptr);
  EXPECT_STREQ(message, "no overlay toolchain beside the executable (or no compiler)");
  EXPECT_EQ(psx_bios_toolchain_ready(root.c_str()), 0);
  // Every refusal above came before the builder was started.
  EXPECT_EQ(builder_runs(), 0);
}

TEST_F(BiosModuleTest, ToolchainProbeTakesGccFromCompilerTxtOnlyWhenItExists) {
  BiosToolchain t;
  ASSERT_EQ(psx_bios_toolchain_probe(root.c_str(), &t), 1);
  EXPECT_EQ(t.gcc_mode, 1u);
  EXPECT_STREQ(t.gcc, FAKE_BIOS_BUILDER);
  EXPECT_EQ(t.tcc_present, 0u);
  EXPECT_EQ(psx_bios_toolchain_ready(root.c_str()), 1);

  // Names a compiler that does not exist, followed by a space and a CR LF ending.
  write_text(toolchain / "compiler.txt", (root / "no-such-gcc").string() + " \r\n");
  fs::create_directories(toolchain / "tcc");
  write_text(toolchain / "tcc" / "tcc", "");
  ASSERT_EQ(psx_bios_toolchain_probe(root.c_str(), &t), 1);
  // The same t held a gcc path from the first probe, so this also shows that a probe clears what
  // it does not find.
  EXPECT_STREQ(t.gcc, "");
  EXPECT_EQ(t.tcc_present, 1u);

  EXPECT_EQ(psx_bios_toolchain_probe("", &t), 0);
  EXPECT_STREQ(t.folder, "");
}

TEST_F(BiosModuleTest, BuilderGetsEachPathAsOneArgument) {
  fs::path odd = root / "my \"bios\" --out x.bin";
  fs::copy_file(image, odd);
  // Silent mode publishes no module; the test needs only the recorded arguments, so the result of
  // acquire is ignored.
  write_text(toolchain / "mode", "silent");
  acquire(odd, 1);
  std::vector<std::string> args;
  std::istringstream calls(read_text(toolchain / "calls"));
  // Reads one argument per line up to the first "--", which is not stored. A name split at its
  // spaces would add elements and break the comparison.
  for (std::string line; std::getline(calls, line) && line != "--";) args.push_back(line);
  std::vector<std::string> expected = {(toolchain / "bios_module_build").string(),
                                       "--dump", odd.string(), "--toolchain", toolchain.string(), "--stem", "SCPH1001",
                                       "--out", cached.string(), "--flavor", "2", "--arch-abi", "linux-x64",
                                       "--compiler", "gcc", "--gcc", FAKE_BIOS_BUILDER};
  EXPECT_EQ(args, expected);
}

TEST(BiosModuleNames, CachePathAndProfiles) {
  char path[kBiosCachePathBytes];
  ASSERT_EQ(psx_bios_module_cache_path("/data", "SCPH5501", kScph5501Crc, path, sizeof path), 1);
  EXPECT_STREQ(path, "/data/cache/bios/linux-x64/bm2_0bea7895_f2/SCPH5501_8D8CB7E4.so");
  // Twenty bytes cannot hold the path, and the call reports 0 for it.
  EXPECT_EQ(psx_bios_module_cache_path("/data", "SCPH5501", kScph5501Crc, path, 20), 0);
  EXPECT_EQ(psx_bios_module_cache_path(nullptr, "SCPH5501", kScph5501Crc, path, sizeof path), 0);
  EXPECT_STREQ(psx_bios_model_name(0xD786F0B9, kBiosImageBytes), "SCPH-5552");
  // The CRC-32 alone does not name a model: the same value at twice the size finds none.
  EXPECT_EQ(psx_bios_model_name(0xD786F0B9, kBiosImageBytes * 2), nullptr);
}

struct ProgressRecord {
  float fraction;
  std::string text;
};
std::vector<ProgressRecord> progress_lines;
void record_progress(void*, float fraction, const char* text) { progress_lines.push_back({fraction, text}); }

// Ten lines go in and seven reports come out: the empty line, the blank one and the opcode line
// give none. The fraction depends on the line alone, so 0.3 may come before 0.15, and -1 goes with
// text that matches no known step.
TEST(BiosModuleProgress, LinesBecomeFractionsAndTexts) {
  psx_bios_module_set_progress(record_progress, nullptr);
  std::string long_line(300, 'x');
  for (const char* line : {"   compile: cc", "emit: 12", "dump: image\r\n", "", "  ", "x opcode 0x2F y",
                           "self-check: done", "PSX_BIOS_MODULE_PUBLISHED", "note: other", long_line.c_str()}) {
    psx_bios_module_progress_line(line);
  }
  psx_bios_module_set_progress(nullptr, nullptr);
  // Sent after the handler is cleared; if it were still delivered, the size check below would find
  // eight records.
  psx_bios_module_progress_line("emit: unseen");
  std::vector<ProgressRecord> expected = {
      {0.3f, "Compiling the BIOS backend (this is the long step)…"},
      {0.15f, "Recompiling your BIOS image…"},
      {0.05f, "dump: image"},
      {0.9f, "Checking the built backend…"},
      {1.0f, "BIOS backend ready."},
      {-1.0f, "note: other"},
      {-1.0f, std::string(199, 'x')},
  };
  // Stops the test on a wrong count, so the loop cannot index past the end of progress_lines.
  ASSERT_EQ(progress_lines.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(progress_lines[i].fraction, expected[i].fraction) << i;
    EXPECT_EQ(progress_lines[i].text, expected[i].text) << i;
  }
}

}  // namespace
