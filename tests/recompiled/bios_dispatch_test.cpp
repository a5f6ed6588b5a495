// The BIOS module dispatch loop over a small hand-made table whose host
// functions stand in for translated BIOS functions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/exec/quiet_handoff.h"
#include "recompiled/recompiled.h"
#include "tests/core/machine_fixture.h"

namespace {

constexpr uint32_t kSp = 29;
constexpr uint32_t kRa = 31;
constexpr uint32_t kT0 = 8;
constexpr uint32_t kEntrySp = 0x801FFF00;

// What the host functions saw, in call order.
std::string trace;
uint32_t t0_seen;
uint64_t cycle_seen;
int32_t escape_seen_in_caller;

void note(const char* name) { trace += name; }

void fn_chain_a(GuestContext* ctx) { note("A"); ctx->pc = 0x9FC00200; }  // KSEG0 form of a KSEG1 function
void fn_chain_b(GuestContext* ctx) { note("B"); ctx->pc = 0; }
void fn_vector_target(GuestContext* ctx) {
  note("T");
  t0_seen = ctx->gpr[kT0];
  cycle_seen = psx_sched_now();
  ctx->pc = 0;
}
void fn_plain_vector(GuestContext* ctx) { note("V"); ctx->pc = 0; }
void fn_hooked(GuestContext* ctx) { note("H"); ctx->pc = 0; }
void fn_return_point(GuestContext* ctx) { note("R"); ctx->pc = 0; }
void fn_to_stop(GuestContext* ctx) { note("F"); ctx->pc = 0xBFC00700; }
void fn_to_stop_deeper(GuestContext* ctx) {
  note("D");
  ctx->gpr[kSp] -= 16;
  ctx->pc = 0xBFC00700;
}
void fn_to_stop_on_scratchpad(GuestContext* ctx) {
  note("P");
  ctx->gpr[kSp] = 0x1F8003F0;
  ctx->pc = 0xBFC00700;
}
// The stop pc: a return that restores the caller's frame.
void fn_stop(GuestContext* ctx) {
  note("S");
  ctx->gpr[kSp] = kEntrySp;
  ctx->pc = 0xBFC00700;
}
void fn_ends_in_other_frame(GuestContext* ctx) {
  note("N");
  ctx->gpr[kSp] -= 8;
  ctx->gpr[kRa] = 0xBFC00A00;
  ctx->pc = 0;
}
void fn_escapes_at_stop(GuestContext* ctx) {
  note("E");
  psx_exec_set_shadow_escape(1);
  ctx->pc = 0xBFC00700;
}
const BiosModuleTables& module();
void fn_nested_caller(GuestContext* ctx) {
  note("(");
  uint32_t nested_pc = ctx->gpr[4];
  rec_bios_dispatch(module(), ctx, nested_pc, 0xBFC00700);
  escape_seen_in_caller = psx_exec.shadow_escape;
  note(")");
  if (!escape_seen_in_caller) ctx->pc = 0;
}
void fn_kernel(GuestContext* ctx) { note("K"); ctx->pc = 0; }
void fn_shell(GuestContext* ctx) { note("L"); ctx->pc = 0; }

const BiosTableEntry kEntries[] = {
    {0xA0, 0, fn_plain_vector},
    {0x300, 0, fn_vector_target},
    {0x540, 0, fn_kernel},
    {0x1FC00100, 0, fn_chain_a},
    {0x1FC00200, 0, fn_chain_b},
    {0x1FC00300, 0, fn_vector_target},
    {0x1FC00400, 0, fn_hooked},
    {0x1FC00500, 0, fn_return_point},
    {0x1FC00600, 0, fn_to_stop},
    {0x1FC00610, 0, fn_to_stop_deeper},
    {0x1FC00620, 0, fn_to_stop_on_scratchpad},
    {0x1FC00700, 0, fn_stop},
    {0x1FC00800, 0, fn_nested_caller},
    {0x1FC00810, 0, fn_ends_in_other_frame},
    {0x1FC00820, 0, fn_escapes_at_stop},
    {0x1FC00A00, 0, fn_return_point},
    {0x1FC0A500, 0, fn_shell},
    {0x1FFFFFFC, 0, fn_vector_target},
};
const BiosModuleTables kModule = {kEntries, std::size(kEntries), 0x500, 0x4BA0, 0x1FC1E4D4, 0x30000, 0x13D44,
                                  0x1FC0A500};
const BiosModuleTables& module() { return kModule; }

class BiosDispatchTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    trace.clear();
    ctx.gpr[kSp] = kEntrySp;
    counters_before = rec_bios_dispatch_counters;
    psx_exec_set_shadow_escape(0);
    psx_exec_set_entry_reached(0);
  }
  void run(uint32_t pc, uint32_t stop_pc = 0) {
    rec_bios_dispatch(kModule, &ctx, pc, stop_pc);
    EXPECT_EQ(psx_exec.dispatch_depth, 0);
  }
  uint64_t grew(uint64_t RecBiosDispatchCounters::*counter) const {
    return rec_bios_dispatch_counters.*counter - counters_before.*counter;
  }
  RecBiosDispatchCounters counters_before;
};

