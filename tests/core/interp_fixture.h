// A reset machine with the interpreter's shared words cleared, guest programs
// loaded from their PS-X EXE, and a plain run loop that follows the
// interpreter's transfers.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/core.h"
#include "core/exec/quiet_handoff.h"
#include "machine_fixture.h"

class InterpTest : public MachineTest {
 protected:
  static constexpr uint32_t kResults = 0x180000;

  void SetUp() override {
    MachineTest::SetUp();
    psx_interp_pending_load_clear();
    psx_interp_stop = {};
    psx_exec_set_shadow_escape(0);
    psx_exec_set_guest_span(0, 0);
    ctx.cop0[kCop0Sr] = 0;
  }

  // Copies the executable's text to its load address; returns the entry point.
  uint32_t load_exe(const char* path) {
    std::string error;
    PsxExe exe = psx_exe_load_file(path, error);
    EXPECT_EQ(exe.ok, 1) << path << ": " << error;
    uint32_t entry;
    uint32_t load;
    std::memcpy(&entry, exe.header + 0x10, 4);
    std::memcpy(&load, exe.header + 0x18, 4);
    std::memcpy(psx_mem_ram() + (load & psx_memory_map.ram_mask), exe.text.data(), exe.text.size());
    return entry;
  }

  // Writes instruction words at a guest address.
  void put_code(uint32_t address, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
      psx_store32(psx_mem_ram() + (address & psx_memory_map.ram_mask), w);
      address += 4;
    }
  }

  // Runs from pc until a branch to itself, a refusal or `limit` instructions;
  // returns the instructions run.
  uint64_t run(uint32_t pc, uint64_t limit = 10000000) {
    uint64_t n = 0;
    while (n < limit) {
      uint32_t next;
      int32_t result = psx_interp_step(&ctx, pc, psx_interp_fetch_word(pc), &next);
      if (psx_interp_stop.stopped) break;
      ++n;
      if (result == 0) {
        pc = next;
        continue;
      }
      if (ctx.pc == pc) break;
      pc = ctx.pc;
    }
    psx_interp_pending_load_commit(&ctx);
    return n;
  }

  uint32_t ram_word(uint32_t address) { return psx_load32(psx_mem_ram() + (address & psx_memory_map.ram_mask)); }
  uint32_t result(int index) { return ram_word(kResults + 4 * uint32_t(index)); }
};

// MIPS encodings for hand-written fixtures.
namespace mips {
constexpr uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t funct) {
  return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
constexpr uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
  return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
constexpr uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x21); }
constexpr uint32_t addiu(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(0x09, rs, rt, uint32_t(imm)); }
constexpr uint32_t lui(uint32_t rt, uint32_t imm) { return i_type(0x0F, 0, rt, imm); }
constexpr uint32_t lw(uint32_t rt, int32_t offset, uint32_t base) { return i_type(0x23, base, rt, uint32_t(offset)); }
constexpr uint32_t lwl(uint32_t rt, int32_t offset, uint32_t base) { return i_type(0x22, base, rt, uint32_t(offset)); }
constexpr uint32_t beq(uint32_t rs, uint32_t rt, int32_t words) { return i_type(0x04, rs, rt, uint32_t(words)); }
constexpr uint32_t jal(uint32_t target) { return (0x03u << 26) | ((target >> 2) & 0x3FFFFFF); }
constexpr uint32_t mtc0(uint32_t rt, uint32_t rd) { return (0x10u << 26) | (4u << 21) | (rt << 16) | (rd << 11); }
constexpr uint32_t syscall() { return 0x0C; }
constexpr uint32_t kNop = 0;
}  // namespace mips
