// Each refusal of varnlode-generate is one line on standard error naming the
// file, with exit code 1, and leaves neither the translated module nor the
// build folder behind.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/platform/scratch.h"
#include "tests/support/run_command.h"
#include "tools/disc_builder/disc_layout.h"

namespace fs = std::filesystem;

namespace {

// Each case writes a game description into a scratch folder, runs the generator on it as a
// separate command, and compares the exit code, the printed text and the folders left on disk. The
// usual path is describe, then generate, then expect_refused; describe has to come first because
// generate only passes on the path of the game.toml it wrote. Cases that need an executable or a
// disc image put it in the same folder beforehand. The compiler failure at the end makes its own
// checks, because there the translated module is meant to stay.
void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// googletest builds a new fixture object for each test, so tests do not share a folder. The cases
// looped over inside one test do, and a module or build folder left by one of them would also fail
// the next.
class GenerateRefusals : public testing::Test {
 protected:
  fs::path dir() const { return scratch_.path(); }
  fs::path toml() const { return dir() / "game.toml"; }
  fs::path modules() const { return dir() / "generated"; }
  fs::path build() const { return dir() / "build"; }

  // A description of `exe` with load address `load`, more [recompiler] keys
  // and a seeds file of one entry.
  void describe(const std::string& exe, const std::string& extra_game = "", const std::string& extra_recompiler = "",
                const std::string& load = "80010000") {
    write_text(dir() / "seeds.txt", "0x80010000\n");
    // The order of the pieces matters, since a TOML key belongs to the last header above it:
    // extra_game lands in [game], while extra_recompiler comes last and can add plain [recompiler]
    // keys or open a [[recompiler.patch]] table of its own.
    write_text(toml(), fmt::format("[game]\nname = \"Refused\"\nexe = \"{}\"\nload_address = \"{}\"\n"
                                   "text_size = \"2800\"\n{}\n[recompiler]\nseeds = \"seeds.txt\"\nout_dir = \"{}\"\n{}",
                                   exe, load, extra_game, modules().string(), extra_recompiler));
    write_text(dir() / ".gitignore", "");  // the project root: relative paths hang from here
  }

  // The image holds SYSTEM.CNF and nothing else, so whatever boot file `boot_line` names is absent
  // from it.
  fs::path make_disc(const std::string& boot_line) {
    disc_builder::IsoVolume volume;
    disc_builder::IsoFile cnf;
    cnf.disc_path = "SYSTEM.CNF";
    cnf.bytes.assign(boot_line.begin(), boot_line.end());
    volume.files.push_back(cnf);
    std::vector<disc_builder::DataSector> sectors;
    std::string error;
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and do not
    // compile in a function that returns a path.
    EXPECT_TRUE(disc_builder::build_iso(volume, &sectors, &error)) << error;
    const fs::path iso = dir() / "disc.iso";
    EXPECT_TRUE(disc_builder::write_iso(iso, sectors));
    return iso;
  }

  // The build folder goes in through --out, but the module folder is known only from out_dir in
  // the description. `more` is appended as it stands, so it can hold several arguments.
  CommandResult generate(const std::string& more = "") {
    return run_command(fmt::format("{} --game {} --out {} --jobs 2 {}", VARNLODE_GENERATE, toml().string(),
                                   build().string(), more));
  }

  // `before`: the status lines printed ahead of the refusal.
  void expect_refused(const CommandResult& result, const std::string& line, const std::string& before = "") {
    EXPECT_EQ(result.exit_code, 1);
    // The whole output is compared, so one extra warning or progress line fails the case as surely
    // as a wrong message.
    EXPECT_EQ(result.output, before + line + "\n");
    EXPECT_FALSE(fs::exists(modules())) << "module folder left behind";
    EXPECT_FALSE(fs::exists(build())) << "build folder left behind";
  }

