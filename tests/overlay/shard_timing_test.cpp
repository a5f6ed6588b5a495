// Overlay functions run natively through a shard the recompiler's shard
// profile made and the toolchain's compiler built, and run interpreted from
// the same machine state: registers, guest time, the load-delay scoreboard,
// the multiply unit and RAM come out the same after every call, and the
// frame's host work sees the same registers, time and RAM at every VBlank.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "shard_fixture.h"
#include "tools/recompiler/recompiler.h"

namespace {

using namespace mips;

constexpr uint32_t kZero = 0, kV0 = 2, kV1 = 3, kA0 = 4, kA1 = 5, kT0 = 8, kT1 = 9, kT2 = 10, kT3 = 11, kT4 = 12,
                   kT5 = 13, kT6 = 14, kT7 = 15, kS0 = 16, kS1 = 17, kS2 = 18, kRa = 31;

constexpr uint32_t special(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t funct) { return r_type(rs, rt, rd, 0, funct); }
constexpr uint32_t andi(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(0x0C, rs, rt, imm); }
constexpr uint32_t memory(uint32_t op, uint32_t rt, int32_t offset, uint32_t base) {
  return i_type(op, base, rt, uint32_t(offset));
}
constexpr uint32_t branch(uint32_t op, uint32_t rs, uint32_t rt, int32_t words) { return i_type(op, rs, rt, uint32_t(words)); }
constexpr uint32_t regimm(uint32_t rs, uint32_t kind, int32_t words) { return i_type(0x01, rs, kind, uint32_t(words)); }
constexpr uint32_t jr(uint32_t rs) { return special(rs, 0, 0, 0x08); }
constexpr uint32_t j(uint32_t target) { return (0x02u << 26) | ((target >> 2) & 0x3FFFFFF); }
constexpr uint32_t kNop = 0;

class ShardTimingTest : public ShardTest {
 protected:
  static constexpr uint32_t kCode = 0x80130000;  // one function every kSpacing bytes
  static constexpr uint32_t kSpacing = 0x100;
  static constexpr uint32_t kData = 0x80140000;

  struct Function {
    const char* name;
    std::vector<uint32_t> words;
    size_t vblanks = 0;  // that fall inside the call
    // Interrupt checks the native call makes: one at every transfer that
    // goes on inside the function, as the interpreter makes them.
    std::optional<uint64_t> checks;
  };

  // What the frame's host work sees at a VBlank that falls inside a call.
  struct AtVblank {
    uint32_t gpr[32];
    uint64_t now;
    uint32_t ram_crc;
    bool operator==(const AtVblank&) const = default;
  };
  static inline GuestContext* watched = nullptr;
  static inline std::vector<AtVblank> vblanks;
  uint64_t native_checks = 0;  // of the last call
  static void note_vblank() {
    AtVblank at{};
    std::copy(std::begin(watched->gpr), std::end(watched->gpr), at.gpr);
    at.now = psx_sched_now();
    at.ram_crc = psx_crc32(psx_mem_ram(), psx_memory_map.ram_size);
    vblanks.push_back(at);
  }

  // Everything a call leaves that guest code or guest time can tell apart.
  struct Outcome {
    std::vector<AtVblank> vblanks;
    Registers registers;
    uint64_t now;
    uint64_t muldiv_ready;
    uint8_t windows[32];  // the sink window past them is scratch
    uint8_t cursor, last_target, pending;
    uint32_t latency;
    uint32_t ram_crc;
    bool operator==(const Outcome&) const = default;
  };

  // A machine fresh from reset holding the functions and their data.
  void fresh_machine(const std::vector<Function>& functions) {
    InterpTest::SetUp();
    psx_mem_set_overlay_region_floor(0x110000);
    for (size_t i = 0; i < functions.size(); ++i) {
      uint32_t at = kCode + uint32_t(i) * kSpacing;
      for (uint32_t w : functions[i].words) {
        put_code(at, {w});
        at += 4;
      }
    }
    for (uint32_t i = 0; i < 64; ++i) put_code(kData + 4 * i, {0x9E3779B9u * (i + 1)});
  }

