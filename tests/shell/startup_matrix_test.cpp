// The program run as a child process from a scratch folder that holds a copy
// of it, so the files "beside the executable" are the test's own.
#include <gmock/gmock.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/platform.h"

#include "tests/platform/scratch.h"
#include "tests/shell/shell_files.h"
#include "tests/support/run_command.h"

namespace {

namespace fs = std::filesystem;

// The id matches discs that boot SLUS_000.01. The sizes are hexadecimal: text from 0x10000 with
// 0x1000 bytes ends at 0x11000, the overlay floor expected below. The named game.exe exists only
// in the test that writes it.
constexpr const char kGameToml[] =
    "[game]\nname = \"Matrix\"\nid = \"SLUS-00001\"\nexe = \"game.exe\"\nload_address = \"80010000\"\n"
    "text_size = \"1000\"\n[recompiler]\nseeds = \"seeds.txt\"\n";
// This and the constants below are pieces of regular expressions, joined in the order the program
// prints them, so literal parentheses are escaped. The 64 digits are left open because they change
// with the build.
const std::string kBuildLine = "PS1_CALVANE_BUILD:[0-9a-f]{64}\n";
const std::string kStartLines = kBuildLine + "PS1_PGXP_HOOKS:1\nPS1_NATIVE_SETTINGS:1\n";
const std::string kEnteredLines =
    "varnlode: main\\(\\) entered\nvarnlode: execution=ENHANCED identity=[0-9a-f]{64}\n";
// The lines of applying kGameToml.
const std::string kGameLines =
    "varnlode: idle_skip disabled\nvarnlode: overlay_region_floor = 0x11000 \\(game text end\\), text_image_lo = "
    "0x10000\nvarnlode: loaded game config [^\n]*/game.toml \\(Matrix, SLUS-00001\\)\n";
// Expected where neither game.exe nor the disc's boot file supplies a program text.
const std::string kNoTextGuard =
    "varnlode: WARNING: text image guard NOT armed \\(no local EXE, no disc boot EXE\\) \xE2\x80\x94 native text "
    "dispatch will be conservative\n";

// Every test gets its own folder and its own copy of the program. Files a test does not write are
// therefore missing for the program too, and many tests rely on that: without a BIOS or a disc a
// headless run ends by itself with exit code 1.
class StartupMatrix : public testing::Test {
 protected:
  // The members are already set when the body runs, so the folder exists before the copy is made.
  StartupMatrix() { fs::copy_file(VARNLODE_PROGRAM, program_); }

  CommandResult run(const std::string& arguments) {
    // The two variables are removed so that the caller's environment cannot change the result. The
    // arguments are a piece of command line, so a caller writes '' for an empty one.
    return run_command("env -u PS1_CALVANE_FILL_SCREEN -u PSX_HEADLESS " + program_.string() + " " + arguments);
  }
  void install_bios() {
    fs::create_directories(dir_.path() / "bios");
    // The copy refuses to replace an existing file, so a test calls this once.
    fs::copy_file(VARNLODE_OPENBIOS_IMAGE, dir_.path() / "bios" / "openbios.bin");
  }
  // A disc whose SYSTEM.CNF boots the given serial's file.
  fs::path make_disc(const std::string& name, const std::string& boot_file, std::size_t exe_size = 2048) {
    // The default 2048 bytes are just the size of an executable's header, with no text behind it,
    // so such a disc leaves the text guard unarmed.
    return make_disc_with(name, boot_file, std::string(exe_size, '\0'));
  }
  // Builds a disc image from a SYSTEM.CNF and one program file. The source is always stored as
  // MAIN.EXE, and boot_file is only its name on the disc. Both sources are overwritten by the next
  // call, which is harmless because each image is built before the call returns.
  fs::path make_disc_with(const std::string& name, const std::string& boot_file, const std::string& exe) {
    write_text(dir_.path() / "disc-src" / "SYSTEM.CNF", "BOOT = cdrom:\\" + boot_file + ";1\r\n");
    write_text(dir_.path() / "disc-src" / "MAIN.EXE", exe);
    const fs::path disc = dir_.path() / name;
    // The builder takes the image path, then pairs of name on the disc and source file.
    const CommandResult built = run_command(std::string(VARNLODE_DISC_BUILDER) + " " + disc.string() +
                                            " SYSTEM.CNF=" + (dir_.path() / "disc-src" / "SYSTEM.CNF").string() + " " +
                                            boot_file + "=" + (dir_.path() / "disc-src" / "MAIN.EXE").string());
    EXPECT_EQ(built.exit_code, 0) << built.output;
    return disc;
  }
  static void expect_matches(const CommandResult& result, const std::string& pattern) {
    // The pattern must cover the whole output, so an unexpected line anywhere fails the test.
    EXPECT_THAT(result.output, testing::MatchesRegex(pattern));
  }
  // The whole output (standard output, then standard error) and exit code of one run.
  void expect_run(const std::string& arguments, int exit_code, const std::string& pattern) {
    const CommandResult result = run(arguments);
    EXPECT_EQ(result.exit_code, exit_code) << arguments;
    expect_matches(result, pattern);
  }