TEST_F(BiosDispatchTest, FollowsContinuationsThroughTheTable) {
  uint64_t misses = psx_segment_miss_total();
  run(0xBFC00100);
  EXPECT_EQ(trace, "AB");
  EXPECT_EQ(ctx.pc, 0u);
  EXPECT_EQ(grew(&RecBiosDispatchCounters::static_hits), 2u);
  EXPECT_EQ(last_function_key, 0x1FC00200u);
  // B was made for KSEG1 and reached through KSEG0.
  EXPECT_EQ(psx_segment_miss_total(), misses + 1);
}

TEST_F(BiosDispatchTest, VectorTrampolinesContinueAtTheirTarget) {
  struct Case {
    uint32_t pc;
    uint32_t words[4];
    uint32_t target;
    uint64_t cycles;
  };
  const Case cases[] = {
      {0x000000A0, {0x3C08BFC0, 0x25080300, 0x01000008, 0}, 0xBFC00300, 4},  // lui t0; addiu t0, t0; jr t0; nop
      {0x800000A0, {0x3C08BFC0, 0x25080300, 0x01000008, 0}, 0xBFC00300, 4},
      {0xA00000A0, {0x3C08BFC0, 0x25080300, 0x01000008, 0}, 0xBFC00300, 4},
      {0x800000B0, {0x24080300, 0x01000008, 0, 0}, 0x300, 3},              // addiu t0, zero; jr t0; nop
      {0x800000C0, {0x2408FFFC, 0x01000008, 0, 0}, 0xFFFFFFFC, 3},       // sign-extended
  };
  for (const Case& c : cases) {
    uint32_t phys = c.pc & 0x1FFFFFFF;
    for (uint32_t i = 0; i < 4; ++i) psx_store32(psx_mem_ram() + phys + 4 * i, c.words[i]);
    for (int warm = 0; warm < 2; ++warm) {  // the second run finds the lines in the i-cache
      trace.clear();
      t0_seen = 0;
      uint64_t before = psx_sched_now();
      run(c.pc);
      EXPECT_EQ(trace, "T") << std::hex << c.pc;
      EXPECT_EQ(t0_seen, c.target) << std::hex << c.pc;
      if (warm && c.pc < 0xA0000000) {
        EXPECT_EQ(cycle_seen - before, c.cycles) << std::hex << c.pc;
      }
    }
  }
  // Other words at a vector are dispatched like any address.
  psx_store32(psx_mem_ram() + 0xA0, 0x3C09BFC0);
  trace.clear();
  run(0x800000A0);
  EXPECT_EQ(trace, "V");
}

int32_t handle_0x1fc00400(GuestContext*, uint32_t phys) { return phys == 0x1FC00400; }

TEST_F(BiosDispatchTest, HandledBiosCallReturnsToTheCaller) {
  rec_bios_set_call_hook(handle_0x1fc00400);
  ctx.gpr[kRa] = 0xBFC00500;
  run(0xBFC00400);
  rec_bios_set_call_hook(nullptr);
  EXPECT_EQ(trace, "R");
}

TEST_F(BiosDispatchTest, RunUntilStopsAtTheStopPcInTheCallersFrame) {
  struct Case {
    uint32_t pc;
    uint32_t ra;
    const char* trace;
  };
  for (const Case& c : {
           Case{0xBFC00600, 0, "F"},            // reaches the stop in the same frame
           Case{0xBFC00610, 0, "DS"},           // a deeper frame runs on until it returns
           Case{0xBFC00620, 0xBFC00700, "P"},   // moved onto the scratchpad, returning to the stop
           Case{0xBFC00620, 0, "PS"},
       }) {
    trace.clear();
    ctx.gpr[kSp] = kEntrySp;
    ctx.gpr[kRa] = c.ra;
    run(c.pc, 0xBFC00700);
    EXPECT_EQ(trace, c.trace) << std::hex << c.pc;
    EXPECT_EQ(ctx.pc, 0u);
  }
}