  // One shard with every function, built and loaded into the cache.
  void load_shard(const std::vector<Function>& functions) {
    fresh_machine(functions);
    VarnlodeV4::GuestInput input;
    input.load_address = kCode;
    input.bytes.assign(psx_mem_ram() + (kCode & psx_memory_map.ram_mask),
                       psx_mem_ram() + (kCode & psx_memory_map.ram_mask) + functions.size() * kSpacing);
    VarnlodeV4::RecompilerOptions options;
    options.profile = VarnlodeV4::Profile::kShard;
    options.name = "timing";
    for (size_t i = 0; i < functions.size(); ++i) options.extra_entries.push_back(kCode + uint32_t(i) * kSpacing);
    const auto files = VarnlodeV4::emit_shard_module(input, options);
    ASSERT_EQ(files.size(), 2u);
    const std::string source = dir + "timing.cpp";
    write_text(source, files.at("timing.cpp"));
    const std::string so = base() + "/00130000_00000001.so";
    ASSERT_TRUE(compile_shard(source, so));
    write_text(overlay_shard_sidecar(so, ".ranges"), files.at("timing.ranges"));
    overlay_cache_start(root, "game", kConfigHash);
    ASSERT_EQ(overlay_load_shard(so, nullptr), int32_t(functions.size())) << overlay_last_message();
  }

