// The headless runner on the bundled test disc: a fixed number of frames in
// each mode gives the same displayed frame and TTY text, its closing line
// reports the run, and bad arguments end with exit code 1 and a message.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/run_command.h"

namespace {

// Composes shell commands for the runner, executes them through run_command, and judges the exit
// code, the printed text and the files left in the working directory. The first test runs the same
// disc once per mode and keeps the first pass's picture and text as the reference for later
// passes; the second expects each bad command line to be refused. Changing this count also means
// changing the closing-line pattern, which spells out 240 frames and their 135475200 cycles
// (564480 a frame).
constexpr int kFrames = 240;

// A file that cannot be opened gives an empty string, so callers notice it by size or content.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The cast stops a signed char of 0x80 or more from setting the higher bits. Bytes 00 00 01 40
// give 320. The caller must ensure that at + 4 bytes exist.
uint32_t big_endian(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = v << 8 | uint8_t(bytes[at + i]);
  return v;
}

// Arguments reach the shell as they are, so callers quote their own paths; an inherited
// PSX_FORCE_INTERP is removed.
std::string runner(const std::string& arguments) {
  return std::string("env -u PSX_FORCE_INTERP '") + VARNLODE_HEADLESS_RUNNER + "' " + arguments;
}

TEST(HeadlessRunner, FramesAndTtyAreTheSameInEveryMode) {
  // The translated mode must stay first: the mismatch message below names it as the reference.
  const char* const modes[][2] = {{"translated", "--game '" VARNLODE_TEST_DISC_GAME "'"},
                                  {"interp", "--game '" VARNLODE_TEST_DISC_GAME "' --interp"},
                                  {"no_game", ""}};
  std::string first_png, first_tty;
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode[0]);
    const std::string png = std::string(mode[0]) + ".png", vram = std::string(mode[0]) + "_vram.png",
                      tty = std::string(mode[0]) + ".txt";
    const CommandResult r = run_command(runner("--disc '" VARNLODE_TEST_DISC "' --frames " + std::to_string(kFrames) +
                                               " --png " + png + " --vram " + vram + " --tty " + tty + " " + mode[1]));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_THAT(r.output, testing::ContainsRegex("\nheadless_runner: 240 frames, 135475200 guest cycles, "
                                                 "[0-9]+\\.[0-9]{3} host seconds, [0-9]+\\.[0-9] frames per "
                                                 "second\n$"));
    const std::string frame = file_text(png), video = file_text(vram), text = file_text(tty);
    // A PNG's width sits at byte 16 and its height at 20, so the reads below need 24 bytes.
    ASSERT_GT(frame.size(), 24u);
    ASSERT_GT(video.size(), 24u);
    EXPECT_EQ(frame.substr(1, 3), "PNG");
    EXPECT_EQ(big_endian(frame, 16), 320u) << "the displayed area's width";
    EXPECT_EQ(big_endian(frame, 20), 240u);
    EXPECT_EQ(big_endian(video, 16), 1024u);
    EXPECT_EQ(big_endian(video, 20), 512u);
    EXPECT_NE(text.find("test disc: done 09ff127d"), std::string::npos) << text;
    // Empty only on the first pass, since the size check above has ruled out an empty frame.
    if (first_png.empty()) {
      first_png = frame;
      first_tty = text;
    } else {
      // Comparing inside EXPECT_TRUE keeps the binary PNG out of a failure's message.
      EXPECT_TRUE(frame == first_png) << "the displayed frame differs from the translated run's";
      EXPECT_EQ(text, first_tty);
    }
  }
}

TEST(HeadlessRunner, RefusesWhatItCannotRun) {
  struct Case {
    const char* arguments;
    const char* message;
  };
  // The missing names must not exist in the working directory.
  const Case cases[] = {
      {"--disc '" VARNLODE_TEST_DISC "'", "headless_runner: --frames is required\n"},
      {"--frames 10", "headless_runner: --disc is required\n"},
      {"--disc '" VARNLODE_TEST_DISC "' --frames 0", "--frames wants a whole number from 1 to 999999999, not '0'"},
      {"--disc '" VARNLODE_TEST_DISC "' --frames 12x", "not '12x'"},
      {"--disc no_such.cue --frames 10", "headless_runner: no disc image at no_such.cue\n"},
      {"--disc '" VARNLODE_TEST_DISC "' --frames 10 --fast", "headless_runner: unknown argument --fast\n"},
      {"--disc '" VARNLODE_TEST_DISC "' --frames", "headless_runner: --frames needs a value\n"},
      {"--disc '" VARNLODE_TEST_DISC "' --frames 10 --game missing.toml", "headless_runner: cannot read --game"},
      {"--disc '" VARNLODE_TEST_DISC "' --frames 10 --native-pc 80zz",
       "--native-pc wants a hexadecimal address, not '80zz'"},
      {"--disc '" VARNLODE_TEST_DISC "' --frames 10 --bios missing.bin",
       "headless_runner: no BIOS image at missing.bin\n"},
      {"--disc '" VARNLODE_TEST_DISC "' --frames 10 --png no_folder/frame.png",
       "headless_runner: cannot write the displayed frame to no_folder/frame.png\n"},
  };
  for (const Case& c : cases) {
    const CommandResult r = run_command(runner(c.arguments));
    // EXPECT lets the remaining cases run after one fails.
    EXPECT_EQ(r.exit_code, 1) << c.arguments << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.arguments << "\n" << r.output;
  }
}

}  // namespace