  // Starts the program and reads its output until it holds every wanted line
  // (or the output ends); the output so far.
  std::string start_until_lines(VarnlodeV4::ChildProcess& child, const std::vector<std::string>& arguments,
                                const std::vector<std::string>& wanted) {
    ProcessSpawnOptions options;
    // No shell is involved here, so each argument reaches the program as it stands, without
    // quoting.
    options.argv = {"env", "-u", "PS1_CALVANE_FILL_SCREEN", "-u", "PSX_HEADLESS", program_.string()};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.capture_output = true;
    std::string error;
    EXPECT_TRUE(platform_process_spawn(options, child, error)) << error;
    std::string output;
    // The newline is part of the search, so a line that has only half arrived does not count. The
    // text before it may be just the tail of a line. The whole output is searched each time,
    // because a line can be split between two chunks.
    const auto all_seen = [&] {
      for (const std::string& line : wanted)
        if (output.find(line + "\n") == std::string::npos) return false;
      return true;
    };
    // The lines are checked before reading, so nothing more is read once they are all there; a
    // running guest may have nothing further to print.
    while (!all_seen() && read_more(child, output)) {
    }
    return output;
  }
  static bool read_more(VarnlodeV4::ChildProcess& child, std::string& output) {
    char chunk[4096];
    const long count = platform_process_read_output(child, chunk, sizeof chunk);
    // Zero and negative counts both end the reading, so the end of the output and an error look
    // the same to the callers.
    if (count <= 0) return false;
    output.append(chunk, static_cast<std::size_t>(count));
    return true;
  }
  // Runs the program until its output holds every wanted line, then ends it
  // (a run that plays the guest ends only when stopped); the output so far.
  std::string run_until_lines(const std::vector<std::string>& arguments, const std::vector<std::string>& wanted) {
    VarnlodeV4::ChildProcess child;
    const std::string output = start_until_lines(child, arguments, wanted);
    // Ends the whole process group. The exit code of a run stopped this way says nothing, so tests
    // that check it use run() or wait for the child themselves.
    platform_process_kill_group(child);
    return output;
  }

