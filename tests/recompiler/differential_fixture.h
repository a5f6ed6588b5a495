// Runs a guest program interpreted and translated from the same start; the
// translated run goes through the game tables it is given.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/core.h"
#include "tests/recompiled/translated_machine.h"
#include "tests/recompiler/guest_elf.h"

struct MachineState {
  GuestContext ctx;
  std::vector<uint8_t> ram;
  uint64_t cycles;
  uint64_t vblanks;
  uint32_t i_stat;
  uint64_t bus_stores;  // since the start
  uint32_t store_pc;    // the store-PC word
};

// Where translated code handed back to the dispatch: the next pc, the cycles
// so far, the registers, the bus stores so far and the store-PC word.
struct Checkpoint {
  uint32_t pc;
  uint64_t cycles;
  uint32_t gpr[32];
  uint32_t hi, lo;
  uint64_t bus_stores;
  uint32_t store_pc;
};

class DifferentialTest : public TranslatedMachineTest {
 protected:
  uint32_t load(const char* elf) {
    const auto image = read_guest_elf(elf);
    if (!image) return 0;
    std::memset(psx_memory_map.ram, 0, kRam2MB);
    image_offset_ = image->load_address & 0x1FFFFF;
    image_bytes_ = uint32_t(image->bytes.size());
    place_guest_image(*image);
    last_store_pc = 0;
    stores_at_start_ = psx_memory_map.bus_store_count;
    return image->entry;
  }

  MachineState state(uint64_t start) const {
    return {ctx,
            std::vector<uint8_t>(psx_memory_map.ram, psx_memory_map.ram + kRam2MB),
            psx_sched_now() - start,
            psx_vblank_raised(),
            psx_memory_map.i_stat,
            psx_memory_map.bus_store_count - stores_at_start_,
            last_store_pc};
  }

  // Runs the program in the interpreter; where it reaches the next
  // checkpoint's pc at its cycle (after a transfer, or running on into a
  // function that translated code left by its end), the registers must be
  // the checkpoint's (a load still in the interpreter's delay slot counted as
  // landed).
  MachineState interpreted(const char* elf, const std::vector<Checkpoint>& checkpoints = {}) {
    SetUp();
    uint32_t pc = load(elf);
    // The whole of RAM is one guest span: calls are transfers the interpreter follows.
    psx_exec_set_guest_span(0, kRamStoreBytes);
    const uint64_t start = psx_sched_now();
    size_t reached = 0;
    for (uint64_t steps = 0; pc != 0; ++steps) {
      if (steps > 100000000) {
        ADD_FAILURE() << "the interpreted program does not end";
        break;
      }
      uint32_t next = 0;
      const int32_t result = psx_interp_step(&ctx, pc, psx_interp_fetch_word(pc), &next);
      if (psx_interp_stop.stopped) {
        ADD_FAILURE() << "interpreter refused 0x" << std::hex << psx_interp_stop.pc << ": " << psx_interp_stop.reason;
        break;
      }
      pc = result == 0 ? next : ctx.pc;
      if (reached < checkpoints.size() && pc == checkpoints[reached].pc &&
          psx_sched_now() - start == checkpoints[reached].cycles) {
        uint32_t gpr[32];
        std::memcpy(gpr, ctx.gpr, sizeof gpr);
        if (psx_interp_pending_load.pending && psx_interp_pending_load.reg) {
          gpr[psx_interp_pending_load.reg] = uint32_t(psx_interp_pending_load.value);
        }
        const Checkpoint& c = checkpoints[reached];
        EXPECT_EQ(std::memcmp(gpr, c.gpr, sizeof gpr), 0) << "registers differ at checkpoint " << reached;
        EXPECT_EQ(ctx.hi, c.hi) << "at checkpoint " << reached;
        EXPECT_EQ(ctx.lo, c.lo) << "at checkpoint " << reached;
        EXPECT_EQ(psx_memory_map.bus_store_count - stores_at_start_, c.bus_stores) << "at checkpoint " << reached;
        EXPECT_EQ(last_store_pc, c.store_pc) << "at checkpoint " << reached;
        if (testing::Test::HasFailure()) break;
        ++reached;
      }
    }
    EXPECT_EQ(reached, checkpoints.size()) << "checkpoint not reached at its cycle: 0x" << std::hex
                                           << (reached < checkpoints.size() ? checkpoints[reached].pc : 0);
    return state(start);
  }

