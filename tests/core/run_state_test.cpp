/*
 * Exercises the guest's resume address check and exit request flag, the fatal restart path, and
 * the BIOS backend registry from registration through activation to running. The registry test
 * builds on process-wide state: it first needs no active backend, then fills the slots and never
 * empties them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/core.h"

namespace {

TEST(RunState, ResumePcExcludesZeroAndTheSentinel) {
  EXPECT_EQ(psx_resume_pc_valid(0), 0);
  EXPECT_EQ(psx_resume_pc_valid(kExceptionReturnSentinel), 0);
  EXPECT_EQ(psx_resume_pc_valid(0x80010000), 1);
}

// The run state stays at running because a request alone stops nothing here. Clearing it keeps the
// flag from leaking into later tests.
TEST(RunState, ExitRequestOutsideTheRunOnlySetsTheFlag) {
  psx_guest_request_exit();
  EXPECT_EQ(psx_guest_exit_requested(), 1);
  EXPECT_EQ(psx_guest_run_state.state, uint32_t(kRunStateRunning));
  psx_guest_clear_exit_request();
  EXPECT_EQ(psx_guest_exit_requested(), 0);
}

// The statement runs in a child process, so its chdir leaves the parent's directory alone. Exit
// code 2 tells a failed chdir from the expected 1. The crash file outlives the child, and the
// parent reads it back.
TEST(RunStateDeathTest, RestartAtTheSentinelWritesTheCrashLine) {
  std::string dir = testing::TempDir();
  EXPECT_EXIT(
      {
        if (chdir(dir.c_str()) != 0) std::exit(2);
        psx_guest_restart_at(kExceptionReturnSentinel);
      },
      testing::ExitedWithCode(1), "savestate restore: non-dispatchable resume PC 0x80000048");
  std::ifstream crash(dir + "psx_crash.txt");
  std::string line;
  std::getline(crash, line);
  EXPECT_EQ(line, "savestate restore: non-dispatchable resume PC 0x80000048");
}

// ---- BIOS backend registry ----

int runs;
void count_run(GuestContext*, uint32_t) { ++runs; }

BiosImageInfo image(const char* id, uint32_t bundled) {
  return {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0x1234, 0, "", id, bundled, 0};
}

TEST(BiosBackends, RegistryActivationAndRun) {
  // The registry hands back the very pointers it was given and nothing here unregisters them, so
  // the descriptors must be static to outlive the test.
  static const BiosImageInfo external = image("USERBIOS", 0);
  static const BiosBackend backend = {&external, count_run, nullptr, nullptr, 3, nullptr, 0};
  static const BiosBackend no_image = {nullptr, count_run, nullptr, nullptr, 0, nullptr, 0};
  GuestContext ctx;
  psx_guest_context_init(&ctx);

  runs = 0;
  psx_bios_backend_run(&ctx, 0xBFC00000);
  EXPECT_EQ(runs, 0) << "no active backend: the run returns at once";

  uint32_t before = psx_bios_backend_count();
  EXPECT_EQ(psx_bios_backend_register(&no_image), 0);
  EXPECT_EQ(psx_bios_backend_register(&backend), 1);
  EXPECT_EQ(psx_bios_backend_register(&backend), 1);
  EXPECT_EQ(psx_bios_backend_count(), before + 1) << "one slot for a descriptor registered twice";
  EXPECT_EQ(psx_bios_backend_find("USERBIOS"), &backend);
  EXPECT_EQ(psx_bios_backend_find("userbios"), nullptr);
  EXPECT_EQ(psx_bios_backend_find(nullptr), nullptr);
  EXPECT_EQ(psx_bios_backend_any_external(), 1);

  EXPECT_EQ(psx_bios_backend_activate(&no_image), 0);
  ASSERT_EQ(psx_bios_backend_activate(&backend), 1);
  EXPECT_EQ(psx_bios_active().image.crc32, 0x1234u);
  EXPECT_EQ(psx_bios_active().kernel_map_count, 3u);
  psx_bios_backend_run(&ctx, 0xBFC00000);
  EXPECT_EQ(runs, 1);
  psx_bios_backend_run_until(&ctx, 0xBFC00000, 0);  // no run-until entry: nothing

  static BiosImageInfo more[kBiosBackendSlots];
  static BiosBackend extra[kBiosBackendSlots];
  int accepted = 0;
  // All these share one id yet take separate slots, since duplicates are told by descriptor
  // address. With eight slots and none used before, seven of the eight fit beside the first
  // backend.
  for (uint32_t i = 0; i < kBiosBackendSlots; ++i) {
    more[i] = image("MORE", 0);
    extra[i] = {&more[i], count_run, nullptr, nullptr, 0, nullptr, 0};
    accepted += psx_bios_backend_register(&extra[i]);
  }
  EXPECT_EQ(psx_bios_backend_count(), kBiosBackendSlots);
  EXPECT_EQ(accepted, int(kBiosBackendSlots - before - 1)) << "a ninth registration is refused";
}

}  // namespace
