// A guest program calls OpenBIOS's services after the BIOS's reset, in child
// processes: with the translated BIOS, and interpreted (PSX_FORCE_INTERP and
// only the reset code from the table, so the kernel is interpreted as well). Both print the same
// TTY lines and leave the same RAM; the kernel-call tier, which carries out
// the event functions itself, prints the same lines too.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/bios/openbios_fixture.h"
#include "tests/support/run_command.h"

namespace openbios {
namespace {

// Set in the child processes: where the run's TTY text and RAM CRC go, and
// which run to make.
constexpr const char* kOutputFile = "VARNLODE_OPENBIOS_RUN";
constexpr const char* kRunKind = "VARNLODE_OPENBIOS_KIND";

struct RunResult {
  std::string tty;
  uint32_t ram_crc = 0;
};

std::string self_path() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, size_t(n)) : std::string();
}

class OpenBiosServices : public OpenBiosTest {
 protected:
  // One run in this process, as the child's variables ask.
  void run_half(const char* file) {
    const std::string kind = std::getenv(kRunKind) ? std::getenv(kRunKind) : "";
    const bool forced = std::getenv("PSX_FORCE_INTERP") != nullptr;
    ASSERT_EQ(psx_mem_must_interpret(0x80010000), forced);
    use_table(forced ? rom_only_table() : rec_bios_module_tables);
    boot();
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
    std::ofstream out(file, std::ios::binary);
    out << psx_crc32(psx_memory_map.ram, kRam2MB) << "\n" << tty();
  }

  RunResult result_of(const std::string& environment, const std::string& name) {
    const std::string file = testing::TempDir() + std::to_string(getpid()) + "_" + name + ".txt";
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string this_test = std::string(info->test_suite_name()) + "." + info->name();
    const CommandResult child = run_command("env -u PSX_FORCE_INTERP " + environment + " " + kOutputFile + "=" +
                                            file + " '" + self_path() + "' --gtest_filter=" + this_test);
    EXPECT_EQ(child.exit_code, 0) << name << ":\n" << child.output;
    std::ifstream in(file, std::ios::binary);
    RunResult r;
    in >> r.ram_crc;
    in.get();
    r.tty.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return r;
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
    "tables: 1 1 0",
    "clear rcnt: 1 0",
    "services: done",
};

void expect_program_output(const std::string& tty) {
  size_t from = 0;
  for (const char* line : kExpectedLines) {
    const size_t at = tty.find(std::string(line) + "\n", from);
    EXPECT_NE(at, std::string::npos) << "missing or out of order: " << line << "\nin:\n" << tty;
    if (at != std::string::npos) from = at;
  }
}

TEST_F(OpenBiosServices, TranslatedAndInterpretedPrintTheSameAndLeaveTheSameRam) {
  if (const char* file = std::getenv(kOutputFile)) return run_half(file);
  const RunResult translated = result_of("", "translated");
  const RunResult interpreted = result_of("PSX_FORCE_INTERP=1", "interpreted");
  expect_program_output(translated.tty);
  EXPECT_EQ(interpreted.tty, translated.tty);
  EXPECT_EQ(interpreted.ram_crc, translated.ram_crc);
}

TEST_F(OpenBiosServices, ThreadsOnHostFibersPrintTheSame) {
  if (const char* file = std::getenv(kOutputFile)) return run_half(file);
  const RunResult deterministic = result_of("PSX_HLE_SCHEDULER=1", "deterministic");
  const RunResult fibers = result_of("PSX_HLE_SCHEDULER=0", "fibers");
  expect_program_output(fibers.tty);
  EXPECT_EQ(fibers.tty, deterministic.tty);
}

TEST_F(OpenBiosServices, TheKernelCallTierPrintsTheSame) {
  if (const char* file = std::getenv(kOutputFile)) return run_half(file);
  const RunResult full = result_of("", "full");
  const RunResult tier = result_of(std::string(kRunKind) + "=kernel_tier", "kernel_tier");
  expect_program_output(tier.tty);
  EXPECT_EQ(tier.tty, full.tty);
}

}  // namespace
}  // namespace openbios