  // Everything the two runs must agree on.
  static void expect_same(const MachineState& a, const MachineState& b) {
    for (int r = 0; r < 32; ++r) EXPECT_EQ(a.ctx.gpr[r], b.ctx.gpr[r]) << "r" << r;
    EXPECT_EQ(a.ctx.hi, b.ctx.hi);
    EXPECT_EQ(a.ctx.lo, b.ctx.lo);
    for (int r = 0; r < 32; ++r) EXPECT_EQ(a.ctx.cop0[r], b.ctx.cop0[r]) << "cop0 r" << r;
    for (int r = 0; r < 32; ++r) EXPECT_EQ(a.ctx.gte_data[r], b.ctx.gte_data[r]) << "gte data r" << r;
    for (int r = 0; r < 32; ++r) EXPECT_EQ(a.ctx.gte_ctrl[r], b.ctx.gte_ctrl[r]) << "gte control r" << r;
    for (int r = 0; r < 33; ++r) EXPECT_EQ(a.ctx.load_delay[r], b.ctx.load_delay[r]) << "window " << r;
    EXPECT_EQ(a.ctx.load_delay_cursor, b.ctx.load_delay_cursor);
    EXPECT_EQ(a.ctx.load_pending_target, b.ctx.load_pending_target);
    EXPECT_EQ(a.cycles, b.cycles);
    EXPECT_EQ(a.vblanks, b.vblanks);
    EXPECT_EQ(a.i_stat, b.i_stat);
    EXPECT_EQ(a.bus_stores, b.bus_stores);
    EXPECT_EQ(a.store_pc, b.store_pc);
    size_t first_difference = 0;
    while (first_difference < a.ram.size() && a.ram[first_difference] == b.ram[first_difference]) ++first_difference;
    EXPECT_EQ(first_difference, a.ram.size()) << "RAM differs at 0x" << std::hex << first_difference;
  }

  // Runs the program through the execution dispatcher, which takes the game
  // module's translated code wherever its image is intact and interprets the
  // rest; the loaded image is what translated code is checked against.
  MachineState dispatched(const char* elf) {
    SetUp();
    uint32_t pc = load(elf);
    psx_mem_text_guard_arm(image_offset_, psx_memory_map.ram + image_offset_, image_bytes_);
    psx_exec_set_guest_span(0, 0);  // no span kept off static code
    const uint64_t start = psx_sched_now();
    for (uint64_t transfers = 0; pc != 0; ++transfers) {
      if (transfers > 10000000 || !psx_exec_dispatch(&ctx, pc, 0)) {
        ADD_FAILURE() << "the dispatcher did not run 0x" << std::hex << pc;
        break;
      }
      pc = ctx.pc;
    }
    return state(start);
  }

  // Runs the program from its entry in the BIOS module's dispatch loop over a
  // table with no BIOS code, so that every transfer goes to the dispatcher,
  // against the loaded image as dispatched() does; `rewrite` may change its
  // text in RAM after that.
  MachineState looped(const char* elf, const std::function<void(uint32_t offset, uint32_t bytes)>& rewrite = {}) {
    SetUp();
    const uint32_t pc = load(elf);
    psx_mem_text_guard_arm(image_offset_, psx_memory_map.ram + image_offset_, image_bytes_);
    psx_exec_set_guest_span(0, 0);
    if (rewrite) rewrite(image_offset_, image_bytes_);
    static constexpr BiosModuleTables kNoBiosCode = {};
    const uint64_t start = psx_sched_now();
    rec_bios_dispatch(kNoBiosCode, &ctx, pc, 0);
    return state(start);
  }

  // Every register move of the text at `offset` in RAM rewritten in its
  // other form (ADDU for OR, OR for ADDU), the same work in the same cycles:
  // the functions holding one no longer match what was translated, and the
  // dispatcher interprets them.
  static void rewrite_register_moves(uint32_t offset, uint32_t bytes) {
    for (uint32_t a = offset; a + 4 <= offset + bytes; a += 4) {
      const uint32_t word = psx_load32(psx_memory_map.ram + a);
      const uint32_t move_form = word & 0xFC1F07FF;  // ADDU or OR with rt = r0
      if (move_form == 0x21 || move_form == 0x25) psx_mem_write32(0x80000000u | a, word ^ (0x21 ^ 0x25));
    }
  }

  // Runs the program translated, noting a checkpoint at each hand-back.
  template <typename GameModule>
  MachineState translated(const GameModule& t, const char* elf, std::vector<Checkpoint>* checkpoints = nullptr) {
    SetUp();
    uint32_t pc = load(elf);
    const uint64_t start = psx_sched_now();
    while (pc != 0) {
      const uint32_t slot = (pc & 0x1FFFFFFF) - t.text_base;
      const uint32_t row = slot / 4 < t.text_index_slots ? t.text_index[slot / 4] : 0;
      if (row == 0 || t.entries[row - 1].guest_pc != pc) {
        ADD_FAILURE() << "no translated code for 0x" << std::hex << pc;
        break;
      }
      ctx.pc = t.entries[row - 1].resume_pc;
      t.entries[row - 1].host_function(&ctx);
      pc = ctx.pc;
      if (checkpoints && pc != 0) {
        Checkpoint c{pc, psx_sched_now() - start, {}, ctx.hi, ctx.lo, psx_memory_map.bus_store_count - stores_at_start_,
                     last_store_pc};
        std::memcpy(c.gpr, ctx.gpr, sizeof c.gpr);
        checkpoints->push_back(c);
      }
    }
    return state(start);
  }

  uint32_t image_offset_ = 0;
  uint32_t image_bytes_ = 0;
  uint64_t stores_at_start_ = 0;
};
