// The start-up's choice of the overlay compiler: the toolchain beside the
// program, the configured commands and tier, and the environment's
// override and switch-off, seen in the lines printed and whether the
// pipeline is configured; and the default command run as the child.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/game_config.h"
#include "overlay/overlay.h"

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  // A file that does not exist reads as empty text, so the comparison fails instead of an
  // exception being thrown.
  s << in.rdbuf();
  return s.str();
}

// A program folder whose toolchain's driver is a script recording its
// arguments, and whose compiler.txt names an existing compiler.
fs::path program_with_toolchain(const fs::path& dir) {
  const fs::path toolchain = dir / "overlay_toolchain";
  fs::create_directories(toolchain);
  // The script writes "$@" one argument per line, without its own path, and then reports a run
  // with nothing to do, which counts as a success. The temporary stream closes at the end of the
  // statement, so the script is complete before it can be run.
  std::ofstream(toolchain / "overlay_compile") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << (dir / "args.txt").string()
                                               << "\"\necho 'PSX_SHARD_RESULT ok=0 failed=0 skipped=0'\n";
  // A freshly written file is not executable, and the pipeline starts the driver as a program.
  fs::permissions(toolchain / "overlay_compile", fs::perms::owner_all);
  // The trailing blank and carriage return are deliberate: the tests expect plain /bin/sh to be
  // reported and passed on.
  std::ofstream(toolchain / "compiler.txt") << "/bin/sh \r\n";
  return dir;
}

struct Outcome {
  bool configured;
  std::string printed;
};

Outcome configure(const fs::path& program_dir, const GameConfig& game, const std::vector<std::string>& args) {
  testing::internal::CaptureStdout();
  const bool configured = overlay_autocompile_configure(
      {args, game, program_dir, (program_dir / "cache").string(), (program_dir / "captures.json").string()});
  return {configured, testing::internal::GetCapturedStdout()};
}

TEST(OverlayAutocompileSetup, ToolchainSettingsAndEnvironmentChooseTheCommand) {
  const fs::path bare = fs::current_path() / "bare";
  fs::create_directories(bare);
  const fs::path equipped = program_with_toolchain(fs::current_path() / "equipped");
  const std::string toolchain = (equipped / "overlay_toolchain").string();
  // A null env_cmd or env_off means the variable is removed, and a null configured_cmd leaves the
  // setting absent. Each text in lines need only occur somewhere in the output, so an entry may
  // stop before a part that varies, as after "cache=".
  struct Case {
    const char* name;
    fs::path program_dir;
    const char* backend;
    const char* configured_cmd;
    const char* env_cmd;
    const char* env_off;
    bool configured;
    std::vector<std::string> lines;
  };
  // The rows also fix precedence: the switch-off wins even with a command in the environment,
  // while a switch of "0" counts as not set. With no toolchain, an explicit gcc stays silent, but
  // an empty backend falls to the tcc tier and says what it lacks.
  const Case cases[] = {
      {"gcc wanted, nothing to run", bare, "gcc", nullptr, nullptr, nullptr, false, {}},
      {"bundled toolchain",
       equipped,
       "",
       nullptr,
       nullptr,
       nullptr,
       true,
       {"varnlode: gcc tier using bundled toolchain (" + toolchain + ") with /bin/sh\n",
        "varnlode: overlay autocompile enabled (gcc); cache="}},
      {"configured command",
       bare,
       "gcc",
       "/bin/true --recompiler /bin/sh",
       nullptr,
       nullptr,
       true,
       {"varnlode: overlay autocompile interpreter: /bin/true\n", "varnlode: overlay autocompile enabled (gcc)"}},
      {"environment command",
       bare,
       "",
       nullptr,
       "/bin/true",
       nullptr,
       true,
       {"varnlode: overlay autocompile command overridden by environment\n"}},
      {"switched off",
       equipped,
       "",
       nullptr,
       "/bin/true",
       "1",
       false,
       {"varnlode: overlay autocompile disabled by environment\n"}},
      {"switch left on by 0", equipped, "", nullptr, nullptr, "0", true, {"varnlode: overlay autocompile enabled"}},
      {"no compiler found: the tcc tier",
       bare,
       "",
       nullptr,
       nullptr,
       nullptr,
       false,
       {"varnlode: tcc tier active but no bundled toolchain at " + (bare / "overlay_toolchain").string() +
        " (overlay gaps -> interpreter)\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameConfig game;
    game.name = "Setup test";
    game.project_root = c.program_dir;
    game.settings_defaults.overlay_backend = c.backend;
    if (c.configured_cmd) {
      // The flag goes with the text, so that an absent command differs from an empty one.
      game.settings_defaults.has_overlay_autocompile_cmd = true;
      game.settings_defaults.overlay_autocompile_cmd = c.configured_cmd;
    }
    // Both variables are set or removed in every round, so no row inherits them from the row
    // before or from the shell that started the tests.
    c.env_cmd ? setenv("PSX_OVERLAY_AUTOCOMPILE_CMD", c.env_cmd, 1) : unsetenv("PSX_OVERLAY_AUTOCOMPILE_CMD");
    c.env_off ? setenv("PSX_OVERLAY_AUTOCOMPILE_OFF", c.env_off, 1) : unsetenv("PSX_OVERLAY_AUTOCOMPILE_OFF");
    const Outcome outcome = configure(c.program_dir, game, {"varnlode"});
    EXPECT_EQ(outcome.configured, c.configured) << outcome.printed;
    for (const std::string& line : c.lines) EXPECT_NE(outcome.printed.find(line), std::string::npos) << outcome.printed;
    // The loop above checks nothing for an empty list; such a row demands complete silence.
    if (c.lines.empty()) {
      EXPECT_EQ(outcome.printed, "");
    }
  }
  // The environment belongs to the whole process, so a later test in it would otherwise see the
  // last row's values.
  unsetenv("PSX_OVERLAY_AUTOCOMPILE_CMD");
  unsetenv("PSX_OVERLAY_AUTOCOMPILE_OFF");
}

TEST(OverlayAutocompileSetup, DefaultCommandRunsInTheProjectFolderWithTheGameAsTyped) {
  const fs::path dir = program_with_toolchain(fs::current_path() / "program");
  GameConfig game;
  game.name = "Setup test";
  game.project_root = dir;
  // The "./" inside the game path is there to show that the path reaches the child as typed, not
  // normalized.
  ASSERT_TRUE(configure(dir, game, {"varnlode", "--game", "games/./game.toml"}).configured);
  ASSERT_EQ(overlay_autocompile_launch(), 1);
  // At most 500 rounds of 10 ms, about 5 s, so a run that hangs fails the check below instead of
  // blocking.
  for (int i = 0; i < 500 && overlay_autocompile_busy(); ++i) {
    overlay_autocompile_poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(overlay_autocompile_busy());
  const std::string toolchain = (dir / "overlay_toolchain").string();
  // The complete list in order, so an added, dropped or split argument fails. The toolchain paths
  // need not exist here, since the script only records them; the last value is the compiler named
  // in compiler.txt, trimmed.
  EXPECT_EQ(read_text(dir / "args.txt"),
            "--captures\n" + (dir / "captures.json").string() + "\n--game-toml\ngames/./game.toml\n--recompiler\n" +
                toolchain + "/varnlode-game\n--runtime-include\n" + toolchain + "/include\n--project-root\n" +
                toolchain + "\n--out-dir\n" + dir.string() + "/cache\n--compiler\ngcc\n--gcc\n/bin/sh\n");
  EXPECT_EQ(overlay_autocompile_pipeline_counters().consecutive_fails, 0u);
}

}  // namespace