  // Must stay above program_, whose initializer uses the folder's path; members are initialized in
  // the order they are declared.
  ScratchDir dir_;
  fs::path program_ = dir_.path() / "varnlode";
};

TEST_F(StartupMatrix, RuntimeProbeAnswersAloneAnywhere) {
  // Both files would leave a trace if they were read: the store with fill=0 and a description that
  // does not parse. The probe must print its one line regardless, and it also wins over the
  // settings probe when both are asked for.
  write_text(dir_.path() / "calvane-port.ini", "fill=0\n");
  write_text(dir_.path() / "game.toml", "[game\n");
  for (const char* arguments : {"--calvane-runtime-info", "--headless --calvane-runtime-info --calvane-settings-info"}) {
    expect_run(arguments, 0, kBuildLine);
  }
}

TEST_F(StartupMatrix, SettingsProbePrintsStoreInByteOrder) {
  // The comment and the line without "=" are dropped. The rest is sorted by byte value, not by
  // alphabet: 'B' (0x42) comes before 'a' (0x61) and 'f' (0x66). The fill value then sets the
  // effective one.
  write_text(dir_.path() / "calvane-port.ini", "# c\nfill=0\nB=x\na=y\nbad\n");
  expect_run("--calvane-settings-info", 0, kStartLines + "B=x\na=y\nfill=0\neffective_fill=0\n");
}

TEST_F(StartupMatrix, SettingsProbeWithEmptyStore) {
  // Without a store no pairs are printed and the fill counts as on.
  expect_run("--calvane-settings-info", 0, kStartLines + "effective_fill=1\n");
}

TEST_F(StartupMatrix, PluginAuditWithoutManifestsFails) {
  // Having no manifests at all is a failure, not an empty success. The registered count and the
  // UNDECLARED lines depend on the plugins built in, so the pattern accepts any number of them.
  expect_run("--audit-mod-plugins --headless", 1,
             kStartLines + kEnteredLines +
                 "mod plugin audit: 0 manifest\\(s\\), 0 declared id\\(s\\), [0-9]+ registered id\\(s\\)\n"
                 "(  UNDECLARED \\(can never run\\): [^\n]+\n)*mod plugin audit: FAIL\n");
}

TEST_F(StartupMatrix, MissingBundledBios) {
  // The folder holds the program alone: with no game.toml the lines of the game description are
  // absent, and the run stops at the BIOS before it asks for a disc.
  expect_run("--headless", 1, kStartLines + kEnteredLines +
                             "Bundled BIOS Missing: This build ships its own BIOS \\([^)]+\\), but the bundled image "
                             "is missing or does not match.\n\nExpected next to the executable:\nbios/openbios.bin\n\n"
                             "Reinstall or rebuild.\nvarnlode: no BIOS selected; exiting.\n");
}

TEST_F(StartupMatrix, MissingDiscHeadlessRefusesToPrompt) {
  write_text(dir_.path() / "game.toml", kGameToml);
  // With the BIOS in place, the disc is the only thing missing. A headless run must end with the
  // advice instead of waiting for an answer.
  install_bios();
  expect_run("--headless", 1, kStartLines + kEnteredLines + kGameLines +
                             "varnlode: headless \xE2\x80\x94 cannot prompt for 'Select Matrix disc image \\(.cue / "
                             ".bin / .img / .iso / .car / .chd\\)'.\n  Supply it on the command line:  --disc <path>   "
                             "\\(or set it in game.toml\\).\nvarnlode: no disc image selected; exiting.\n");
}

TEST_F(StartupMatrix, MissingDiscArgumentIsNotFoundWithoutFallingBack) {
  write_text(dir_.path() / "game.toml", kGameToml);
  const fs::path good = make_disc("good.iso", "SLUS_000.01");
  // A usable disc is remembered here on purpose: if the program fell back to it, the run would
  // start instead of ending with code 1.
  write_text(dir_.path() / "disc.cfg", "good.iso\r\n");
  const CommandResult result = run("--headless --disc " + (dir_.path() / "none.cue").string());
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.output.find("Disc Image Not Found: "), std::string::npos) << result.output;
  // The message is searched as plain text, so the path needs no escaping. It must show the path as
  // typed on the command line.
  EXPECT_NE(result.output.find("\n\nSelected path:\n" + (dir_.path() / "none.cue").string() + "\n"),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("varnlode: no disc image selected; exiting.\n"), std::string::npos);
}

TEST_F(StartupMatrix, RememberedDiscAndBuiltInBiosLoad) {
  write_text(dir_.path() / "game.toml", kGameToml);
  make_disc("good.iso", "SLUS_000.01");
  // Only the first line names the disc. Its carriage return must be dropped, or no file would
  // match, and the relative name is found beside the program.
  write_text(dir_.path() / "disc.cfg", "good.iso\r\nignored\n");
  install_bios();
  // The build's only backend is its own: a typed BIOS is not used.
  const std::string loading = "varnlode runtime: loading BIOS from " + (dir_.path() / "bios" / "openbios.bin").string();
  // The run would go on playing, so it is ended once the BIOS line is seen. The typed file does
  // not exist, yet the installed image is loaded.
  const std::string output = run_until_lines({"--headless", "--bios", "elsewhere.bin"}, {loading});
  EXPECT_EQ(output.find("Disc Image"), std::string::npos) << output;
  EXPECT_NE(output.find(loading + "\n"), std::string::npos) << output;
}

TEST_F(StartupMatrix, DiscOfAnotherGameWarnsOnceAndIsUsed) {
  write_text(dir_.path() / "game.toml", kGameToml);
  // SLES_999.99 becomes the serial SLES-99999, which differs from the configured id and makes the
  // region PAL.
  const fs::path other = make_disc("other.iso", "SLES_999.99");
  install_bios();
  const std::string output =
      run_until_lines({"--headless", "--disc", other.string()}, {"varnlode: headless frontend enabled"});
  const std::string warning =
      "Disc Image Warning: The disc header is readable, but it does not contain the expected game ID SLUS-00001 in the "
      "early disc metadata.\n\nThis may be the wrong game or a corrupt image. The runtime will try to run it anyway.\n";
  const std::size_t at = output.find(warning);
  EXPECT_NE(at, std::string::npos) << output;
  // Searching on from just behind the first match shows that the warning is not repeated.
  EXPECT_EQ(output.find(warning, at + 1), std::string::npos);
  EXPECT_NE(output.find("varnlode: disc region PAL (serial SLES-99999)\n"), std::string::npos) << output;
}