  ScratchDir scratch_;
};

TEST_F(GenerateRefusals, ADescriptionThatDoesNotParseGivesTheReadersFirstLine) {
  // Written directly instead of through describe: parsing stops at the empty value, so no seeds
  // file is needed. The expected text includes the TOML parser's own wording.
  write_text(toml(), "[game]\nname = \n");
  expect_refused(generate(), "generate: TOML syntax error in " + toml().string() +
                                 ": [error] toml::parse_key_value_pair: missing value after key-value separator '='");
}

TEST_F(GenerateRefusals, TheExecutable) {
  // 4096 bytes is longer than the 2048-byte PS-X EXE header, so the file is refused for its first
  // eight bytes, the 'xxxxxxxx' in the message, and not for being short.
  write_text(dir() / "junk.exe", std::string(4096, 'x'));
  fs::copy_file(VARNLODE_TEST_DISC_EXE, dir() / "game.exe");
  struct Case {
    const char* label;
    std::string exe, load;
    std::string line;
  };
  // none.exe is never created and no --disc is passed, which leaves the first case no source for a
  // program. In the last case the executable is a real one and only the description's address
  // differs.
  const Case cases[] = {
      {"missing, no disc", "none.exe", "80010000",
       "generate: " + (dir() / "none.exe").string() +
           ": no such executable, and no disc to take SYSTEM.CNF's boot file from"},
      {"not a PS-X EXE", "junk.exe", "80010000",
       "generate: " + (dir() / "junk.exe").string() +
           ": not a PS-X EXE (Invalid magic identifier. Expected 'PS-X EXE', got 'xxxxxxxx')"},
      {"another load address than the description's", "game.exe", "80020000",
       "generate: " + (dir() / "game.exe").string() + ": loads at 0x80010000, but " + toml().string() +
           " says load_address 0x80020000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    describe(c.exe, "", "", c.load);
    expect_refused(generate(), c.line);
  }
}

TEST_F(GenerateRefusals, ADiscWhoseSystemCnfNamesAMissingBootFile) {
  const fs::path disc = make_disc("BOOT = cdrom:\\NONE.EXE;1\r\n");
  // The description has to name a file that does not exist, so that the program is looked for on
  // the disc. The message gives the boot file without the "cdrom:\" prefix and the ";1" version.
  describe("none.exe");
  expect_refused(generate("--disc " + disc.string()),
                 "generate: " + disc.string() + ": SYSTEM.CNF names the boot file NONE.EXE, which is not on the disc");
}

TEST_F(GenerateRefusals, KeysTheRecompilerCannotHonourAreNamed) {
  fs::copy_file(VARNLODE_TEST_DISC_EXE, dir() / "game.exe");
  // Each pair is the line added to the description and the way the refusal names it: the first two
  // repeat the value, the others give the key alone. thunks.txt is never written, so that refusal
  // cannot depend on reading it.
  const std::pair<const char*, const char*> cases[] = {
      {"discovery = \"reachable\"\n", "[recompiler] discovery = \"reachable\""},
      {"strict = false\n", "[recompiler] strict = false"},
      {"hot_funcs = [\"80010000\"]\n", "[recompiler] hot_funcs"},
      {"load_charge_batch = true\n", "[recompiler] load_charge_batch"},
      {"mod_instruction_sites = [\"80010000\"]\n", "[recompiler] mod_instruction_sites"},
      {"bios_thunks = \"thunks.txt\"\n", "[recompiler] bios_thunks"},
  };
  for (const auto& [key, name] : cases) {
    SCOPED_TRACE(key);
    describe("game.exe", "", key);
    expect_refused(generate(), fmt::format("generate: {}: {} is not honoured by this recompiler; remove it to generate",
                                           toml().string(), name));
  }
}

TEST_F(GenerateRefusals, APatchThatDoesNotFindItsWord) {
  fs::copy_file(VARNLODE_TEST_DISC_EXE, dir() / "game.exe");
  const std::string exe = read_text(dir() / "game.exe");
  // The image starts after the 2048-byte header, so these four bytes are the word at 0x80010000.
  // They are joined lowest byte first: 21 F0 A0 03 gives 0x03A0F021. The uint8_t casts stop bytes
  // from 0x80 up being sign-extended over the others.
  const uint32_t word = uint32_t(uint8_t(exe[2048])) | uint32_t(uint8_t(exe[2049])) << 8 |
                        uint32_t(uint8_t(exe[2050])) << 16 | uint32_t(uint8_t(exe[2051])) << 24;
  // Flipping one bit gives a value that is wrong whatever the program holds, for example
  // 0x03A0F020 for 0x03A0F021.
  const uint32_t expected = word ^ 1;
  describe("game.exe", "",
           fmt::format("[[recompiler.patch]]\nid = \"first\"\naddress = \"80010000\"\nexpected = \"{:08X}\"\n"
                       "replacement = \"00000000\"\n",
                       expected));
  // This refusal comes after translation was announced, hence the status line passed as `before`.
  // expect_refused still wants the module folder gone.
  expect_refused(generate(), fmt::format("generate: {}: patch 'first' expects 0x{:08X} at 0x80010000, the image holds "
                                         "0x{:08X}",
                                         (dir() / "game.exe").string(), expected, word),
                 "generate: translating " + (dir() / "game.exe").string() + " into " + (modules() / "game").string() +
                     "\n");
}

TEST_F(GenerateRefusals, ACompilerFailureNamesTheFolderAndLeavesNoProgram) {
  fs::copy_file(VARNLODE_TEST_DISC_EXE, dir() / "game.exe");
  describe("game.exe");
  // CMake puts the launcher in front of the C++ compile commands, and `false` exits with 1 without
  // running the compiler, so the build fails whatever compiler is installed.
  const CommandResult result = generate("--cmake-option -DCMAKE_CXX_COMPILER_LAUNCHER=false");
  EXPECT_EQ(result.exit_code, 1);
  // The text stops at "FAILED: " because what follows depends on which compile fails first. The
  // newline put before it in the search makes the message start a line of its own.
  const std::string first = "generate: " + build().string() + ": the build failed; its first lines:\n  FAILED: ";
  EXPECT_NE(result.output.find("\n" + first), std::string::npos) << result.output;
  EXPECT_FALSE(fs::exists(build())) << "build folder left behind";
  // The module was translated whole before the build began; it stays, whole.
  EXPECT_TRUE(fs::exists(modules() / "game" / "game_tables.cpp"));
  EXPECT_FALSE(fs::exists(modules() / "game.partial"));
}

}  // namespace
