// A test run again in a child process with variables of its own: the child
// makes one run and writes its TTY text and RAM CRC to the file the parent
// names, so runs in different modes (PSX_FORCE_INTERP, tiers, schedulers)
// can be compared.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "devices/devices.h"
#include "platform/platform.h"
#include "tests/bios/openbios_fixture.h"
#include "tests/support/run_command.h"

namespace openbios {

// Set in the child processes: where the run's TTY text and RAM CRC go, and
// the folder of the card images.
constexpr const char* kOutputFile = "VARNLODE_OPENBIOS_RUN";
constexpr const char* kCardFolder = "VARNLODE_OPENBIOS_CARDS";

// Square, Start and Select held on pad 1 (digital); Cross on pad 2 (analog).
constexpr PadRecord kPad1 = {0x7FF6, {0x80, 0x80, 0x80, 0x80}, 0};
constexpr PadRecord kPad2 = {0xBFFF, {0x10, 0x20, 0x30, 0x40}, 1};

// The child's devices: both pads and a card in slot 1 only, its image in the
// card folder.
inline void connect_pads_and_card() {
  sio_reset();
  sio_pads_reset(0);
  sio_pad_apply_record(0, kPad1);
  sio_pad_apply_record(1, kPad2);
  const MemoryCardPaths paths{nullptr, 1, nullptr, 0};
  memcard_mount(platform_env_text(kCardFolder), &paths);
}

struct RunResult {
  std::string tty;
  uint32_t ram_crc = 0;
};

// The file the child writes to, or null in the parent.
inline const char* child_output_file() { return platform_env_text(kOutputFile); }

inline void write_child_result(const char* file, const std::string& tty) {
  std::ofstream out(file, std::ios::binary);
  out << psx_crc32(psx_memory_map.ram, kRam2MB) << "\n" << tty;
}

inline std::string self_path() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, size_t(n)) : std::string();
}

// Runs the current test in a child with `environment` added.
inline RunResult run_child(const std::string& environment, const std::string& name) {
  const std::string file = testing::TempDir() + std::to_string(getpid()) + "_" + name + ".txt";
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  const std::string this_test = std::string(info->test_suite_name()) + "." + info->name();
  const CommandResult child = run_command("env -u PSX_FORCE_INTERP " + environment + " " + kOutputFile + "=" + file +
                                          " '" + self_path() + "' --gtest_filter=" + this_test);
  EXPECT_EQ(child.exit_code, 0) << name << ":\n" << child.output;
  std::ifstream in(file, std::ios::binary);
  RunResult r;
  in >> r.ram_crc;
  in.get();
  r.tty.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return r;
}

// The runs of a test before and after a restart, translated ([0]) and with
// PSX_FORCE_INTERP=1 ([1]), each mode on a fresh card image of its own;
// `between` sees the mode's card folder after the first run.
struct RestartRuns {
  RunResult first[2], second[2];
};
template <typename Between>
RestartRuns run_both_modes_across_a_restart(Between between) {
  RestartRuns r;
  const char* const modes[2] = {"", "PSX_FORCE_INTERP=1"};
  for (int mode = 0; mode < 2; ++mode) {
    const std::string folder = test_own_dir() + (mode ? "interpreted" : "translated");
    std::remove((folder + "/card1.mcd").c_str());
    const std::string environment = std::string(modes[mode]) + " " + kCardFolder + "=" + folder;
    r.first[mode] = run_child(environment, std::to_string(mode) + "_first");
    between(folder);
    r.second[mode] = run_child(environment, std::to_string(mode) + "_second");
  }
  return r;
}

// Each line in `expected` appears in `tty`, in order.
template <size_t N>
void expect_lines_in_order(const std::string& tty, const char* const (&expected)[N]) {
  size_t from = 0;
  for (const char* line : expected) {
    const size_t at = tty.find(std::string(line) + "\n", from);
    EXPECT_NE(at, std::string::npos) << "missing or out of order: " << line << "\nin:\n" << tty;
    if (at != std::string::npos) from = at;
  }
}

}  // namespace openbios