// With the game's own BIOS turned off, a player's image must be one the
// build was translated from.
TEST_F(StartupMatrix, ForeignBiosImageIsRefused) {
  // Appended to the same description, so everything but the BIOS choice stays the same.
  write_text(dir_.path() / "game.toml", std::string(kGameToml) + "[runtime]\nopenbios = false\n");
  make_disc("good.iso", "SLUS_000.01");
  install_bios();
  // 524288 bytes are the full 512 KiB of a PlayStation BIOS image, so the right length alone must
  // not let the zeros through.
  write_text(dir_.path() / "mine.bin", std::string(524288, '\0'));
  expect_run("--headless --disc " + (dir_.path() / "good.iso").string() + " --bios " +
                                   (dir_.path() / "mine.bin").string(), 1, kStartLines + kEnteredLines +
                             "varnlode: idle_skip disabled\nvarnlode: overlay_region_floor = [^\n]*\n"
                             "varnlode: loaded game config [^\n]*\n" +
                             "BIOS Mismatch: That BIOS \\(524288 bytes, CRC32 [0-9A-F]{8}\\) is not an image this "
                             "build was compiled from.\n\nThis build accepts: \\(this build ships its own BIOS\\)\n\n"
                             "The compiled-in code would execute against mismatched data and crash.\n"
                             "varnlode: no BIOS selected; exiting.\n");
}

// A typed BIOS path found under "varnlode-v4" two levels above the program.
TEST_F(StartupMatrix, TypedBiosFoundUnderProductFolderAbove) {
  // From a/b, two levels up is the scratch folder itself, so the typed name must resolve to
  // varnlode-v4/mine.bin there.
  const fs::path nested = dir_.path() / "a" / "b";
  fs::create_directories(nested);
  fs::copy_file(program_, nested / "varnlode");
  write_text(nested / "game.toml", std::string(kGameToml) + "[runtime]\nopenbios = false\n");
  write_text(dir_.path() / "varnlode-v4" / "mine.bin", "abc");
  const fs::path disc = make_disc("good.iso", "SLUS_000.01");
  // run() would start the copy in the scratch folder, so the nested copy gets its own command.
  const CommandResult result =
      run_command("env -u PSX_HEADLESS " + (nested / "varnlode").string() + " --headless --disc " + disc.string() +
                  " --bios mine.bin");
  EXPECT_EQ(result.exit_code, 1);
  // The refusal proves that the file was found and read: it names the 3 bytes of "abc" and their
  // CRC32, 352441C2.
  EXPECT_NE(result.output.find("BIOS Mismatch: That BIOS (3 bytes, CRC32 352441C2)"), std::string::npos)
      << result.output;
}

TEST_F(StartupMatrix, MissingPlayerBiosHeadlessRefusesToPrompt) {
  write_text(dir_.path() / "game.toml", std::string(kGameToml) + "[runtime]\nopenbios = false\n");
  make_disc("good.iso", "SLUS_000.01");
  // The disc is given and no BIOS is, so the refusal can concern only the BIOS. It must name
  // --bios, not --disc, as the way to supply it.
  const CommandResult result = run("--headless --disc " + (dir_.path() / "good.iso").string());
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.output.find("Matrix \xE2\x80\x94 PlayStation BIOS needed: Matrix requires a PlayStation BIOS."),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("varnlode: headless \xE2\x80\x94 cannot prompt for 'Matrix \xE2\x80\x94 Step 1 of 2: "
                               "select PlayStation BIOS ((this build ships its own BIOS))'.\n  Supply it on the "
                               "command line:  --bios <path>"),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("varnlode: no BIOS selected; exiting.\n"), std::string::npos);
}

