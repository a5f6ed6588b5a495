/*
 * Runs the command-line parser on argument lists written in place and checks the options, netplay
 * settings and flags it fills in. The helper puts a program name at index 0 and hands back all
 * three results together, so a case states only what the user would type after it. The fixture
 * takes PSX_HEADLESS out of the environment first, because that variable also decides the headless
 * flag. The split-path cases work on real files in a scratch folder, since the words of a path are
 * joined only as far as the result exists.
 */
#include <gtest/gtest.h>

#include "shell/launch_options.h"
#include "tests/platform/scratch.h"
#include "tests/shell/shell_files.h"

namespace {

struct Parsed {
  LaunchOptions options;
  NetplaySessionSettings netplay;
  LaunchFlags flags;
};

Parsed parse(std::vector<std::string> args) {
  args.insert(args.begin(), "varnlode");
  Parsed parsed;
  shell_parse_command_line(args, parsed.options, parsed.netplay, parsed.flags);
  return parsed;
}

class CommandLine : public testing::Test {
 protected:
  ScratchDir dir_;
  ScopedEnv headless_{"PSX_HEADLESS", nullptr};
};

TEST_F(CommandLine, RendererWordsAndUnknownWordConsumed) {
  EXPECT_EQ(parse({"--renderer", "opengl"}).options.renderer_override, 1);
  EXPECT_EQ(parse({"--renderer", "vulkan"}).options.renderer_override, 2);
  const Parsed misspelt = parse({"--renderer", "openg1"});
  // The unknown word leaves the override at -1 but is still consumed with its switch; left over,
  // it would be taken as a bare argument and select a BIOS.
  EXPECT_EQ(misspelt.options.renderer_override, -1);
  EXPECT_FALSE(misspelt.options.bios_from_command_line);
}

TEST_F(CommandLine, ValueSwitchAsLastArgumentIsIgnored) {
  const Parsed parsed = parse({"--game"});
  EXPECT_FALSE(parsed.options.game_path.has_value());
  EXPECT_FALSE(parsed.options.bios_from_command_line);
}

TEST_F(CommandLine, BareArgumentsAndBiosFlags) {
  const Parsed defaults = parse({});
  EXPECT_EQ(defaults.options.bios_path, "bios/OpenBIOS.BIN");
  EXPECT_FALSE(defaults.options.bios_path_explicit);
  testing::internal::CaptureStderr();
  const Parsed parsed = parse({"first.bin", "-x", "second.bin"});
  // The unknown switch -x is passed over without a line; first.bin has already taken the BIOS, so
  // only second.bin is reported.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "varnlode: ignoring unexpected positional argument after BIOS selection: second.bin\n");
  EXPECT_EQ(parsed.options.bios_path, "first.bin");
  EXPECT_TRUE(parsed.options.bios_from_command_line);
  EXPECT_TRUE(parsed.options.bios_path_explicit);
  EXPECT_EQ(parse({"--bios", "a.bin", "--bios", "b.bin"}).options.bios_path, "b.bin");
}

TEST_F(CommandLine, SplitPathIsJoinedAndLaterSwitchesStillRead) {
  const std::string folder = (dir_.path() / "My").string();
  write_text(dir_.path() / "My Games" / "x.cue", "");
  // Neither word names anything that exists, but joined by one space they give the file written
  // above. Reading --disc afterwards shows the parser stepped past both words.
  const Parsed parsed = parse({"--bios", folder, "Games/x.cue", "--disc", "d.cue"});
  EXPECT_EQ(parsed.options.bios_path, folder + " Games/x.cue");
  EXPECT_EQ(parsed.options.disc_path, "d.cue");
  EXPECT_FALSE(parsed.options.game_path.has_value());
}

TEST_F(CommandLine, PathArgStopsAtLongestExistingRun) {
  std::filesystem::create_directories(dir_.path() / "My");
  const std::string folder = (dir_.path() / "My").string();
  const std::vector<std::string> args{"varnlode", "--disc", folder, "Games/x.cue", "--bios"};
  // The index goes in at the switch and comes back at the last word used: 2 here, because "My"
  // exists while "My Games/x.cue" does not.
  std::size_t index = 1;
  EXPECT_EQ(shell_path_arg(args, index), folder);
  EXPECT_EQ(index, 2u);
  const std::vector<std::string> missing{"varnlode", "--disc", "nowhere", "at all"};
  index = 1;
  // When nothing exists, the first word alone is the path.
  EXPECT_EQ(shell_path_arg(missing, index), "nowhere");
  EXPECT_EQ(index, 2u);
}

TEST_F(CommandLine, FlagsAndNetplaySwitches) {
  const Parsed parsed = parse({"--headless-opengl", "--hidden-window", "--launcher", "--net-slot", "1",
                               "--net-bind", std::string(80, 'b'), "--net-session-id", "4000000000", "--debug-port",
                               "9", "--memcard-dir", "/srv/cards", "--window-title", "T"});
  EXPECT_TRUE(parsed.flags.headless);
  EXPECT_TRUE(parsed.flags.hidden_opengl);
  EXPECT_TRUE(parsed.flags.hidden_window);
  EXPECT_EQ(parsed.netplay.enabled, 1);
  EXPECT_EQ(parsed.netplay.slot, 1);
  EXPECT_EQ(parsed.netplay.bind, std::string(63, 'b'));
  // This id is above 2147483647, so it would not survive a signed 32-bit read.
  EXPECT_EQ(parsed.netplay.session_id, 4000000000u);
  EXPECT_EQ(parsed.options.memcard_dir, "/srv/cards");
  EXPECT_EQ(parsed.options.window_title, "T");
  EXPECT_FALSE(parsed.options.bios_from_command_line);
}

TEST_F(CommandLine, HeadlessFromEnvironment) {
  const struct {
    const char* value;
    bool headless;
  } cases[] = {{"1", true}, {"yes", true}, {"0", false}, {"", false}, {nullptr, false}};
  for (const auto& c : cases) {
    ScopedEnv env("PSX_HEADLESS", c.value);
    EXPECT_EQ(parse({}).flags.headless, c.headless) << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