TEST_F(BiosDispatchTest, NestedRunWithoutContinuationUnwindsToTheOutermostLoop) {
  ctx.gpr[4] = 0xBFC00810;
  run(0xBFC00800);
  EXPECT_EQ(trace, "(N)R");
  EXPECT_EQ(escape_seen_in_caller, 1);
  EXPECT_EQ(psx_exec.shadow_escape, 0);
  EXPECT_EQ(grew(&RecBiosDispatchCounters::bail_first), 1u);
  EXPECT_EQ(grew(&RecBiosDispatchCounters::bail_flattened), 1u);
}

TEST_F(BiosDispatchTest, NestedLoopConsumesAnEscapeAtItsOwnStop) {
  ctx.gpr[4] = 0xBFC00820;
  ctx.pc = 0;
  run(0xBFC00800);
  EXPECT_EQ(trace, "(E)");
  EXPECT_EQ(escape_seen_in_caller, 0);
  EXPECT_EQ(grew(&RecBiosDispatchCounters::bail_resolved), 1u);
  EXPECT_EQ(grew(&RecBiosDispatchCounters::bail_flattened), 0u);
}

// A translated function arms the function trace halfway through one run of
// the loop: the transfers after it are traced as armed, none before it.
void (*arm_mid_run)() = nullptr;
void fn_first(GuestContext* ctx) { ctx->pc = 0xBFC00200; }
void fn_arms(GuestContext* ctx) {
  arm_mid_run();
  ctx->pc = 0xBFC00300;
}
void fn_third(GuestContext* ctx) { ctx->pc = 0xBFC00400; }
void fn_fourth(GuestContext* ctx) { ctx->pc = 0; }
const BiosTableEntry kTracedEntries[] = {
    {0x1FC00100, 0, fn_first}, {0x1FC00200, 0, fn_arms}, {0x1FC00300, 0, fn_third}, {0x1FC00400, 0, fn_fourth}};

TEST_F(BiosDispatchTest, TraceArmedMidRunRecordsTheTransfersAfterIt) {
  BiosModuleTables traced = kModule;
  traced.entries = kTracedEntries;
  traced.entry_count = std::size(kTracedEntries);
  struct Case {
    const char* what;
    void (*arm)();
    std::vector<uint32_t> pcs;
  };
  const Case cases[] = {
      {"a later address", [] { psx_fntrace_arm(0xBFC00400); }, {0xBFC00400}},
      {"all", [] { psx_fntrace_arm(0xFFFFFFFF); }, {0xBFC00300, 0xBFC00400}},
      {"an address passed already", [] { psx_fntrace_arm(0xBFC00100); }, {}},
      {"nothing", [] { psx_fntrace_armed_clear(); }, {}},
  };
  psx_exec_freeze.frozen = 0;
  for (const Case& c : cases) {
    psx_fntrace_armed_clear();
    arm_mid_run = [] {};
    rec_bios_dispatch(traced, &ctx, 0xBFC00100, 0);  // quiet entries first
    uint64_t before;
    psx_fntrace_ring(&before);
    arm_mid_run = c.arm;
    rec_bios_dispatch(traced, &ctx, 0xBFC00100, 0);
    uint64_t after;
    const FnTraceRecord* ring = psx_fntrace_ring(&after);
    std::vector<uint32_t> pcs;
    for (uint64_t seq = before; seq < after; ++seq) pcs.push_back(ring[seq % kFnTraceRecords].pc);
    EXPECT_EQ(pcs, c.pcs) << c.what;
  }
  psx_fntrace_armed_clear();
}

const BiosImageInfo kKernelImage = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, kBiosRomBytes, 0, 0, "", "TABLETEST", 0, 0};
const KernelFunctionSpan kKernelMap[] = {{0x540, 0x540, 0x560}};
const BiosBackend kKernelBackend = {&kKernelImage, nullptr, nullptr, kKernelMap, 1, nullptr, 0};

constexpr uint32_t kJrRa = 0x03E00008;

// A table whose keys a translated function moves in place between two
// transfers to the same RAM function, which the table does not hold at
// first and the dispatcher interprets (a return to the caller).
constexpr uint32_t kRamFunction = 0x80070000;
bool move_key = false;
void fn_calls_ram(GuestContext* ctx) {
  note("A");
  ctx->gpr[kRa] = 0xBFC00200;
  ctx->pc = kRamFunction;
}
BiosTableEntry changing_entries[] = {
    {0x540, 0, fn_kernel},
    {0x80000, 0, fn_hooked},  // moved onto the RAM function's key
    {0x1FC00100, 0, fn_calls_ram},
    {0x1FC00200, 0, nullptr},
    {0x1FC00500, 0, fn_return_point},
};
void fn_moves_key(GuestContext* ctx) {
  note("M");
  if (move_key) changing_entries[1].key = kRamFunction & 0x1FFFFFFF;
  ctx->gpr[kRa] = 0xBFC00500;
  ctx->pc = kRamFunction;
}