// Headless with the built-in BIOS and a disc: the devices come up, the guest
// runs from the reset vector and the BIOS's own TTY lines arrive.
TEST_F(StartupMatrix, HeadlessRunStartsTheGuest) {
  write_text(dir_.path() / "game.toml", kGameToml);
  make_disc("good.iso", "SLUS_000.01");
  install_bios();
  // Both lines are awaited: the first shows that execution began, the second that the guest got
  // far enough to print through its own console.
  const std::string output =
      run_until_lines({"--headless", "--disc", (dir_.path() / "good.iso").string()},
                      {"varnlode runtime: executing from PC=0xBFC00000", "tty: OpenBIOS kernel ready"});
  // Each line is looked for by itself, so their order and whatever is printed between them do not
  // matter.
  for (const char* line : {"varnlode: renderer backend requested: opengl (headless)\n",
                           "varnlode: disc region NTSC-U (serial SLUS-00001)\n", "varnlode: headless frontend enabled\n",
                           "varnlode runtime: executing from PC=0xBFC00000\n", "tty: OpenBIOS kernel ready\n"})
    EXPECT_NE(output.find(line), std::string::npos) << line << " in\n" << output;
  EXPECT_EQ(output.find("Disc Image"), std::string::npos) << output;
}

// This build has no netplay transport: an admitted session fails to start.
TEST_F(StartupMatrix, NetplayRefusals) {
  write_text(dir_.path() / "game.toml", kGameToml);
  make_disc("good.iso", "SLUS_000.01");
  install_bios();
  const std::string disc = (dir_.path() / "good.iso").string();
  // The complete output up to the point where netplay begins. Both refusals must come after the
  // devices are up and add exactly one line to it.
  const std::string settled = kStartLines + kEnteredLines + kGameLines +
                              "varnlode runtime: loading BIOS from [^\n]*\n"
                              "varnlode: renderer backend requested: opengl \\(headless\\)\n"
                              "varnlode: disc region NTSC-U \\(serial SLUS-00001\\)\n" +
                              kNoTextGuard + "varnlode: headless frontend enabled\n";
  // No --netplay is given, but session=1 in the refusal shows that the other network switches ask
  // for a session too. The empty bind is rejected before a start is attempted.
  expect_run("--headless --disc " + disc + " --net-bind '' --net-peer p:1", 1,
             settled + "varnlode: netplay refused \xE2\x80\x94 empty bind \\(bind='' peer='p:1' session=1\\)\n");
  expect_run("--headless --disc " + disc + " --netplay --net-slot 1", 1,
             settled + "varnlode: netplay start failed \\(-1\\) \xE2\x80\x94 This build has no netplay: it was built "
                       "without the netplay library. \\(slot=1 bind=0.0.0.0:7777 peer=\\)\n");
}

// The environment asks for a session before the command line is read; the
// switches override it.
TEST_F(StartupMatrix, NetplayFromTheEnvironment) {
  write_text(dir_.path() / "game.toml", kGameToml);
  make_disc("good.iso", "SLUS_000.01");
  install_bios();
  const std::string environment = "env -u PS1_CALVANE_FILL_SCREEN -u PSX_HEADLESS PSX_NETPLAY=1 PSX_NET_SLOT=1 "
                                  "PSX_NET_BIND=127.0.0.1:9000 PSX_NET_PEER=127.0.0.1:9001 ";
  const std::string arguments = " --headless --disc " + (dir_.path() / "good.iso").string();
  // Plain text for find(), not a pattern, so the parentheses are not escaped here.
  const std::string failed = "varnlode: netplay start failed (-1) \xE2\x80\x94 This build has no netplay: it was built "
                             "without the netplay library. ";
  const CommandResult from_env = run_command(environment + program_.string() + arguments);
  EXPECT_EQ(from_env.exit_code, 1);
  EXPECT_NE(from_env.output.find(failed + "(slot=1 bind=127.0.0.1:9000 peer=127.0.0.1:9001)\n"), std::string::npos)
      << from_env.output;
  // Only the slot is given as a switch, so bind and peer must still come from the environment.
  const CommandResult overridden = run_command(environment + program_.string() + arguments + " --net-slot 0");
  EXPECT_EQ(overridden.exit_code, 1);
  EXPECT_NE(overridden.output.find(failed + "(slot=0 bind=127.0.0.1:9000 peer=127.0.0.1:9001)\n"), std::string::npos)
      << overridden.output;
  // An empty value leaves the default.
  const CommandResult empty_bind = run_command(environment + "PSX_NET_BIND= " + program_.string() + arguments);
  EXPECT_NE(empty_bind.output.find(failed + "(slot=1 bind=0.0.0.0:7777 peer=127.0.0.1:9001)\n"), std::string::npos)
      << empty_bind.output;
}

