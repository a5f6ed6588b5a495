// A second disc of ours through the generate command, from its game.toml with
// seeds and one patch: the disc's program comes through SYSTEM.CNF; cue/bin,
// iso and CHD give the same module; the patch reaches the translated code;
// the rebuilt runner plays the disc with no game word interpreted, and its
// cycle counter, registers and RAM at every VBlank equal an interpreted run.
// Each build's module refuses the other build's description.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/print.h"
#include "tests/support/run_command.h"
#include "tools/recompiler/recompiler.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFrames = 240;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

uint32_t word_at(const std::string& bytes, size_t at) {
  return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 | uint32_t(uint8_t(bytes[at + 2])) << 16 |
         uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// Every file of a module folder, by name.
std::string folder_text(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) files[entry.path().filename()] = read_text(entry.path());
  std::string out;
  for (const auto& [name, text] : files) out += name + "\n" + text;
  return out;
}

class SecondDisc : public testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(work_);
    fs::create_directories(work_);
    write_text(work_ / ".gitignore", "");  // the project root: relative paths hang from here
    exe_ = read_text(VARNLODE_SECOND_EXE);
    ASSERT_GT(exe_.size(), 2048u);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(work_);
  }

  // game.toml of the second disc: its exe is on the disc only; `patch` adds
  // the one [[recompiler.patch]].
  void describe(const fs::path& modules, bool patch) {
    const uint32_t load = word_at(exe_, 0x18), entry = word_at(exe_, 0x10), size = word_at(exe_, 0x1C);
    // The seeds a modder would list: the program's functions, some of which
    // only a pointer in a register reaches (event handlers, a thread).
    std::string seeds = fmt::format("# the entry point, then every function\n{:08X}\n", entry);
    const std::string elf = read_text(VARNLODE_SECOND_ELF);
    for (const auto& symbol : VarnlodeV4::read_elf_function_symbols(
             {reinterpret_cast<const uint8_t*>(elf.data()), elf.size()}))
      seeds += fmt::format("0x{:08x}  # {}\n", symbol.address, symbol.name);
    write_text(work_ / "seeds.txt", seeds);
    std::string text = fmt::format(
        "[game]\nname = \"Second disc\"\nid = \"VARN-00023\"\nexe = \"BIOSDISC.EXE\"\nload_address = \"{:08X}\"\n"
        "entry_pc = \"{:08X}\"\ntext_size = \"{:X}\"\n\n[recompiler]\nseeds = \"{}\"\nout_dir = \"{}\"\n",
        load, entry, size, (work_ / "seeds.txt").string(), modules.string());
    if (patch) {
      // The first "or rd, rs, $zero" (a move) becomes "addu rd, rs, $zero":
      // the same result, so both runs stay alike, in another instruction.
      for (size_t at = 2048; at + 4 <= exe_.size(); at += 4) {
        const uint32_t w = word_at(exe_, at);
        if ((w >> 26) != 0 || (w & 0x7FF) != 0x25 || ((w >> 16) & 31) != 0 || ((w >> 11) & 31) == 0) continue;
        patch_address_ = load + uint32_t(at - 2048);
        text += fmt::format("\n[[recompiler.patch]]\nid = \"move_as_addu\"\naddress = \"{:08X}\"\nexpected = \"{:08X}\"\n"
                            "replacement = \"{:08X}\"\nnote = \"the same move, written with ADDU\"\n",
                            patch_address_, w, (w & ~0x3Fu) | 0x21);
        break;
      }
      EXPECT_NE(patch_address_, 0u) << "no OR move in the program";
    }
    write_text(toml_, text);
  }

  CommandResult generate(const std::string& disc, const std::string& more) {
    std::string launcher = VARNLODE_COMPILER_LAUNCHER;
    const std::string options =
        launcher.empty() ? "" : fmt::format("--cmake-option -DCMAKE_CXX_COMPILER_LAUNCHER={0} "
                                            "--cmake-option -DCMAKE_C_COMPILER_LAUNCHER={0}",
                                            launcher);
    return run_command(fmt::format("{} --game {} --disc {} --out {} --jobs 8 {} {}", VARNLODE_GENERATE,
                                   toml_.string(), disc, build_.string(), options, more));
  }

  CommandResult play(const std::string& runner, const std::string& game, const std::string& disc,
                     const std::string& more) {
    return run_command(fmt::format("{} --disc {} --game {} --frames {} {}", runner, disc, game, kFrames, more));
  }

  fs::path work_ = VARNLODE_GENERATE_WORK;
  fs::path toml_ = work_ / "game.toml";
  fs::path build_ = work_ / "build";
  std::string exe_;
  uint32_t patch_address_ = 0;
};

