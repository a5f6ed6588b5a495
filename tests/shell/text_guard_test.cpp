// The text image guard's sources: the game description's executable when it
// holds more than its header, else the disc's file of that name, else the
// boot file SYSTEM.CNF names (its "cdrom:" in either case); and the warning
// when none is found.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/core.h"
#include "core/mem/mem.h"
#include "shell/text_guard.h"
#include "tools/disc_builder/disc_layout.h"

namespace fs = std::filesystem;

namespace {

// Writes executables and small ISO images to disk, points the guard at them by path, and checks
// what it prints and whether psx_mem_text_guard_armed reports it armed. The files hold filler
// rather than real headers or code, so a source is told apart by its length: the text is what
// follows the first 2048 bytes, and the printed end address shows which file was used. Later tests
// damage a disc's directory entry, or pass a module record whose digest must agree with the
// executable's text.
constexpr uint32_t kLoad = 0x80010000;

std::vector<uint8_t> exe_bytes(size_t size) { return std::vector<uint8_t>(size, 0x5A); }

// The stream closes on return, so the file is complete before the guard opens it.
void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// An ISO holding SYSTEM.CNF with `boot_line` and the files given.
fs::path make_disc(const std::string& name, const std::string& boot_line,
                   const std::vector<std::pair<std::string, size_t>>& files) {
  disc_builder::IsoVolume volume;
  disc_builder::IsoFile cnf;
  cnf.disc_path = "SYSTEM.CNF";
  cnf.bytes.assign(boot_line.begin(), boot_line.end());
  volume.files.push_back(cnf);
  for (const auto& [path, size] : files) {
    disc_builder::IsoFile file;
    file.disc_path = path;
    file.bytes = exe_bytes(size);
    volume.files.push_back(file);
  }
  std::vector<disc_builder::DataSector> sectors;
  std::string error;
  // The function returns a path, so a fatal ASSERT cannot be used here; after a failure the test
  // carries on with whatever was written.
  EXPECT_TRUE(disc_builder::build_iso(volume, &sectors, &error)) << error;
  const fs::path iso = fs::absolute(name);
  EXPECT_TRUE(disc_builder::write_iso(iso, sectors));
  return iso;
}

// Returns what the guard printed on standard output, for tests that pass no module record.
// Messages on standard error are not part of the result.
std::string arm(const fs::path& exe, const fs::path& disc) {
  testing::internal::CaptureStdout();
  shell_arm_text_guard(exe, kLoad, disc);
  return testing::internal::GetCapturedStdout();
}

// A game module's identity record made from `text` at `load`; no code.
struct ModuleRecord {
  GameEntry entry{};
  GameModuleTables tables{};
  ModuleRecord(uint32_t load, const std::vector<uint8_t>& text) {
    // Drops the segment bits, so 0x80010000 and 0xA0010000 both become 0x00010000.
    tables.text_base = load & 0x1FFFFFFF;
    tables.text_bytes = uint32_t(text.size());
    tables.entries = &entry;
    tables.entry_count = 1;
    tables.name = "other_game";
    psx_code_image_digest(load, text.data(), uint32_t(text.size()), tables.image_digest);
  }
};

class TextGuard : public testing::Test {
 protected:
  // Fixes RAM at 2 MB, the 0x200000 bytes that the oversize tests build their lengths from.
  void SetUp() override {
    psx_mem_use_2mb_ram();
    psx_mem_apply_ram_size();
  }
};

TEST_F(TextGuard, NothingToArmFromSaysSo) {
  EXPECT_EQ(arm("", ""),
            "varnlode: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) \xE2\x80\x94 native text "
            "dispatch will be conservative\n");
  EXPECT_EQ(psx_mem_text_guard_armed(), 0);
}

TEST_F(TextGuard, TakesTheLocalExecutableFirst) {
  // The local file has 0x3000 bytes of text and the disc's 0x1000, so an end of 0x80013000 proves
  // the local one was taken.
  write_file("game.exe", exe_bytes(2048 + 0x3000));
  const fs::path disc = make_disc("first.iso", "BOOT = cdrom:\\MAIN.EXE;1\r\n", {{"MAIN.EXE", 2048 + 0x1000}});
  EXPECT_EQ(arm("game.exe", disc), "varnlode: text image guard armed (0x80010000..0x80013000, local EXE)\n");
  EXPECT_EQ(psx_mem_text_guard_armed(), 1);
}

TEST_F(TextGuard, FallsBackToTheDisc) {
  struct Case {
    const char* label;
    const char* exe;  // the description's exe (absent or a header only)
    const char* boot_line;
    const char* expected;
  };
  const Case cases[] = {
      {"boot line", "", "BOOT = cdrom:\\MAIN.EXE;1\r\n", "(0x80010000..0x80011000, disc MAIN.EXE)"},
      {"upper-case device, slash, tab", "", "BOOT\t= CDROM:/MAIN.EXE\tTCB = 4\r\n",
       "(0x80010000..0x80011000, disc MAIN.EXE)"},
      {"local exe of a header only", "short.exe", "BOOT = cdrom:\\MAIN.EXE;1\r\n",
       "(0x80010000..0x80011000, disc MAIN.EXE)"},
      {"the description's exe name on the disc", "elsewhere/OTHER.EXE", "BOOT = cdrom:\\MAIN.EXE;1\r\n",
       "(0x80010000..0x80012000, disc OTHER.EXE)"},
  };
  write_file("short.exe", exe_bytes(2048));
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // MAIN.EXE ends at 0x80011000 and OTHER.EXE at 0x80012000, so the range alone tells which was
    // read. The last case's local path is not created here; just its file name matches the disc.
    const fs::path disc = make_disc("disc" + std::to_string(n++) + ".iso", c.boot_line,
                                    {{"MAIN.EXE", 2048 + 0x1000}, {"OTHER.EXE", 2048 + 0x2000}});
    EXPECT_EQ(arm(c.exe, disc), std::string("varnlode: text image guard armed ") + c.expected + "\n");
  }
}