TEST_F(BiosDispatchTest, TableChangedBetweenTwoTransfersIsAskedAgain) {
  changing_entries[3].host_function = fn_moves_key;
  BiosModuleTables changing = kModule;
  changing.entries = changing_entries;
  changing.entry_count = std::size(changing_entries);
  psx_mem_write32(kRamFunction, kJrRa);
  psx_mem_write32(kRamFunction + 4, 0);
  psx_mem_mark_code_dirty(kRamFunction & 0x1FFFFFFF, 8);
  struct Case {
    bool moved;
    const char* ran;  // the RAM function runs interpreted between the letters
  };
  for (const Case& c : {Case{false, "AMR"}, Case{true, "AMH"}}) {
    changing_entries[1].key = 0x80000;
    move_key = c.moved;
    trace.clear();
    rec_bios_dispatch(changing, &ctx, 0xBFC00100, 0);
    EXPECT_EQ(trace, c.ran) << c.moved;
    EXPECT_EQ(psx_exec.dispatch_depth, 0);
  }
}

class KernelShellDispatchTest : public BiosDispatchTest {
 protected:
  void SetUp() override {
    BiosDispatchTest::SetUp();
    ASSERT_EQ(psx_bios_backend_register(&kKernelBackend), 1);
    ASSERT_EQ(psx_bios_backend_activate(&kKernelBackend), 1);
    psx_mem_kernel_bless_reset();
    std::memcpy(psx_mem_ram() + 0x540, psx_memory_map.bios_rom + 0x1E4D4 + 0x40, 0x20);
    ctx.gpr[kRa] = 0xBFC00500;
  }
};

TEST_F(KernelShellDispatchTest, KernelFunctionRunsFromTheTableWhileItMatchesTheRom) {
  run(0x80000540);
  EXPECT_EQ(trace, "K");
  // Changed in RAM, it is interpreted instead: here a return to the caller.
  psx_mem_write32(0x80000540, kJrRa);
  psx_mem_write32(0x80000544, 0);
  trace.clear();
  run(0x80000540);
  EXPECT_EQ(trace, "R");
}

TEST_F(KernelShellDispatchTest, ShellGoesToTheDispatcherOnceTheGameHasStarted) {
  psx_mem_write32(0x80030000, kJrRa);
  psx_mem_write32(0x80030004, 0);
  psx_mem_mark_code_dirty(0x30000, 8);
  run(0x80030000);  // by its ROM key from the table
  EXPECT_EQ(trace, "L");
  EXPECT_EQ(last_function_key, 0x1FC0A500u);
  psx_exec_set_entry_reached(1);
  trace.clear();
  run(0x80030000);
  EXPECT_EQ(trace, "R");
}

// With the HLE tiers' hook in the slot: it takes the shell entry while the
// boot skip is pending; afterwards the shell runs from the table, and the
// vectors are still recorded on their way to the table.
TEST_F(KernelShellDispatchTest, HleHookIsAskedWhereItMayAnswer) {
  psx_bios_hle_configure(0, 1);
  ASSERT_EQ(rec_bios_call_hook, &psx_bios_call_hook);
  for (uint32_t i = 0; i < 4; ++i) psx_store32(psx_mem_ram() + 0xA0 + 4 * i, 0);
  struct Case {
    uint32_t pc;
    const char* ran;
    uint64_t records;
  };
  const Case cases[] = {
      {0x80030000, "R", 1},  // skipped: back at the caller
      {0x80030000, "L", 0},  // the skip is spent
      {0x800000A0, "V", 1},
      {0xA00000A0, "V", 1},
      {0xBFC00500, "R", 0},
  };
  for (const Case& c : cases) {
    trace.clear();
    ctx.gpr[kRa] = 0xBFC00500;
    ctx.gpr[9] = 0x3F;
    ctx.gpr[4] = c.pc;  // no earlier record matches, so none folds
    uint64_t before = psx_bios_hle_ring_total();
    run(c.pc);
    EXPECT_EQ(trace, c.ran) << std::hex << c.pc;
    EXPECT_EQ(psx_bios_hle_ring_total() - before, c.records) << std::hex << c.pc;
  }
  psx_bios_hle_configure(0, 0);
}