  // The guest calls the function at `entry` from interpreted code, from a
  // machine fresh from reset.
  Outcome call_from_reset(const std::vector<Function>& functions, uint32_t entry, bool native) {
    fresh_machine(functions);
    overlay_set_native_exec(native);
    put_code(kCaller, {jal(entry), kNop, beq(kZero, kZero, -1), kNop});
    ctx.gpr[kA0] = 5;
    ctx.gpr[kA1] = 7;
    ctx.gpr[29] = 0x801FFF00;
    const uint64_t native_before = overlay_switch_counters.dispatch_native;
    uint64_t deferred_before = 0, deferred = 0;
    overlay_irq_counters(&deferred_before, nullptr, nullptr, nullptr, nullptr, nullptr);
    watched = &ctx;
    vblanks.clear();
    psx_vblank_set_sample_hook(note_vblank);
    run(kCaller, 5000000);
    psx_vblank_set_sample_hook(nullptr);
    overlay_irq_counters(&deferred, nullptr, nullptr, nullptr, nullptr, nullptr);
    native_checks = deferred - deferred_before;  // the interpreter's call defers them
    EXPECT_EQ(ctx.pc, kCaller + 8) << "the call returned";
    EXPECT_EQ(overlay_switch_counters.dispatch_native, native_before + (native ? 1 : 0));
    overlay_set_native_exec(1);
    Outcome o{};
    o.vblanks = vblanks;
    std::copy(std::begin(ctx.gpr), std::end(ctx.gpr), o.registers.gpr);
    o.registers.hi = ctx.hi;
    o.registers.lo = ctx.lo;
    o.now = psx_sched_now();
    o.muldiv_ready = ctx.muldiv_ready_cycle;
    std::memcpy(o.windows, ctx.load_delay, sizeof o.windows);
    o.cursor = ctx.load_delay_cursor;
    o.last_target = ctx.load_last_target;
    o.pending = ctx.load_pending_target;
    o.latency = ctx.load_latency;
    o.ram_crc = psx_crc32(psx_mem_ram(), psx_memory_map.ram_size);
    return o;
  }
};

TEST_F(ShardTimingTest, NativeCallsChargeAndLeaveWhatTheInterpreterDoes) {
  const uint32_t data_hi = kData >> 16;
  const std::vector<Function> functions = {
      {"loads and stores",
       {lui(kT0, data_hi), lw(kT1, 0, kT0), lw(kT2, 4, kT0),  // a load right after a load
        addu(kT3, kT1, kT2),                                 // reads both at once
        memory(0x21, kT4, 8, kT0), memory(0x25, kT5, 10, kT0), memory(0x20, kT6, 12, kT0),
        memory(0x24, kT7, 13, kT0), addiu(kS0, kZero, 1), addiu(kS1, kZero, 2), addiu(kS2, kZero, 3),
        addiu(kS0, kS0, 4), addiu(kS1, kS1, 5),  // windows spent on registers the loads leave alone
        addu(kV0, kT4, kT5), memory(0x2B, kT3, 16, kT0), memory(0x29, kT6, 20, kT0), memory(0x28, kT7, 22, kT0),
        memory(0x2B, kV0, 24, kT0), lw(kV1, 16, kT0), kNop, kNop, jr(kRa), kNop},  // NOPs inside the window
       0, 0},
      {"branches with delay slots",
       {addu(kS0, kRa, kZero), addiu(kV0, kZero, 0),
        branch(0x04, kA0, kA1, 2), addiu(kV0, kV0, 1), addiu(kV0, kV0, 16),   // not taken
        branch(0x05, kA0, kA1, 2), addiu(kV0, kV0, 2), addiu(kV0, kV0, 32),   // taken: skips one
        regimm(kA0, 0x11, 2), addiu(kV0, kV0, 4), addiu(kV0, kV0, 64),        // BGEZAL taken, links
        branch(0x06, kA0, kZero, 2), lw(kT1, 0, kZero), addiu(kV0, kV0, 128),  // BLEZ not taken, a load in the slot
        branch(0x07, kA0, kZero, 1), addu(kV1, kRa, kZero), addiu(kV0, kV0, 256),
        regimm(kA0, 0x00, 1), kNop, addiu(kV0, kV0, 512),                     // BLTZ not taken
        j(kCode + kSpacing + 23 * 4), addiu(kV0, kV0, 8), addiu(kV0, kV0, 1024),
        addu(kRa, kS0, kZero), jr(kRa), kNop},
       0, 7},
      {"multiply and divide",
       {special(kA0, kA1, 0, 0x18), special(0, 0, kV0, 0x12),  // MFLO at once: the unit stalls
        special(kA0, kA1, 0, 0x19), kNop, kNop, kNop, special(0, 0, kV1, 0x10),
        special(kA1, kA0, 0, 0x1A), special(0, 0, kT0, 0x12),  // DIV, read before it is done
        special(kA1, kZero, 0, 0x1B), kNop, special(0, 0, kT1, 0x10), special(0, 0, kT2, 0x12),
        lui(kT3, 0x7FFF), special(kT3, kT3, 0, 0x18), kNop, special(0, 0, kT4, 0x12),
        special(kA0, 0, 0, 0x11), special(kA1, 0, 0, 0x13), special(0, 0, kT5, 0x10), jr(kRa), kNop},
       0, 0},
      {"a loop that events fall inside",
       {lui(kT0, data_hi), addiu(kT1, kZero, 3000), addiu(kV0, kZero, 0),
        lw(kT2, 0, kT0), kNop, addiu(kT1, kT1, -1), kNop, addu(kV0, kV0, kT2),  // a NOP in the load's window
        memory(0x2B, kV0, 32, kT0), special(kV0, kT1, 0, 0x19), special(0, 0, kV1, 0x12),
        branch(0x05, kT1, kZero, -9), addiu(kT0, kT0, 0), jr(kRa), kNop},
       0, 3000},
      {"a loop that polls for VBlank",
       {lui(kT0, 0x1F80), addiu(kV0, kZero, 0),
        lw(kT1, 0x1070, kT0), addiu(kV0, kV0, 1), andi(kT1, kT1, 1), branch(0x04, kT1, kZero, -4), kNop,
        jr(kRa), kNop},
       1},
      {"a store loop that VBlank falls inside",
       {lui(kT0, data_hi), lui(kT1, 2), addiu(kV0, kZero, 0),
        addiu(kT1, kT1, -1), memory(0x2B, kT1, 0, kT0), addu(kV0, kV0, kT1), memory(0x2B, kV0, 4, kT0),
        branch(0x05, kT1, kZero, -5), addiu(kV1, kV1, 1), jr(kRa), kNop},
       1, 0x20000},
  };
  ASSERT_NO_FATAL_FAILURE(load_shard(functions));
  for (size_t i = 0; i < functions.size(); ++i) {
    SCOPED_TRACE(functions[i].name);
    const uint32_t entry = kCode + uint32_t(i) * kSpacing;
    const Outcome interpreted = call_from_reset(functions, entry, false);
    const Outcome native = call_from_reset(functions, entry, true);
    if (functions[i].checks) {
      EXPECT_EQ(native_checks, *functions[i].checks);
    }
    EXPECT_EQ(native.registers, interpreted.registers);
    EXPECT_EQ(native.now, interpreted.now);
    EXPECT_EQ(interpreted.vblanks.size(), functions[i].vblanks);
    EXPECT_EQ(native.vblanks, interpreted.vblanks);
    EXPECT_EQ(native, interpreted);
  }
}

}  // namespace