TEST_F(SecondDisc, GeneratesRebuildsAndPlaysLikeTheInterpreter) {
  // The same module from each image kind; without the patch another one.
  std::map<std::string, std::string> modules;
  for (const auto& [kind, disc, patch] : {std::tuple{"iso", VARNLODE_SECOND_ISO, true},
                                          std::tuple{"chd", VARNLODE_SECOND_CHD, true},
                                          std::tuple{"unpatched", VARNLODE_SECOND_ISO, false}}) {
    describe(work_ / kind, patch);
    const CommandResult translated = generate(disc, "--translate-only");
    ASSERT_EQ(translated.exit_code, 0) << translated.output;
    EXPECT_NE(translated.output.find(":BIOSDISC.EXE into "), std::string::npos) << translated.output;
    modules[kind] = folder_text(work_ / kind / "BIOSDISC");
  }
  EXPECT_TRUE(modules["iso"] == modules["chd"]) << "iso and CHD gave different modules";
  EXPECT_TRUE(modules["iso"] != modules["unpatched"]) << "the patch did not reach the translated code";

  describe(work_ / "cue", true);
  const CommandResult built = generate(VARNLODE_SECOND_CUE, "");
  ASSERT_EQ(built.exit_code, 0) << built.output;
  platform_print_text(PlatformStream::out, built.output);
  EXPECT_TRUE(folder_text(work_ / "cue" / "BIOSDISC") == modules["iso"]) << "cue/bin gave another module";
  EXPECT_NE(built.output.find("game module units"), std::string::npos) << built.output;
  EXPECT_NE(built.output.find("generate: start it with: " + (build_ / "bin" / "varnlode").string() + " --disc " +
                              VARNLODE_SECOND_CUE + "\n"),
            std::string::npos)
      << built.output;

  const std::string runner = (build_ / "bin" / "headless_runner").string();
  const std::string game = (build_ / "bin" / "game.toml").string();
  const CommandResult translated =
      play(runner, game, VARNLODE_SECOND_CUE, "--tty " + (work_ / "tty.txt").string() + " --vblank-trace " +
                                                  (work_ / "translated.txt").string());
  ASSERT_EQ(translated.exit_code, 0) << translated.output;
  EXPECT_NE(translated.output.find("headless_runner: game module BIOSDISC: 0 of "), std::string::npos)
      << translated.output;
  EXPECT_NE(translated.output.find("text image guard armed"), std::string::npos) << translated.output;
  EXPECT_NE(read_text(work_ / "tty.txt").find("disc program: stack"), std::string::npos);
  const CommandResult interpreted =
      play(runner, game, VARNLODE_SECOND_CUE, "--interp --vblank-trace " + (work_ / "interpreted.txt").string());
  ASSERT_EQ(interpreted.exit_code, 0) << interpreted.output;
  const std::string trace = read_text(work_ / "translated.txt");
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), kFrames);
  EXPECT_EQ(trace, read_text(work_ / "interpreted.txt"));

  // Swapped: each module with the other program's description.
  const CommandResult swapped = play(runner, VARNLODE_TEST_DISC_GAME, VARNLODE_TEST_DISC, "");
  EXPECT_NE(swapped.output.find("varnlode: game module BIOSDISC (image "), std::string::npos) << swapped.output;
  EXPECT_NE(swapped.output.find("the game runs interpreted\n"), std::string::npos) << swapped.output;
  const CommandResult other = play(VARNLODE_HEADLESS_RUNNER, game, VARNLODE_SECOND_CUE, "");
  EXPECT_NE(other.output.find("varnlode: game module test_disc (image "), std::string::npos) << other.output;
  EXPECT_NE(other.output.find("the game runs interpreted\n"), std::string::npos) << other.output;
}

}  // namespace