TEST_F(StartupMatrix, GameOptionsArmOrAreIgnored) {
  write_text(dir_.path() / "game.toml", kGameToml);
  write_text(dir_.path() / "game_options.toml", "[[option]]\nname = \"speed\"\naddr = \"0x80010000\"\nsize = 1\n");
  // The options file is named after the game id. The closing (.|\n)* takes the rest of the output:
  // with no BIOS installed the run still ends with code 1.
  expect_run("--headless", 1,
             kStartLines + kEnteredLines + kGameLines + "varnlode: game options persistence armed \\(1 field\\(s\\)\\) -> " +
                 (dir_.path() / "SLUS-00001.options").string() + "\n(.|\n)*");
  // The unclosed bracket makes the file invalid; it must be reported as ignored.
  write_text(dir_.path() / "game_options.toml", "[[option]\n");
  const CommandResult broken = run("--headless");
  EXPECT_NE(broken.output.find("varnlode: game_options.toml ignored: "), std::string::npos) << broken.output;
}

// Ending before the game's code ran must not write its options, which still
// read as zeros from guest memory.
TEST_F(StartupMatrix, EarlyExitKeepsSavedGameOptions) {
  write_text(dir_.path() / "game.toml", kGameToml);
  write_text(dir_.path() / "game_options.toml", "[[option]]\nname = \"speed\"\naddr = \"0x80010000\"\nsize = 1\n");
  // A value other than zero, because a wrong save would read the option from untouched guest
  // memory and write 0 over it.
  const std::string saved = "format_version=1\nspeed=5\n";
  write_text(dir_.path() / "SLUS-00001.options", saved);
  make_disc("good.iso", "SLUS_000.01");
  install_bios();
  // The failing netplay start ends the run through the program's own exit path, after the options
  // were loaded and before the game ran. Killing the child instead would not exercise that path.
  const CommandResult result = run("--headless --netplay --disc " + (dir_.path() / "good.iso").string());
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.output.find("varnlode: netplay start failed"), std::string::npos) << result.output;
  EXPECT_EQ(read_text(dir_.path() / "SLUS-00001.options"), saved);
}

TEST_F(StartupMatrix, BadGameDescription) {
  write_text(dir_.path() / "game.toml", "[game\n");
  // The file beside the program is reported under the same "--game" wording although no such
  // switch was typed. What follows that line is left open.
  expect_run("--headless", 1, kStartLines + kEnteredLines + "varnlode: failed to load --game " +
                             (dir_.path() / "game.toml").string() + ": [^\n]*\n(.|\n)*");
}

TEST_F(StartupMatrix, BrokenSettingsFileIsQuarantined) {
  write_text(dir_.path() / "settings.toml", "[video\n");
  // The file must be moved aside with its text unchanged, so the player can still repair it, and
  // the next start no longer meets it.
  const CommandResult result = run("--headless");
  EXPECT_FALSE(fs::exists(dir_.path() / "settings.toml"));
  EXPECT_EQ(read_text(dir_.path() / "settings.toml.bad"), "[video\n");
  EXPECT_NE(result.output.find("Settings file ignored: settings.toml has a TOML syntax error"), std::string::npos)
      << result.output;
}

// An absolute --memcard-dir is used as given, not joined to the program folder.
TEST_F(StartupMatrix, AbsoluteMemcardDir) {
  // Neither level exists yet, so the program has to create the parent as well. This happens before
  // the run ends for want of a BIOS.
  const fs::path cards = dir_.path() / "elsewhere" / "cards";
  const CommandResult made = run("--headless --memcard-dir " + cards.string());
  EXPECT_TRUE(fs::is_directory(cards));
  EXPECT_NE(made.output.find("varnlode: CLI writable-state directory = " + cards.string() + "\n"), std::string::npos)
      << made.output;
  // A plain file stands where a folder is needed, so creating "cards" below it fails on every
  // system and for every user.
  write_text(dir_.path() / "blocker", "");
  const CommandResult refused = run("--headless --memcard-dir " + (dir_.path() / "blocker" / "cards").string());
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.output.find("varnlode: cannot create --memcard-dir " + (dir_.path() / "blocker" / "cards").string() +
                                ": "),
            std::string::npos)
      << refused.output;
}


// The boot file SYSTEM.CNF names (its "cdrom:" in any case) gives the text
// image when the game's own exe is not beside the description.
// The guard arms from the executable the build's game module was translated
// from; another program at the same address is refused with one line.
std::string game_module_exe() { return read_text(VARNLODE_GAME_MODULE_EXE); }
// The first 2048 bytes of the file are its header and are not loaded, so the text ends at the load
// address plus the rest: a file of 6144 bytes gives 0x80011000. The file must hold at least 2048
// bytes, or the subtraction wraps around.
std::string armed_end(const std::string& exe) { return fmt::format("0x{:08X}", 0x80010000u + unsigned(exe.size() - 2048)); }

