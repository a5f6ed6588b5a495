// The translated-workload benchmark divides by the guest instructions it ran:
// every iteration starts at the workload's entry, so its `guest_steps` is the
// iteration count times the instructions the interpreter steps from the entry
// to the same arrival at the outer loop's first call.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "core/core.h"
#include "tests/support/machine_subsystems.h"
#include "tests/support/run_command.h"
#include "tools/psxexe/psxexe.h"

namespace {

constexpr uint64_t kRoundsPerIteration = 20;  // the benchmark's rounds per iteration

struct Loaded {
  uint32_t entry;
  uint32_t round_pc;  // target of the first call after the entry
};

Loaded load_workload(GuestContext* ctx) {
  install_machine_subsystems();
  psx_mem_use_2mb_ram();
  psx_mem_apply_ram_size();
  psx_guest_context_init(ctx);
  ctx->cop0[kCop0Sr] = 0;
  psx_mem_set_sr_pointer(&ctx->cop0[kCop0Sr]);
  psx_irq_set_cause_pointer(&ctx->cop0[kCop0Cause]);
  psx_sched_zero();
  psx_irq_reset();
  psx_timers_reset();
  psx_icache_reset();
  std::ifstream file(VARNLODE_BENCH_WORKLOAD_ELF, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::string error;
  const auto image = VarnlodeV4::read_elf_image(bytes, error);
  EXPECT_TRUE(image) << error;
  if (!image) return {0, 0};
  std::memcpy(psx_mem_ram() + (image->load_address & psx_memory_map.ram_mask), image->bytes.data(),
              image->bytes.size());
  Loaded l{image->entry, 0};
  for (uint32_t a = l.entry;; a += 4) {
    const uint32_t word = psx_load32(psx_mem_ram() + (a & psx_memory_map.ram_mask));
    if (word >> 26 == 3) {
      l.round_pc = (a & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2);
      return l;
    }
  }
}

// Every instruction from the entry to the given arrival at round_pc.
uint64_t counted_steps(uint64_t arrivals) {
  GuestContext ctx;
  const Loaded l = load_workload(&ctx);
  uint64_t steps = 0;
  for (uint32_t pc = l.entry; arrivals;) {
    uint32_t next;
    const int32_t result = psx_interp_step(&ctx, pc, psx_interp_fetch_word(pc), &next);
    pc = result == 0 ? next : ctx.pc;
    ++steps;
    if (pc == l.round_pc) --arrivals;
  }
  return steps;
}

// A number the benchmark's JSON gives for `key`, or -1.
double json_number(const std::string& json, const std::string& key) {
  std::smatch m;
  const std::regex pattern("\"" + key + "\": ([-+0-9.eE]+)");
  return std::regex_search(json, m, pattern) ? std::stod(m[1]) : -1;
}

TEST(BenchDivisor, TranslatedWorkloadAtMinTimeZeroDividesByTheStepsItRan) {
  const CommandResult run = run_command(std::string(VARNLODE_BENCH_TRANSLATED) +
                                        " --benchmark_filter='BM_TranslatedWorkload$'"
                                        " --benchmark_min_time=0 --benchmark_format=json");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const double iterations = json_number(run.output, "iterations");
  ASSERT_GE(iterations, 1) << run.output;
  EXPECT_EQ(json_number(run.output, "guest_steps"), iterations * double(counted_steps(kRoundsPerIteration)));
}

}  // namespace
