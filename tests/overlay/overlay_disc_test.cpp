// The overlay disc end to end: the headless runner with autocompile first
// interprets the overlay its program loads from the disc, captures it, runs
// the real compile driver with the build's C++ compiler, registers the
// published shard and then calls it natively; a second run with that cache
// calls it natively from the first call. At every VBlank both give the
// registers, the RAM and the cycle counter of a run with native overlays off.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <regex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "tests/support/run_command.h"
#include "tools/overlay_compile/overlay_compile.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kOverlayAddress = 0x80100000u;
constexpr uint32_t kCallTag = 0x0E5A0000u;
constexpr int kFrames = 1200;

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// The calls the program made before a VBlank: its a0 while it waits, or -1
// while it does not wait yet.
int64_t calls_at(const std::string& line) {
  static const std::regex registers(" r( [0-9a-f]{8}){5}");
  std::smatch match;
  if (!std::regex_search(line, match, registers)) return -1;
  // The fifth register word is a0.
  const uint32_t a0 = uint32_t(std::stoul(match.str(0).substr(3 + 4 * 9, 8), nullptr, 16));
  return (a0 & 0xFFFF0000u) == kCallTag ? int64_t(a0 & 0xFFFF) : -1;
}

// The capture text's object for the overlay's page, or empty.
std::string overlay_entry_text(const std::string& capture) {
  const size_t at = capture.find("\"load_addr\": \"0x80100000\"");
  return at == std::string::npos ? std::string() : capture.substr(at, capture.find("\n  }", at) - at);
}

std::set<fs::path> files_in(const fs::path& folder) {
  std::set<fs::path> files;
  for (const fs::directory_entry& file : fs::directory_iterator(folder)) files.insert(file.path());
  return files;
}

struct RunResult {
  CommandResult command;
  std::vector<std::string> trace;
  // Native runs of the overlay's entry function, a call resumed in its
  // middle counted again.
  uint64_t native_calls = 0, first_native_frame = 0;
};

// A program folder of the test's own: the runner with the BIOS images and the
// overlay toolchain beside it, so the shard cache and the capture file are
// the test's too.
class OverlayDisc : public testing::Test {
 protected:
  static fs::path program_folder(const std::string& name) {
    const fs::path dir = fs::current_path() / name;
    fs::create_directories(dir / "bios");
    fs::copy_file(VARNLODE_HEADLESS_RUNNER, dir / "headless_runner");
    fs::copy_file(VARNLODE_OPENBIOS_IMAGE, dir / "bios" / "openbios.bin");
    fs::create_directory_symlink(OVERLAY_TOOLCHAIN_DIR, dir / "overlay_toolchain");
    return dir;
  }

  static RunResult run(const fs::path& dir, const std::string& environment, const std::string& trace) {
    RunResult r;
    r.command = run_command("cd '" + dir.string() + "' && env -u PSX_FORCE_INTERP " + environment +
                            " ./headless_runner --disc '" OVERLAY_DISC "' --game '" OVERLAY_DISC_GAME "' --frames " +
                            std::to_string(kFrames) + " --timeout 280 --native-pc 80100000 --vblank-trace " + trace);
    r.trace = lines_of(file_text(dir / trace));
    static const std::regex native("headless_runner: native calls at 0x80100000 ([0-9]+), first in frame ([0-9]+)\n");
    std::smatch match;
    if (std::regex_search(r.command.output, match, native)) {
      r.native_calls = std::stoull(match.str(1));
      r.first_native_frame = std::stoull(match.str(2));
    }
    return r;
  }

  // The frame whose VBlank first finds `calls` calls made: the runner counts
  // a frame once its VBlank's trace line is written.
  static uint64_t frame_after_calls(const std::vector<std::string>& trace, int64_t calls) {
    for (size_t i = 0; i < trace.size(); ++i)
      if (calls_at(trace[i]) >= calls) return i + 1;
    return 0;
  }

  static void expect_same_vblanks(const RunResult& run, const RunResult& reference) {
    ASSERT_EQ(run.trace.size(), reference.trace.size());
    for (size_t i = 0; i < run.trace.size(); ++i)
      ASSERT_EQ(run.trace[i], reference.trace[i]) << "VBlank " << i << " differs";
  }
};