TEST_F(StartupMatrix, TextGuardArmedFromTheDiscBootFile) {
  write_text(dir_.path() / "game.toml", kGameToml);
  const std::string exe = game_module_exe();
  // The boot name differs from the serial, so the guard must follow SYSTEM.CNF and not look for
  // SLUS_000.01. No game.exe is written, which leaves the disc as the only source.
  const fs::path disc = make_disc_with("good.iso", "MAIN.EXE", exe);
  install_bios();
  const std::string armed = "varnlode: text image guard armed (0x80010000.." + armed_end(exe) + ", disc MAIN.EXE)";
  const std::string output = run_until_lines({"--headless", "--disc", disc.string()}, {armed});
  EXPECT_NE(output.find(armed + "\n"), std::string::npos) << output;
}

// A damaged directory gives the boot file 0xFFFFF000 bytes: with memory as
// short as a small machine's the read is refused with its line and the run
// goes on as with any unbootable disc, without an abort.
TEST_F(StartupMatrix, TextGuardRefusesABootFileLongerThanTheDiscWithLittleMemory) {
  write_text(dir_.path() / "game.toml", kGameToml);
  const fs::path disc = make_disc("damaged.iso", "MAIN.EXE", 4096);
  {
    // The stream lives in this block only, so the change is written out to the file before the
    // program opens it.
    std::fstream image(disc, std::ios::in | std::ios::out | std::ios::binary);
    // The iterators work on the buffer directly and leave the stream's end-of-file state unset, so
    // it can still seek and write afterwards.
    std::string bytes{std::istreambuf_iterator<char>(image), std::istreambuf_iterator<char>()};
    // The first match has to be the directory entry, since the text of SYSTEM.CNF holds the same
    // name.
    const size_t name = bytes.find("MAIN.EXE;1");
    ASSERT_NE(name, std::string::npos);
    // ISO 9660 stores the length twice, low byte first and then high byte first. Both copies say
    // 0xFFFFF000, which is the 4294963200 in the expected message.
    const char length[8] = {0x00, char(0xF0), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xF0), 0x00};
    // In a directory record the name starts at byte 33 and the data length at byte 10, so going
    // back 33 and on 10 lands on the length.
    image.seekp(std::streamoff(name - 33 + 10));
    image.write(length, sizeof length);
  }
  install_bios();
  VarnlodeV4::ChildProcess child;
  ProcessSpawnOptions options;
#if defined(__SANITIZE_ADDRESS__)
  // The address sanitizer's shadow memory needs more address space than a
  // small machine has; its allocator's own limit stands in for it.
  const std::string limit = "",
                    limit_env = "ASAN_OPTIONS=\"$ASAN_OPTIONS:max_allocation_size_mb=1000:allocator_may_return_null=1\" ";
#else
  // The limit counts in KiB, so this is about 1 GB of address space, far below the 4 GB the
  // directory claims.
  const std::string limit = "ulimit -v 1000000; ", limit_env = "";
#endif
  // ulimit belongs to the shell, so a shell has to set it. exec then replaces that shell with the
  // program, which inherits the limit. The quotes keep paths with spaces whole.
  options.argv = {"sh", "-c",
                  limit + "exec env -u PS1_CALVANE_FILL_SCREEN -u PSX_HEADLESS " + limit_env + "'" + program_.string() +
                      "' --headless --disc '" + disc.string() + "'"};
  options.capture_output = true;
  std::string error;
  ASSERT_TRUE(platform_process_spawn(options, child, error)) << error;
  const std::string refused =
      "varnlode: text image guard: boot file MAIN.EXE claims 4294963200 bytes, more than the disc and RAM hold; not "
      "read\n";
  std::string output;
  // Reading on to the first executed address shows that the refusal did not end the run.
  while (output.find("varnlode runtime: executing from PC=0xBFC00000") == std::string::npos && read_more(child, output)) {
  }
  platform_process_kill_group(child);
  // Joined into one search, so the warning must follow the refusal directly.
  EXPECT_NE(output.find(refused + "varnlode: WARNING: text image guard NOT armed"), std::string::npos) << output;
  EXPECT_NE(output.find("varnlode runtime: executing from PC=0xBFC00000"), std::string::npos) << output;
}

