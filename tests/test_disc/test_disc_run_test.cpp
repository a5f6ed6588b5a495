// The bundled test disc run by varnlode headless, from the reset vector, in
// three ways: its code translated (game module and BIOS), with
// PSX_FORCE_INTERP, and without its game description (the BIOS translated,
// the game's code interpreted). Each run is read until the program's last
// milestone; its TTY lines and memory card must be the same in every mode
// and equal to the committed transcript.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/core.h"

extern char** environ;

namespace {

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

std::vector<std::string> child_environment(const Mode& mode) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("PSX_", 0) != 0 && entry.rfind("VARNLODE_", 0) != 0) env.push_back(entry);
  }
  if (mode.environment[0] != '\0') env.emplace_back(mode.environment);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// Starts varnlode with its output on a pipe, reads lines until the last
// milestone (or the end of its output), then ends it.
DiscRun run_disc(const Mode& mode, const std::filesystem::path& card_dir) {
  std::vector<std::string> args = {VARNLODE_EXECUTABLE, "--headless", "--disc", VARNLODE_TEST_DISC,
                                    "--memcard-dir", card_dir.string()};
  if (mode.with_game) {
    args.emplace_back("--game");
    args.emplace_back(VARNLODE_TEST_DISC_GAME);
  }
  std::vector<std::string> env = child_environment(mode);
  std::vector<char*> argv = pointers(args), envp = pointers(env);

  DiscRun run;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return run;
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_fds[1], 1);
    dup2(pipe_fds[1], 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  FILE* from_child = fdopen(pipe_fds[0], "r");
  char line[1024];
  bool started = false;
  while (child > 0 && std::fgets(line, sizeof line, from_child) != nullptr) {
    const std::string text = line;
    run.output += text;
    if (text.rfind("tty: test disc: start", 0) == 0) started = true;
    if (started && text.rfind(kTtyPrefix, 0) == 0) run.tty += text;
    if (text.rfind(kLastLine, 0) == 0) {
      run.finished = true;
      break;
    }
  }
  if (child > 0) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  std::fclose(from_child);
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
