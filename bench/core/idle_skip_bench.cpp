// Guest frames per host second of a translated program that draws for about
// a tenth of each frame and polls its frame counter for the rest, with the
// idle skip off (/0) and on (/1).
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "core/core.h"
#include "idle_frames_unit.h"
#include "recompiled/recompiled.h"
#include "tests/core/interrupt_backend.h"
#include "tests/support/machine_subsystems.h"
#include "tools/psxexe/psxexe.h"

namespace {

// Loads an ELF image into guest RAM and calls its entry like a guest function, ten frames per
// iteration, re-entering the dispatcher until control reaches the return address. The guest
// context and machine state are global, so start_machine runs before each measurement, and the
// skip counters are cleared after it.
constexpr uint32_t kCounter = 0x80100000;
constexpr uint32_t kBuffer = 0x80110000;
constexpr uint32_t kReturn = 0x80000000;
constexpr uint32_t kFramesPerIteration = 10;

// Global because the memory and interrupt code receive pointers to its cop0 registers, which must
// stay valid after start_machine returns.
GuestContext ctx;

uint32_t start_machine() {
  recompiled_install_hooks();
  install_machine_subsystems();
  psx_mem_use_2mb_ram();
  psx_mem_apply_ram_size();
  psx_guest_context_init(&ctx);
  psx_mem_set_sr_pointer(&ctx.cop0[kCop0Sr]);
  psx_irq_set_cause_pointer(&ctx.cop0[kCop0Cause]);
  psx_sched_zero();
  psx_irq_reset();
  psx_timers_reset();
  psx_icache_reset();
  std::ifstream file(VARNLODE_IDLE_FRAMES_ELF, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::string error;
  const auto image = VarnlodeV4::read_elf_image(bytes, error);
  if (!image || rec_game_module.entry_count == 0 || !install_interrupt_backend()) std::abort();
  const uint32_t offset = image->load_address & psx_memory_map.ram_mask;
  std::memcpy(psx_mem_ram() + offset, image->bytes.data(), image->bytes.size());
  psx_mem_text_guard_arm(offset, image->bytes.data(), uint32_t(image->bytes.size()));
  interrupt_backend().counter_address = kCounter;
  // Both gates must be open for the interrupt to be taken: the status register enables interrupts,
  // and bit 0 of the mask admits vertical blank.
  ctx.cop0[kCop0Sr] = kSrIec | kSrIm2;
  psx_mem_write32(kIMaskAddress, 1);
  return image->entry;
}

void BM_IdleFrames(benchmark::State& state) {
  const uint32_t entry = start_machine();
  psx_idle_skip_set_enabled(int32_t(state.range(0)));
  psx_idle_skip_reset_learning(psx_sched_now());
  psx_idle_skip.skips = 0;
  psx_idle_skip.cycles_skipped = 0;
  uint64_t frames = 0;
  for (auto _ : state) {
    // The arguments and return address are set again for each call, as guest code may overwrite
    // these registers.
    ctx.gpr[4] = kCounter;
    ctx.gpr[5] = kFramesPerIteration;
    ctx.gpr[6] = kBuffer;
    ctx.gpr[31] = kReturn;
    uint32_t pc = entry;
    // A dispatch may return before the program ends; ctx.pc then says where to resume, and kReturn
    // serves only as the end marker.
    while (pc != kReturn) {
      if (!psx_exec_dispatch(&ctx, pc, 0)) {
        state.SkipWithError("the dispatcher refused the program");
        return;
      }
      pc = ctx.pc;
    }
    frames += kFramesPerIteration;
  }
  state.SetItemsProcessed(int64_t(frames));
  state.counters["skips"] = double(psx_idle_skip.skips);
  state.counters["skipped_per_frame"] = double(psx_idle_skip.cycles_skipped) / double(frames);
  psx_idle_skip_set_enabled(0);
}
BENCHMARK(BM_IdleFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
