// A guest program calls OpenBIOS's services after the BIOS's reset, in child
// processes: with the translated BIOS, and interpreted (PSX_FORCE_INTERP and
// only the reset code from the table, so the kernel is interpreted as well).
// Both print the same TTY lines and leave the same RAM; the kernel-call tier,
// which carries out the event functions itself, and the boot-skip tier,
// which skips the shell, print the same lines too.

#include "platform/platform.h"
#include "tests/bios/openbios_child_run.h"

namespace openbios {
namespace {

// Set in the child processes: which run to make.
constexpr const char* kRunKind = "VARNLODE_OPENBIOS_KIND";

class OpenBiosServices : public OpenBiosTest {
 protected:
  // One run in this process, as the child's variables ask.
  void run_half(const char* file) {
    const std::string kind = platform_env_text(kRunKind) ? platform_env_text(kRunKind) : "";
    const bool forced = use_table_of_the_mode();
    ASSERT_EQ(psx_mem_must_interpret(0x80010000), forced);
    if (kind == "boot_skip") {
      // The shell call returns at once; the program runs from there.
      psx_bios_hle_configure(0, 1);
      boot(SHELL_RETURN);
    } else {
      boot();
    }
    if (kind == "kernel_tier") {
      psx_bios_hle_configure(1, 0);
      ASSERT_EQ(psx_bios_kernel_tier_enabled(), 1);
    }
    const uint64_t first_call = psx_bios_hle_ring_total();
    run_program(VARNLODE_BIOS_SERVICES_EXE);
    if (kind == "kernel_tier") {
      // DeliverEvent, OpenEvent, TestEvent... were carried out by the tier.
      uint32_t handled = 0;
      for (uint64_t i = first_call; i < psx_bios_hle_ring_total(); ++i) {
        const HleCallRecord* r = psx_bios_hle_ring_at(i);
        if (r && r->vec == 0xB0 && r->route == 1) ++handled;
      }
      EXPECT_GE(handled, 8u);
    }
    // Kernel code ran from the table only when translated.
    EXPECT_EQ(last_function_key >= KERNEL_TEXT && last_function_key < KERNEL_POINTERS, !forced);
    write_child_result(file, tty());
  }
};

// What the program prints: the library's answers, VBlank events with root
// counter 2 ticking ten times a frame, the two threads taking turns, a hooked
// exception exit, and the tables.
const char* const kExpectedLines[] = {
    "services: start",
    "strings: OpenBIOS 8 0 BIOS",
    "strtol: -31 rest '!'",
    "memset: 0",
    "printf: [  -42] [ff   ] [00007] [ok] [z] [010] [+3]",
    "heap: 104 1 1",
    "flush cache: 3c1a0000",
    "rate: ok",
    "disabled wait: 0",
    "events: 1 0 0 1",
    "syscalls: 0 1",
    "thread b: handle ff000001",
    "thread b: step 1",
    "main: step 1 (1)",
    "thread b: step 2",
    "main: step 2 (1)",
    "thread b: step 3",
    "main: step 3 (1)",
    "close: 1",
    "custom exit: 1 1",
    "tables: 1 1",
    "clear rcnt: 1 0",
    "services: done",
};

void expect_program_output(const std::string& tty) { expect_lines_in_order(tty, kExpectedLines); }

TEST_F(OpenBiosServices, TranslatedAndInterpretedPrintTheSameAndLeaveTheSameRam) {
  if (const char* file = child_output_file()) return run_half(file);
  const RunResult translated = run_child("", "translated");
  const RunResult interpreted = run_child("PSX_FORCE_INTERP=1", "interpreted");
  expect_program_output(translated.tty);
  EXPECT_EQ(interpreted.tty, translated.tty);
  EXPECT_EQ(interpreted.ram_crc, translated.ram_crc);
}

TEST_F(OpenBiosServices, ThreadsOnHostFibersPrintTheSame) {
  if (const char* file = child_output_file()) return run_half(file);
  const RunResult deterministic = run_child("PSX_HLE_SCHEDULER=1", "deterministic");
  const RunResult fibers = run_child("PSX_HLE_SCHEDULER=0", "fibers");
  expect_program_output(fibers.tty);
  EXPECT_EQ(fibers.tty, deterministic.tty);
}

TEST_F(OpenBiosServices, TheKernelCallTierPrintsTheSame) {
  if (const char* file = child_output_file()) return run_half(file);
  const RunResult full = run_child("", "full");
  const RunResult tier = run_child(std::string(kRunKind) + "=kernel_tier", "kernel_tier");
  expect_program_output(tier.tty);
  EXPECT_EQ(tier.tty, full.tty);
}

TEST_F(OpenBiosServices, TheBootSkipTierPrintsTheSame) {
  if (const char* file = child_output_file()) return run_half(file);
  const RunResult full = run_child("", "full");
  const RunResult skipped = run_child(std::string(kRunKind) + "=boot_skip", "boot_skip");
  expect_program_output(skipped.tty);
  EXPECT_EQ(skipped.tty, full.tty);
}

}  // namespace
}  // namespace openbios
