// The bundled test disc run by varnlode headless, from the reset vector, in
// three ways: its code translated (game module and BIOS), with
// PSX_FORCE_INTERP, and without its game description (the BIOS translated,
// the game's code interpreted). Each run is read until the program's last
// milestone; its TTY lines and memory card must be the same in every mode
// and equal to the committed transcript.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/core.h"
#include "platform/platform.h"

namespace {

constexpr const char kFirstLine[] = "tty: test disc: start";
constexpr const char kLastLine[] = "tty: test disc: done";
constexpr const char kTtyPrefix[] = "tty: ";

struct Mode {
  const char* name;
  const char* environment;  // one NAME=VALUE, or empty
  bool with_game;
};

const Mode kModes[] = {
    {"translated", "", true},
    {"forced_interpreter", "PSX_FORCE_INTERP=1", true},
    {"game_interpreted", "", false},
};

struct DiscRun {
  std::string tty;     // the program's TTY lines, from its first to its last milestone
  std::string output;  // everything the child printed, for failure messages
  bool finished = false;
};

// Starts varnlode with its output captured, reads until the last milestone
// (or the end of its output), then ends it: the program plays on forever.
DiscRun run_disc(const Mode& mode, const std::filesystem::path& card_dir) {
  ProcessSpawnOptions options;
  options.argv = {"env", "-u", "PSX_FORCE_INTERP", "-u", "PSX_HEADLESS"};
  if (mode.environment[0] != '\0') options.argv.emplace_back(mode.environment);
  options.argv.insert(options.argv.end(), {VARNLODE_EXECUTABLE, "--headless", "--disc", VARNLODE_TEST_DISC,
                                           "--memcard-dir", card_dir.string()});
  if (mode.with_game) options.argv.insert(options.argv.end(), {"--game", VARNLODE_TEST_DISC_GAME});
  options.capture_output = true;
  VarnlodeV4::ChildProcess child;
  std::string error;
  DiscRun run;
  if (!platform_process_spawn(options, child, error)) {
    run.output = error;
    return run;
  }
  char chunk[4096];
  while (run.output.find(kLastLine) == std::string::npos) {
    const long count = platform_process_read_output(child, chunk, sizeof chunk);
    if (count <= 0) break;
    run.output.append(chunk, static_cast<std::size_t>(count));
  }
  platform_process_kill_group(child);
  const size_t first = run.output.find(kFirstLine);
  const size_t last = run.output.find(kLastLine);
  if (first == std::string::npos || last == std::string::npos || run.output.find('\n', last) == std::string::npos)
    return run;
  run.finished = true;
  std::istringstream lines(run.output.substr(first, run.output.find('\n', last) + 1 - first));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(kTtyPrefix, 0) == 0) run.tty += line + "\n";
  return run;
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string card_line(const std::filesystem::path& card) {
  const std::string bytes = file_text(card);
  char text[64];
  std::snprintf(text, sizeof text, "card1.mcd: %zu bytes, crc %08x\n", bytes.size(),
                psx_crc32(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size())));
  return text;
}

TEST(TestDisc, RunsAlikeTranslatedAndInterpretedAndAsCommitted) {
  const std::string expected = file_text(VARNLODE_TEST_DISC_EXPECTED);
  ASSERT_FALSE(expected.empty()) << VARNLODE_TEST_DISC_EXPECTED;
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    const std::filesystem::path card_dir = std::filesystem::absolute(std::string("cards_") + mode.name);
    const DiscRun run = run_disc(mode, card_dir);
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.tty + card_line(card_dir / "card1.mcd"), expected) << run.output;
  }
}

}  // namespace