TEST_F(OverlayDisc, CompiledOverlayRunsNativelyWithTheInterpretersState) {
  // The reference and the cold run at once: they share nothing. Both
  // programs are copied before either starts, so no child inherits a copy
  // still open for writing (exec would then find its file busy).
  const fs::path dir = program_folder("cached");
  const fs::path reference_dir = program_folder("reference");
  std::future<RunResult> reference_run = std::async(
      std::launch::async, [&] { return run(reference_dir, "PSX_OVERLAY_NATIVE_OFF=1", "trace.txt"); });
  const RunResult cold = run(dir, "", "cold.txt");
  const RunResult reference = reference_run.get();
  ASSERT_EQ(reference.command.exit_code, 0) << reference.command.output;
  ASSERT_EQ(reference.trace.size(), size_t(kFrames));
  EXPECT_EQ(reference.native_calls, 0u);
  const int64_t calls = calls_at(reference.trace.back());
  ASSERT_GT(calls, 100) << reference.trace.back();

  // Cold: interpreted first, then the compiled shard takes the calls.
  ASSERT_EQ(cold.command.exit_code, 0) << cold.command.output;
  EXPECT_NE(cold.command.output.find("varnlode: gcc tier using bundled toolchain"), std::string::npos)
      << cold.command.output;
  EXPECT_NE(cold.command.output.find("varnlode: overlay autocompile enabled (gcc)"), std::string::npos);
  EXPECT_GT(cold.first_native_frame, frame_after_calls(cold.trace, 1)) << cold.command.output;
  EXPECT_GT(cold.native_calls, 0u) << cold.command.output;
  expect_same_vblanks(cold, reference);

  // A capture in the history holds the overlay's page with its bytes, the
  // words that ran and the entry the program called.
  const std::string image = file_text(OVERLAY_IMAGE);
  ASSERT_FALSE(image.empty());
  bool captured = false;
  const fs::path history = dir / "overlay_captures.json.d";
  for (const fs::path& file : files_in(history)) {
    const std::string text = file_text(file);
    std::vector<VarnlodeV4::CaptureEntry> entries;
    std::string error;
    ASSERT_TRUE(VarnlodeV4::parse_capture_file(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), entries, error))
        << file << ": " << error;
    for (const VarnlodeV4::CaptureEntry& entry : entries) {
      if (entry.load_addr != kOverlayAddress || entry.bytes.size() < image.size()) continue;
      if (std::string(entry.bytes.begin(), entry.bytes.begin() + image.size()) != image) continue;
      bool called = false;
      for (uint32_t pc : entry.kseg0) called = called || pc == kOverlayAddress;
      captured = captured ||
                 (called && overlay_entry_text(text).find("\"executed_pcs\": [\"0x80100000\"") != std::string::npos);
    }
  }
  EXPECT_TRUE(captured) << "no capture holds the overlay";
  bool published = false;
  for (const fs::directory_entry& file : fs::recursive_directory_iterator(dir / "cache"))
    published = published || file.path().extension() == ".so";
  EXPECT_TRUE(published);

  // The warm and the diff run at once, each on its own copy of the cache, so
  // neither sees what the other captures or publishes.
  const fs::path diff_dir = fs::current_path() / "diff";
  fs::copy(dir, diff_dir, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  std::future<RunResult> diff_run =
      std::async(std::launch::async, [&] { return run(diff_dir, "PSX_OVERLAY_DIFF=1", "diff.txt"); });

  // Warm: the overlay's entry runs natively from the first call on.
  const RunResult warm = run(dir, "", "warm.txt");
  ASSERT_EQ(warm.command.exit_code, 0) << warm.command.output;
  EXPECT_EQ(warm.first_native_frame, frame_after_calls(warm.trace, 1)) << warm.command.output;
  EXPECT_GE(warm.native_calls, uint64_t(calls)) << warm.command.output;
  expect_same_vblanks(warm, reference);

  // Diff: compared calls run in the interpreter as the real run, with the
  // native code run on a copy beside them; whatever the comparisons find,
  // the guest's course is the reference's.
  const RunResult diff = diff_run.get();
  ASSERT_EQ(diff.command.exit_code, 0) << diff.command.output;
  expect_same_vblanks(diff, reference);
}

}  // namespace