// Interpreted code calls kernel code, which the backend runs to the link
// address through the loop again; there the callee is refused after its
// first instruction. The callee's run ends at its stop with the refusal
// recorded as its own, and the caller goes on after the call.
void loop_run_until(GuestContext* ctx, uint32_t pc, uint32_t stop_pc) { rec_bios_dispatch(kModule, ctx, pc, stop_pc); }
const BiosImageInfo kLoopImage = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, kBiosRomBytes, 0, 0, "", "LOOPTEST", 0, 0};
const BiosBackend kLoopBackend = {&kLoopImage, nullptr, loop_run_until, nullptr, 0, nullptr, 0};

constexpr uint32_t kCaller = 0x80070000;
constexpr uint32_t kCallee = 0x80001000;
constexpr uint32_t kNop = 0;
constexpr uint32_t kAddiuT1 = 0x25290001;  // addiu t1, t1, 1
constexpr uint32_t kAddiuT2 = 0x254A0001;  // addiu t2, t2, 1
constexpr uint32_t kCop3 = 0x4C000000;     // an opcode the interpreter refuses
constexpr uint32_t kJalCallee = 0x0C000000 | ((kCallee >> 2) & 0x03FFFFFF);
// lui t0, 0xBFC0; ori t0, t0, 0x500; jr t0; nop: on to the table's return point.
constexpr uint32_t kOnToReturnPoint[] = {0x3C08BFC0, 0x35080500, 0x01000008, kNop};

// Code written at run time: interpreted wherever it lies.
void put_code(uint32_t address, const std::vector<uint32_t>& words) {
  for (uint32_t i = 0; i < words.size(); ++i) psx_mem_write32(address + 4 * i, words[i]);
  psx_mem_mark_code_dirty(address & 0x1FFFFFFF, uint32_t(4 * words.size()));
}

TEST_F(BiosDispatchTest, CalleeRefusedInItsNestedRunIsNotTheCallersRefusal) {
  ASSERT_EQ(psx_bios_backend_register(&kLoopBackend), 1);
  ASSERT_EQ(psx_bios_backend_activate(&kLoopBackend), 1);
  put_code(kCallee, {kAddiuT2, kCop3});
  struct Case {
    const char* what;
    std::vector<uint32_t> before_call;
  };
  const Case cases[] = {
      {"the call is the caller's first instruction", {}},
      {"the call follows an instruction", {kAddiuT1}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> caller = c.before_call;
    caller.insert(caller.end(), {kJalCallee, kNop, kAddiuT1});
    caller.insert(caller.end(), std::begin(kOnToReturnPoint), std::end(kOnToReturnPoint));
    put_code(kCaller, caller);
    psx_interp_stop = {};
    ctx.gpr[9] = ctx.gpr[10] = 0;
    const uint64_t midblock = psx_exec_midblock.midblock;
    const uint64_t aborts = psx_exec_stats.dirty_ram_aborts;

    ++psx_exec.dispatch_depth;  // as the loop that dispatches the caller
    EXPECT_EQ(psx_exec_dispatch(&ctx, kCaller, 0), 1) << c.what;
    --psx_exec.dispatch_depth;

    EXPECT_EQ(ctx.pc, 0xBFC00500u) << c.what << ": the caller ran on past the call";
    EXPECT_EQ(ctx.gpr[9], c.before_call.size() + 1) << c.what;
    EXPECT_EQ(ctx.gpr[10], 1u) << c.what << ": the callee ran up to its refusal";
    EXPECT_EQ(psx_exec_stats.dirty_ram_aborts, aborts + 1) << c.what;
    EXPECT_EQ(psx_exec_midblock.midblock, midblock + 1) << c.what << ": the callee's refusal alone";
    EXPECT_EQ(psx_exec_midblock.entry, kCallee) << c.what;
    EXPECT_EQ(psx_exec_midblock.entry_insns, 1u) << c.what;
    EXPECT_EQ(psx_exec_midblock.last_pc, kCallee + 4) << c.what;
    EXPECT_STREQ(psx_exec_midblock.reason, "primary opcode") << c.what;
    EXPECT_EQ(psx_interp_stop.stopped, 0) << c.what << ": the caller's report came back as it was";
    EXPECT_EQ(grew(&RecBiosDispatchCounters::bail_first), 0u) << c.what << ": the callee's run ended at its stop";
  }
}

}  // namespace