TEST_F(StartupMatrix, TextGuardArmedFromTheLocalExe) {
  write_text(dir_.path() / "game.toml", kGameToml);
  const std::string exe = game_module_exe();
  // The name is the one kGameToml gives as exe. The disc's boot file has no text of its own, so
  // the guard can arm only from this file.
  write_text(dir_.path() / "game.exe", exe);
  const fs::path disc = make_disc("good.iso", "SLUS_000.01");
  install_bios();
  const std::string armed = "varnlode: text image guard armed (0x80010000.." + armed_end(exe) + ", local EXE)";
  const std::string output = run_until_lines({"--headless", "--disc", disc.string()}, {armed});
  EXPECT_NE(output.find(armed + "\n"), std::string::npos) << output;
}

TEST_F(StartupMatrix, AnotherProgramAtTheModulesAddressRunsInterpreted) {
  write_text(dir_.path() / "game.toml", kGameToml);
  // A header's 2048 bytes and 4096 of text, which is the 0x1000 the description names. The text is
  // all zeros, so it lies where the module expects its program but does not match it.
  const fs::path disc = make_disc("good.iso", "MAIN.EXE", 2048 + 4096);
  install_bios();
  const std::string output =
      run_until_lines({"--headless", "--disc", disc.string()}, {"at 0x00010000); the game runs interpreted"});
  // The leading newline ties the match to the start of a line. The hashes and the path of the disc
  // are left open.
  EXPECT_THAT(output, testing::ContainsRegex("\nvarnlode: game module test_disc \\(image [0-9a-f]{16} at "
                                             "0x00010000\\) was not translated from [^\n]*:MAIN.EXE \\(image "
                                             "[0-9a-f]{16} at 0x00010000\\); the game runs interpreted\n"));
  EXPECT_EQ(output.find("text image guard armed"), std::string::npos) << output;
}

// Values mods own on this system are cleared from the player's settings with
// a line each; a broken environment value is named and ignored.
TEST_F(StartupMatrix, LegacySettingsAreClampedWithTheirLines) {
  // The first three values are valid but belong to mods, while 9.0 lies above the upper bound of
  // 8. Each must get its own line, and none may stop the others from being handled.
  write_text(dir_.path() / "settings.toml",
             "[video]\naspect_ratio = \"16:9\"\nauto_skip_fmv = true\nframe_interpolation = true\n"
             "fov_scale = 9.0\n");
  // The variable has to be set for this one run, so the command is written out instead of using
  // run(). "abc" is no number and must be quoted back in the message.
  const CommandResult result = run_command("env -u PSX_HEADLESS PSX_GTE_FOV_SCALE=abc " + program_.string() +
                                           " --headless");
  for (const char* line : {"varnlode: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n",
                           "varnlode: Frame interpolation is mod-owned for this title; ignoring the legacy Settings "
                           "value\n",
                           "varnlode: widescreen is mod-owned on PSX; clamping display aspect 16:9 -> 4:3\n",
                           "varnlode: settings.toml [video] fov_scale 9 ignored (must be > 0 and <= 8)\n",
                           "varnlode: PSX_GTE_FOV_SCALE=\"abc\" ignored (must be a number > 0 and <= 8)\n"})
    EXPECT_NE(result.output.find(line), std::string::npos) << line << " in\n" << result.output;
}

// A termination signal ends the run in order at the next guest frame (through
// exit, so the exit handlers run): exit code 0.
TEST_F(StartupMatrix, TerminationSignalEndsTheRunInOrder) {
  write_text(dir_.path() / "game.toml", kGameToml);
  const fs::path disc = make_disc("good.iso", "SLUS_000.01");
  install_bios();
  VarnlodeV4::ChildProcess child;
  // run_until_lines() would kill the child, so the start is made separately and the child stays
  // alive for the signal. Waiting for the first executed address makes sure the guest is running
  // when it arrives.
  std::string output = start_until_lines(child, {"--headless", "--disc", disc.string()},
                                         {"varnlode runtime: executing from PC=0xBFC00000"});
  // The program runs under env, which replaces itself with it: same process.
  ASSERT_EQ(kill(child.pid(), SIGTERM), 0);
  // Reads until the output ends, which collects the closing message and keeps the child from
  // blocking on a full pipe.
  while (read_more(child, output)) {
  }
  int exit_code = -1;
  // A process that died from the signal itself would not count as exited. The -1 set before shows
  // that the code was really filled in.
  ASSERT_EQ(platform_process_wait(child, -1, &exit_code), ProcessWaitResult::exited);
  EXPECT_EQ(exit_code, 0) << output;
  EXPECT_NE(output.find("varnlode: stop requested by signal 15; exiting\n"), std::string::npos) << output;
}

}  // namespace
