// OpenBIOS boots a generated disc (SYSTEM.CNF, our boot program and a data
// file) in child processes, translated and interpreted: the kernel reads
// SYSTEM.CNF, loads the program and starts it with SYSTEM.CNF's stack,
// argument 1 and BOOT's argument text; the
// program's lines prove the events, threads, pads, a card file kept across
// a restart and a file read through "cdrom:". Both modes print the same
// lines and leave the same RAM; the boot-skip tier prints them too.
#include <cstdio>

#include "cdrom/cdrom.h"
#include "platform/platform.h"
#include "tests/bios/openbios_child_run.h"

namespace openbios {
namespace {

// Set in the child processes: boot through the boot-skip tier.
constexpr const char* kSkipShell = "VARNLODE_OPENBIOS_SKIP_SHELL";

class OpenBiosDisc : public OpenBiosTest {
 protected:
  void run_half(const char* file) {
    use_table_of_the_mode();
    connect_pads_and_card();
    cdrom_init(VARNLODE_OPENBIOS_DISC);
    ASSERT_EQ(cdrom_disc_present(), 1);
    if (platform_env_text(kSkipShell)) psx_bios_hle_configure(0, 1);
    // One run from the reset: the kernel, the shell, the disc boot and the
    // program, until its exit call.
    ctx.pc = kResetVector;
    ctx.gpr[29] = BOOT_STACK;
    psx_guest_run(&ctx);
    EXPECT_TRUE(g_exited) << "the program ended without its exit call";
    write_child_result(file, tty());
  }
};

const char* const kDiscLines[] = {
    "OpenBIOS kernel ready",
    "disc program: stack 801ffe00, a0 1, argument 'fast'",
    "lbn: 1",
    "cdrom read: 20 'Bytes of a file on t'",
    "cdrom rest: 23 'he OpenBIOS test disc.\n'",
    "cdrom end: -1 16",
    "cdrom missing: -1 2",
    "services: start",
    // Measured right after the drive's reads: ten counter interrupts a frame.
    "vblank: 9 frames, root counter 2: 90 ticks",
    "rate: ok",
    "events: 1 0 0 1",
    "main: step 3 (1)",
    "services: done",
    "devices: start",
    "pad 1: 0 41 f6 7f 0",
    "sector 0: 1 done MC",
};

TEST_F(OpenBiosDisc, BootsTheDiscAndBothModesPrintTheSame) {
  if (const char* file = child_output_file()) return run_half(file);
  const RestartRuns r = run_both_modes_across_a_restart([](const std::string&) {});
  for (const RunResult* run : {r.first, r.second}) {
    const std::string& tty = run[0].tty;
    expect_lines_in_order(tty, kDiscLines);
    EXPECT_NE(tty.find(run == r.first ? "create: 1\n" : "read at 2000: 128 'second block'\n"), std::string::npos) << tty;
    EXPECT_EQ(run[1].tty, tty);
    EXPECT_EQ(run[1].ram_crc, run[0].ram_crc);
  }
}

TEST_F(OpenBiosDisc, TheBootSkipTierPrintsTheSame) {
  if (const char* file = child_output_file()) return run_half(file);
  const std::string folder = test_own_dir();
  const std::string cards = std::string(kCardFolder) + "=" + folder;
  std::remove((folder + "/card1.mcd").c_str());
  const RunResult full = run_child(cards, "full");
  std::remove((folder + "/card1.mcd").c_str());
  const RunResult skipped = run_child(cards + " " + kSkipShell + "=1", "skipped");
  expect_lines_in_order(skipped.tty, kDiscLines);
  EXPECT_EQ(skipped.tty, full.tty);
}

}  // namespace
}  // namespace openbios
