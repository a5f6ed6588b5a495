// Programs that call the kernel as games and SDK programs do, one per area,
// each booted from its own disc through the real start-up in child
// processes, translated and interpreted. Each prints PASS or FAIL per case;
// both modes print the same, with no FAIL and every case the area names.
// A program that ends in a halt of the kernel runs in the headless runner
// for a number of frames instead.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>

#include "cdrom/cdrom.h"
#include "devices/devices.h"
#include "platform/platform.h"
#include "tests/bios/openbios_child_run.h"

namespace openbios {
namespace {

// Set in the child processes: the disc to boot.
constexpr const char* kDiscVariable = "VARNLODE_OPENBIOS_CALLS_DISC";
// Set to 1 by the parent for an area without a pad; the child tests just whether it exists.
constexpr const char* kNoPadVariable = "VARNLODE_OPENBIOS_CALLS_NO_PAD";

// One row of the test table: a disc, the text its program must print, and how the run is made.
// Rows are filled by position, so a new field belongs at the end or every longer row shifts.
struct Area {
  // Also becomes the test's name and part of the output file names, so it must be unique and made
  // of letters, digits and underscores.
  const char* name;
  const char* disc;
  // Searched for in this order in the translated run's text. Other output may stand between them,
  // so an entry can be just the stable start of a line whose end varies.
  std::vector<const char*> lines;
  // The program does not reach its exit call, so it runs for a fixed number of frames in the
  // headless runner instead of in a child process.
  bool halts = false;
  // Two texts each followed by the same 8 characters (an address).
  const char* same_after[2] = {nullptr, nullptr};
  // The kernel halts with its reason on the screen.
  bool shows_reason = false;
  // A digital pad held on port 1 (port 2 has none), or no pad at all.
  bool pad_held = true;
};

// The empty braces and repeated false values in some rows are placeholders that let a later field
// be set: no_pads spells out halts, same_after and shows_reason to reach pad_held.
const Area kAreas[] = {
    {"pads",
     VARNLODE_CALLS_DISC_PADS,
     {"PASS B(15h) refuses another type", "PASS B(15h) returns 2", "PASS B(15h) writes the caller's home words",
      "button word after a frame: fffff67f", "PASS B(15h) fills the button word within a frame",
      "PASS no pad on port 2 reads 0xFFFF", "PASS B(16h) returns the buttons", "PASS B(16h) stores them too",
      "PASS InitPad zero-fills", "PASS a held pad's buttons", "PASS no pad: status and buttons FFh",
      "PASS StopPad stops the polls", "pads: done"}},
    {"no_pads",
     VARNLODE_CALLS_DISC_NO_PADS,
     {"PASS B(15h) returns 2", "button word after a frame: ffffffff",
      "PASS B(15h) with no pad gives 0xFFFF within a frame", "PASS InitPad buffers with no pad", "no pads: done"},
     false,
     {},
     false,
     false},
    {"counters",
     VARNLODE_CALLS_DISC_COUNTERS,
     {"PASS B(02h) takes the class form", "PASS B(02h) sets the mode", "PASS B(04h) takes the class form",
      "PASS counter 1's event of class 0xF2000001 at its target", "PASS one event a target",
      "PASS B(06h) takes the class form", "PASS B(05h) takes the class form", "PASS B(02h) refuses counter 3",
      "PASS B(02h) refuses counter 4", "PASS B(03h) of no counter is 0", "PASS B(04h) of counter 3 is VBlank",
      "PASS B(06h) refuses counter 3", "PASS B(02h) by number", "counters: done"}},
    {"exceptions",
     VARNLODE_CALLS_DISC_EXCEPTIONS,
     {"PASS C(07h) writes the vector at 0 as at 0x80", "unaligned load: caught 1, cause 4, at 0",
      "PASS unaligned load reaches the replaced A(40h)", "PASS unaligned load delivers its event first",
      "PASS unaligned store reaches the replaced A(40h)", "PASS unaligned store delivers its event first",
      "exceptions: the kernel's own next, fault at ", "OpenBIOS: unresolved exception, cause 00000010 at "},
     true,
     {"kernel's own next, fault at ", "unresolved exception, cause 00000010 at "}},
    {"tty",
     VARNLODE_CALLS_DISC_TTY,
     {"printf:  5.3 |ab   |\n", "PASS printf counts what it printed", "printf: ab  |z  |7  |007|x|  1\n",
      "PASS printf flags after the width", "PASS getchar ends at once", "PASS B(3Ch) getchar ends at once",
      "PASS getc of the console ends at once", "PASS gets with no input", "PASS read of the console gives nothing",
      "PASS getc of an unused handle", "PASS isatty of the console", "PASS isatty of an unused handle",
      "PASS ioctl of the console", "PASS isatty of a disc file", "PASS ioctl of a disc file",
      "PASS getc of a disc file", "tty: done"}},
    {"exec",
     VARNLODE_CALLS_DISC_EXEC,
     {"PASS LoadTest reads the header", "PASS LoadTest leaves the text", "PASS Load loads the text",
      "child: started with 21\n", "PASS Exec returns 1 when the child returns", "PASS Exec passes the arguments",
      "PASS Exec gives the header's stack", "PASS Exec gives the header's gp", "PASS Exec zeroes the memfill",
      "PASS Exec keeps the caller's registers", "PASS Load of a missing file", "PASS LoadTest of a missing file",
      "PASS Load of a file that is not an EXE",
      "OpenBIOS: cdrom:\\BIGTEXT.EXE;1 does not fit RAM (text 80010000, 300000 bytes)\n",
      "PASS Load refuses text larger than RAM",
      "OpenBIOS: cdrom:\\LOWTEXT.EXE;1 does not fit RAM (text 80001000, 800 bytes)\n",
      "PASS Load refuses text in the kernel's RAM", "child: started with 1 and no report\n",
      "PASS LoadExec runs the boot EXE again after its child", "exec: done"}},
    {"system",
     VARNLODE_CALLS_DISC_SYSTEM,
     {"KERNEL=OpenBIOS date 1\n", "PASS GetSystemInfo date and version", "PASS GetSystemInfo flags and RAM",
      "PASS GetSystemInfo halfwords", "PASS GetSystemInfo past the table",
      "PASS Krom2RawAdd finds no glyph", "PASS SetMem(8)", "PASS SetMem refuses 4",
      "PASS SetMem(2)", "PASS gpu_sync", "PASS GPU_cw", "PASS SendGP1Command and GetGPUStatus", "PASS GPU_cwp",
      "PASS C(08h) moves the kernel heap", "PASS B(01h) frees a block for the next",
      "PASS B(01h) ignores what it did not hand out", "PASS B(00h) refuses more than the heap",
      "GetConf: 10 4 801fff00\n", "PASS GetConf gives SYSTEM.CNF's values", "PASS SetConf's values",
      "SetConf: 32 events, 5 threads more\n", "PASS SetConf's blocks", "PASS VBlank and pads after SetConf",
      "system: done"}},
    {"files",
     VARNLODE_CALLS_DISC_FILES,
     {"PASS AddDrv installs a driver", "PASS AddDrv refuses a name twice", "driver read: 13 'driver bytes' from 'NOTES'\n",
      "PASS open and read go to the driver", "PASS isatty and ioctl by the driver", "PASS close goes to the driver",
      // ListDrv, its tabs expanded by putchar.
      "        cdrom:  CD-ROM\n        bu:     MEMORY CARD\n        tty:    CONSOLE\n        ram:    RAM DISK\n",
      "PASS DelDrv removes it",
      "PASS DelDrv of no driver", "PASS the console is a terminal", "PASS add_nullcon_driver puts in the dummy console",
      "PASS format", "PASS rename", "PASS rename shows the new name", "PASS the old name is gone",
      "PASS rename onto a file", "PASS rename across cards", "PASS erase", "PASS undelete",
      "PASS undelete of a file not deleted", "PASS card_write_test", "PASS _card_load", "PASS cd of a card is refused", "PASS cd",
      "PASS a relative path starts at cd's directory", "PASS an absolute path does not", "files: done"}},
    {"cdrom",
     VARNLODE_CALLS_DISC_CDROM,
     {"PASS CdAsyncSeekL", "PASS CdAsyncReadSector of data", "PASS CdAsyncReadSector of a whole sector",
      "PASS CdAsyncGetStatus", "PASS CdAsyncSetMode", "PASS no error events", "cdrom: done"}},
    {"big_boot",
     VARNLODE_CALLS_DISC_BIG_BOOT,
     {"OpenBIOS: cdrom:\\BIGTEXT.EXE;1 does not fit RAM (text 80010000, 300000 bytes)\n",
      "OpenBIOS: cannot load cdrom:\\BIGTEXT.EXE;1 (does not fit RAM)\n"},
     true,
     {},
     true},
    {"no_cnf", VARNLODE_CALLS_DISC_NO_CNF, {"OpenBIOS: cannot load cdrom:\\PSX.EXE;1 (no such file)\n"}, true, {}, true},
    {"missing_boot",
     VARNLODE_CALLS_DISC_MISSING_BOOT,
     {"OpenBIOS: cannot load cdrom:\\MISSING.EXE;1 (no such file)\n"},
     true,
     {},
     true},
    {"boot_returns",
     VARNLODE_CALLS_DISC_BOOT_RETURNS,
     {"child: started with 1 and no report\n", "OpenBIOS: system error B 38c\n"},
     true},
};

// The fixture serves both sides of the test: the parent starts the processes and compares their
// text, while a child runs run_half and writes its text to a file.
class OpenBiosCalls : public OpenBiosTest, public testing::WithParamInterface<Area> {
 protected:
  // One run from the reset in this process: the kernel, the shell, the disc
  // boot and the program until its exit call. A digital pad is held on port
  // 1 unless the parent asks for none; port 2 has none.
  void run_half(const char* file) {
    use_table_of_the_mode();
    // The translated and interpreted children share one card folder, so a card written by the
    // first would be seen by the second and their output could differ. The file goes before the
    // card is connected.
    std::remove((std::string(platform_env_text(kCardFolder)) + "/card1.mcd").c_str());
    connect_pads_and_card();
    // Ports are unplugged after connect_pads_and_card, which would otherwise have the last word on
    // them.
    sio_pad_set_connected(1, 0);
    if (platform_env_text(kNoPadVariable)) sio_pad_set_connected(0, 0);
    cdrom_init(platform_env_text(kDiscVariable));
    // A missing disc ends the child here, before any result is written.
    ASSERT_EQ(cdrom_disc_present(), 1);
    // Starts at the reset vector with register 29, the stack pointer, set by hand, so the whole
    // start-up runs before the program does.
    ctx.pc = kResetVector;
    ctx.gpr[29] = BOOT_STACK;
    psx_guest_run(&ctx);
    EXPECT_TRUE(g_exited) << "the program ended without its exit call";
    // The text is written even when the exit check above failed, so the parent can still show how
    // far the program came.
    write_child_result(file, tty());
  }
};

// The displayed frame of a headless run: how many of its pixels are the
// screen's background and how many its text.
struct Shot {
  // Both stay 0 when the picture cannot be read, which makes the caller's minimum checks fail.
  int background = 0, text = 0;
};
Shot shot_of(const std::string& png) {
  Shot shot;
  int w = 0, h = 0, channels = 0;
  // The final 3 asks for RGB whatever the file holds, so pixel i starts at byte 3 * i.
  stbi_uc* pixels = stbi_load(png.c_str(), &w, &h, &channels, 3);
  if (!pixels) return shot;
  for (int i = 0; i < w * h; ++i) {
    const stbi_uc* p = pixels + 3 * i;
    // Colours are matched exactly. The values are five-bit levels shifted left by three: 2, 4 and
    // 8 give 0x10, 0x20 and 0x40, and 28 gives 0xE0 for the text. Pixels of any other colour count
    // for neither.
    if (p[0] == 0x10 && p[1] == 0x20 && p[2] == 0x40) ++shot.background;
    if (p[0] == 0xE0 && p[1] == 0xE0 && p[2] == 0xE0) ++shot.text;
  }
  stbi_image_free(pixels);
  return shot;
}

// The TTY text of a headless run of the disc, in either mode.
std::string headless_tty(const Area& area, bool interpreted) {
  // The process id keeps parallel test processes apart, and the suffix keeps the two modes of one
  // area apart.
  const std::string out = testing::TempDir() + std::to_string(getpid()) + "_" + area.name + (interpreted ? "_i" : "_t");
  const std::string tty = out + ".txt", png = out + ".png";
  // An inherited PSX_FORCE_INTERP is removed so that --interp alone chooses the mode; otherwise
  // the translated run could be interpreted as well. The paths are in single quotes because the
  // command is one string, so spaces in them are allowed.
  const CommandResult r =
      run_command(std::string("env -u PSX_FORCE_INTERP '") + VARNLODE_HEADLESS_RUNNER + "' --disc '" + area.disc +
                  "' --frames 120 --tty '" + tty + "' --png '" + png + "'" + (interpreted ? " --interp" : ""));
  // The check does not stop the function, so the text is still read and returned for the
  // comparisons.
  EXPECT_EQ(r.exit_code, 0) << r.output;
  if (area.shows_reason) {
    // Lines of text on the reason screen's background.
    const Shot shot = shot_of(png);
    // More than half of a 320x240 picture, 38400 pixels, must be background, which tells the
    // reason screen from a blank or foreign one.
    EXPECT_GT(shot.background, 320 * 240 / 2) << png;
    EXPECT_GT(shot.text, 1000) << png;
  }
  // A missing file gives an empty string here, and the search for the area's lines then fails.
  std::ifstream in(tty, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), {});
  std::string lines;
  // Carriage returns are dropped so that the expected lines, written with a bare newline, can
  // match.
  for (char c : text) {
    if (c != '\r') lines += c;
  }
  return lines;
}

// The same test body runs in the parent and in each child it starts. The parent collects one text
// per mode, checks the translated one in detail, then requires the interpreted one to be equal.
TEST_P(OpenBiosCalls, TranslatedAndInterpretedPassEveryCase) {
  // In a child an output file is set, so it runs its half and returns before the parent's part;
  // without this the child would start children of its own.
  if (const char* file = child_output_file()) return run_half(file);
  const Area& area = GetParam();
  // Builds environment assignments to stand in front of the child's command: the disc, the card
  // folder and, for an area without a pad, the no-pad switch.
  const std::string disc = std::string(kDiscVariable) + "='" + area.disc + "' " + kCardFolder + "='" +
                           test_own_dir() + "'" + (area.pad_held ? "" : std::string(" ") + kNoPadVariable + "=1");
  RunResult translated, interpreted;
  // run_half expects an exit call, which a halted kernel does not make, so these areas take the
  // headless route in both modes.
  if (area.halts) {
    translated.tty = headless_tty(area, false);
    interpreted.tty = headless_tty(area, true);
  } else {
    translated = run_child(disc, std::string(area.name) + "_translated");
    // The two runs differ in this one variable and in their result names, so a difference in the
    // text comes from the mode.
    interpreted = run_child(disc + " PSX_FORCE_INTERP=1", std::string(area.name) + "_interpreted");
  }
  // The next search starts at the position of the last hit, which enforces order. With a hit at
  // 40, a later line found only at 10 counts as missing. After a miss the position stays, so the
  // remaining lines are still checked and each gap is reported.
  size_t from = 0;
  for (const char* line : area.lines) {
    const size_t at = translated.tty.find(line, from);
    EXPECT_NE(at, std::string::npos) << "missing or out of order: " << line << "\nin:\n" << translated.tty;
    if (at != std::string::npos) from = at;
  }
  EXPECT_EQ(translated.tty.find("FAIL"), std::string::npos) << translated.tty;
  // Compares two printed addresses whose value is not fixed in the table. For the exceptions area,
  // the eight characters after the program's own fault line must equal those after the kernel's
  // message.
  if (area.same_after[0]) {
    const auto after = [&](const char* text) {
      const size_t at = translated.tty.find(text);
      // Both texts are also part of that area's expected lines, so a text that is absent has been
      // reported by the loop above.
      return at == std::string::npos ? std::string("none") : translated.tty.substr(at + strlen(text), 8);
    };
    EXPECT_EQ(after(area.same_after[0]), after(area.same_after[1]));
  }
  // Equality carries the checks above over to the interpreted run: it has the same lines in the
  // same order and no FAIL.
  EXPECT_EQ(interpreted.tty, translated.tty);
}

// Makes one test per row, named after the area instead of a number, so a single area can be picked
// with a test filter.
INSTANTIATE_TEST_SUITE_P(Areas, OpenBiosCalls, testing::ValuesIn(kAreas),
                         [](const testing::TestParamInfo<Area>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace openbios
