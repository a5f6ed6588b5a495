// A freshly reset guest machine for each test: BIOS image of known words,
// 2 MB RAM, scheduler, interrupts, timers and clock at their boot state.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/core.h"

// Named per process: CTest runs the cases of one binary side by side.
inline std::string write_temp_file(const std::string& name, size_t bytes, uint8_t fill_seed) {
  std::string path = testing::TempDir() + std::to_string(getpid()) + "_" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  for (size_t i = 0; i < bytes; ++i) std::fputc(int((i * 7 + fill_seed) & 0xFF), f);
  std::fclose(f);
  return path;
}

// A folder of this test's own, for files written in the current directory
// (such as "psx_crash.txt") while other tests run side by side.
inline std::string test_own_dir() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string path = testing::TempDir() + std::to_string(getpid()) + "_" + info->test_suite_name() + "_" + info->name() + "/";
  mkdir(path.c_str(), 0755);
  return path;
}

class MachineTest : public testing::Test {
 protected:
  void SetUp() override {
    static const std::string bios = write_temp_file("machine_bios.bin", kBiosRomBytes, 3);
    psx_mem_use_2mb_ram();
    psx_mem_reset_and_load_bios(bios.c_str());
    psx_memory_map.cache_control = 0;
    psx_sched_set_mod_gate(0);
    psx_sched_clear_gate_conditions();
    psx_sched_set_clock_multiplier(1);
    psx_sched_zero();
    psx_scheduler.conservative = 0;
    psx_sched_update_charge_special();
    psx_vblank_set_pal(0);
    psx_vblank_set_sample_hook(nullptr);
    psx_irq_reset();
    psx_timers_reset();
    psx_icache_reset();
    psx_guest_context_init(&ctx);
    psx_mem_set_sr_pointer(&ctx.cop0[kCop0Sr]);
    psx_irq_set_cause_pointer(&ctx.cop0[kCop0Cause]);
  }

  void TearDown() override {
    psx_mem_set_sr_pointer(nullptr);
    psx_irq_set_cause_pointer(nullptr);
  }

  GuestContext ctx;
};