TEST_F(TextGuard, ABootFileOfAHeaderOnlyOrMissingArmsNothing) {
  // The first pair spells out its type so that the list's type can be deduced. The cases are a
  // file with no text after its header, a name absent from the disc, and a boot line without a
  // device.
  for (const auto& [line, size] : {std::pair<std::string, size_t>{"BOOT = cdrom:\\MAIN.EXE;1\r\n", 2048},
                                   {"BOOT = cdrom:\\NONE.EXE;1\r\n", 4096}, {"BOOT = MAIN.EXE\r\n", 4096}}) {
    SCOPED_TRACE(line);
    const fs::path disc = make_disc("none.iso", line, {{"MAIN.EXE", size}});
    EXPECT_NE(arm("", disc).find("text image guard NOT armed"), std::string::npos);
  }
}

// Gives the directory record of `name` the length `length` (both byte
// orders), as a damaged disc would.
void patch_directory_length(const fs::path& iso, const std::string& name, uint32_t length) {
  std::ifstream in(iso, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  in.close();
  // SYSTEM.CNF's boot line can contain this same text, so taking the first match relies on the
  // directory lying before the file data in the image.
  const size_t at = bytes.find(name + ";1");
  ASSERT_NE(at, std::string::npos);
  const size_t record = at - 33;  // the name follows the record's fixed 33 bytes
  // The length is stored low byte first at offsets 10 to 13 and high byte first at 14 to 17. For
  // 0xFFFFF000, i = 1 writes 0xF0 at offsets 11 and 16.
  for (int i = 0; i < 4; ++i) {
    bytes[record + 10 + i] = char(length >> (8 * i));
    bytes[record + 17 - i] = char(length >> (8 * i));
  }
  // The temporary stream is flushed and closed at the end of this statement, before the caller
  // hands the image to the guard.
  std::ofstream(iso, std::ios::binary) << bytes;
}

TEST_F(TextGuard, ABootFileLongerThanTheDiscAndRamIsRefusedNotAllocated) {
  // One length is close to 4 GiB; the other is a single byte more than a header plus all of RAM,
  // which pins the exact limit.
  for (const uint32_t length : {0xFFFFF000u, uint32_t(2048 + 0x200000 + 1)}) {
    SCOPED_TRACE(length);
    const fs::path disc = make_disc("damaged.iso", "BOOT = cdrom:\\MAIN.EXE;1\r\n", {{"MAIN.EXE", 4096}});
    patch_directory_length(disc, "MAIN.EXE", length);
    const std::string out = arm("", disc);
    EXPECT_NE(out.find("varnlode: text image guard: boot file MAIN.EXE claims " + std::to_string(length) +
                       " bytes, more than the disc and RAM hold; not read\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("text image guard NOT armed"), std::string::npos);
    EXPECT_EQ(psx_mem_text_guard_armed(), 0);
  }
}

// With address space as short as a small machine's, the damaged length
// still ends in the refusal rather than an uncaught allocation failure.
TEST_F(TextGuard, TheDamagedLengthDoesNotAbortWithLittleMemory) {
  const fs::path disc = make_disc("damaged_small.iso", "BOOT = cdrom:\\MAIN.EXE;1\r\n", {{"MAIN.EXE", 4096}});
  patch_directory_length(disc, "MAIN.EXE", 0xFFFFF000u);
  // The address space limit cannot be raised again without privilege, so it is set in a child and
  // the test process keeps its own.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
#if !defined(__SANITIZE_ADDRESS__)
    // The address sanitizer's shadow memory needs more address space than
    // this; there the start-up test's allocator limit stands in for it.
    const rlimit limit{1000000ull * 1024, 1000000ull * 1024};
    // The limit is 1,024,000,000 bytes, well below the 4,294,963,200 claimed, so a buffer of the
    // claimed size could not be allocated.
    setrlimit(RLIMIT_AS, &limit);
#endif
    shell_arm_text_guard("", kLoad, disc);
    // Leaves without running the parent's exit handlers or the rest of the test suite in the
    // child. Code 3 means the guard was armed after all.
    _exit(psx_mem_text_guard_armed() == 0 ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // An uncaught allocation failure would abort the child, which shows up here as a signal instead
  // of an exit code.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(TextGuard, ALocalExecutableLongerThanRamIsRefused) {
  // 2048 + 2097152 + 4 gives the 2099204 bytes named in the message, with a text one word longer
  // than RAM.
  write_file("huge.exe", exe_bytes(2048 + 0x200000 + 4));
  const std::string out = arm("huge.exe", "");
  EXPECT_NE(out.find("varnlode: text image guard: local EXE huge.exe holds 2099204 bytes, more than RAM; not read\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(psx_mem_text_guard_armed(), 0);
}

TEST_F(TextGuard, AModuleRunsOnlyOnTheImageItWasTranslatedFrom) {
  const std::vector<uint8_t> text = exe_bytes(0x3000);
  write_file("module.exe", exe_bytes(2048 + text.size()));
  std::vector<uint8_t> other = text;
  // Flips one bit in the middle of the text, leaving length and address equal, so the digest alone
  // can tell the images apart.
  other[0x1234] ^= 1;
  struct Case {
    const char* label;
    uint32_t load;
    std::vector<uint8_t> text;
    bool runs;
  };
  // A module's text may be shorter than the executable's, as 0x2800 against 0x3000 bytes, but not
  // longer, as 0x3800. The KSEG1 case also needs the digest to come out the same for both forms of
  // the address.
  const Case cases[] = {
      {"the same words at the same address", kLoad, text, true},
      {"the KSEG1 form of the address", kLoad | 0x20000000, text, true},
      {"a prefix: the executable's text is padded", kLoad, std::vector<uint8_t>(text.begin(), text.end() - 0x800), true},
      {"another address", kLoad + 0x1000, text, false},
      {"one byte changed", kLoad, other, false},
      {"more words than the executable has", kLoad, exe_bytes(0x3800), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ModuleRecord module(c.load, c.text);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    shell_arm_text_guard("module.exe", kLoad, "", module.tables);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // The search text does not match "text image guard NOT armed", so a refusal cannot pass for
    // success.
    EXPECT_EQ(out.find("text image guard armed") != std::string::npos, c.runs) << out;
    EXPECT_EQ(err.find("was not translated from module.exe") != std::string::npos, !c.runs) << err;
    EXPECT_EQ(psx_mem_text_guard_armed(), c.runs ? 1 : 0);
  }
}

TEST_F(TextGuard, TheMismatchLineNamesBothImages) {
  const std::vector<uint8_t> text = exe_bytes(0x1000);
  std::vector<uint8_t> exe = exe_bytes(2048 + 0x1000);
  // Changes the first byte after the header, so both images have the same size and address but
  // different digests.
  exe[2048] = 0;
  write_file("other.exe", exe);
  const ModuleRecord module(kLoad, text);
  testing::internal::CaptureStderr();
  shell_arm_text_guard("other.exe", kLoad, "", module.tables);
  uint8_t found[32];
  psx_code_image_digest(kLoad, exe.data() + 2048, 0x1000, found);
  // Prints the first 8 of the digest's 32 bytes as 16 hex digits, high half first: 0x5A becomes
  // "5a".
  const auto digits = [](const uint8_t* d) {
    std::string s;
    for (int i = 0; i < 8; ++i) s += "0123456789abcdef"[d[i] >> 4], s += "0123456789abcdef"[d[i] & 15];
    return s;
  };
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "varnlode: game module other_game (image " + digits(module.tables.image_digest) +
                " at 0x00010000) was not translated from other.exe (image " + digits(found) +
                " at 0x00010000); the game runs interpreted\n");
}

}  // namespace
