// The access recorder through the context's memory functions, the lockstep
// function check's counting and both reports' bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/core.h"
#include "core/exec/quiet_handoff.h"
#include "machine_fixture.h"

namespace {

// The recorder is one global object, so each test starts by ending any pass still running and
// zeroing the state, and ends by aborting its own.
class RecorderTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    psx_recorder_abort();
    psx_recorder = {};
  }
  void TearDown() override {
    psx_recorder_abort();
    MachineTest::TearDown();
  }

  // The first run: a read, a write of 0x55 and a byte write.
  void record_first_run() {
    // Written straight into RAM, past the context's memory functions, so that it does not become
    // part of the trace.
    psx_store32(psx_mem_ram() + 0x1000, 0x11223344);
    // A failed assertion leaves just this helper; the test that called it goes on.
    ASSERT_EQ(psx_recorder_begin_record(), 1);
    EXPECT_EQ(psx_mem_read32(0x80001000), 0x11223344u);
    psx_mem_write32(0x80001004, 0x55);
    psx_mem_write8(0x80001008, 0x66);
    uint32_t count = 0;
    int32_t interrupted = -1;
    ASSERT_EQ(psx_recorder_end_record(&count, &interrupted), 1);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(interrupted, 0);
  }

  // The mask takes a guest address to its offset in the 2 MB of RAM, so 0x1004 and 0x80001004 read
  // the same word.
  uint32_t ram(uint32_t address) { return psx_load32(psx_mem_ram() + (address & 0x1FFFFF)); }
};

TEST_F(RecorderTest, ReplayGivesTheRecordedValuesAndStoresNothing) {
  psx_store32(psx_mem_ram() + 0x1000, 0x11223344);
  record_first_run();
  EXPECT_EQ(ram(0x1004), 0x55u);
  // RAM is changed after the recording: a read that still gives 0x11223344 must come from the
  // trace, and a write that reached RAM would turn the 0 at 0x1004 back into 0x55.
  psx_store32(psx_mem_ram() + 0x1000, 0xDEAD);
  psx_store32(psx_mem_ram() + 0x1004, 0);
  ASSERT_EQ(psx_recorder_begin_replay(), 1);
  EXPECT_EQ(psx_recorder_replaying, 1);
  EXPECT_EQ(psx_mem_read32(0x80001000), 0x11223344u);
  psx_mem_write32(0x80001004, 0x55);
  psx_mem_write8(0x80001008, 0x66);
  uint32_t replayed = 0;
  int32_t kind = -1;
  EXPECT_EQ(psx_recorder_end_replay(&replayed, &kind, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(replayed, 3u);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(ram(0x1004), 0u) << "a replayed write stores nothing";
  EXPECT_EQ(psx_recorder_replaying, 0);
}

// The second run's accesses against the first run's trace.
struct Divergence {
  const char* name;
  // A plain function pointer, so the lambdas in the table can capture nothing.
  void (*second_run)();
  int32_t kind;
  uint32_t address, expected, actual;
  uint32_t position;  // where the replay stood
};

// Kinds 1 and 2 are a read or write that does not fit the trace entry, and expected and actual
// then hold addresses. Kind 3 is a differing value, with the replay's 0x56 as expected and the
// recorded 0x55 as actual. An access that does not fit leaves the replay at its entry, so the
// position stays 1 or 0. A wrong value still uses up its entry, and the run goes on to 3.
const Divergence kDivergences[] = {
    {"read where a write was recorded", [] {
       psx_mem_read32(0x80001000);
       // A read that does not fit the trace gives 0, not what RAM holds.
       EXPECT_EQ(psx_mem_read32(0x80001004), 0u);
     }, 1, 0x80001004, 0x80001004, 0x80001004, 1},
    {"write where a read was recorded", [] { psx_mem_write32(0x80001000, 1); }, 2, 0x80001000, 0x80001000,
     0x80001000, 0},
    {"write of another width", [] {
       psx_mem_read32(0x80001000);
       psx_mem_write16(0x80001004, 0x55);
     }, 2, 0x80001004, 0x80001004, 0x80001004, 1},
    {"write of another value", [] {
       psx_mem_read32(0x80001000);
       psx_mem_write32(0x80001004, 0x56);
       psx_mem_write8(0x80001008, 0x66);
     }, 3, 0x80001004, 0x56, 0x55, 3},
};

TEST_F(RecorderTest, FirstDivergenceIsKept) {
  psx_store32(psx_mem_ram() + 0x1000, 0x11223344);
  for (const Divergence& d : kDivergences) {
    SCOPED_TRACE(d.name);
    record_first_run();
    ASSERT_EQ(psx_recorder_begin_replay(), 1);
    // The replay does not find out the guest address by itself here: the finding reports whatever
    // replay_pc held when the mismatch came.
    psx_recorder.replay_pc = 0x80012340;
    d.second_run();
    uint32_t replayed = 0, pc = 0, address = 0, expected = 0, actual = 0;
    int32_t kind = 0;
    EXPECT_EQ(psx_recorder_end_replay(&replayed, &kind, &pc, &address, &expected, &actual), 0);
    EXPECT_EQ(kind, d.kind);
    EXPECT_EQ(pc, 0x80012340u);
    EXPECT_EQ(address, d.address);
    EXPECT_EQ(expected, d.expected);
    EXPECT_EQ(actual, d.actual);
    EXPECT_EQ(replayed, d.position);
  }
}

TEST_F(RecorderTest, ShortOrLongReplayFails) {
  record_first_run();
  ASSERT_EQ(psx_recorder_begin_replay(), 1);
  psx_mem_read32(0x80001000);
  // One of three entries was used. A replay passes only if it uses up the whole trace, even when
  // nothing it did was wrong.
  EXPECT_EQ(psx_recorder_end_replay(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0)
      << "a replay that stops early fails without a mismatch";

  // The failed replay did not spoil the recording, which can be replayed again from its start.
  ASSERT_EQ(psx_recorder_begin_replay(), 1);
  psx_mem_read32(0x80001000);
  psx_mem_write32(0x80001004, 0x55);
  psx_mem_write8(0x80001008, 0x66);
  EXPECT_EQ(psx_mem_read32(0x80001000), 0u) << "past the trace a read gives 0";
  EXPECT_EQ(psx_recorder.overrun, 1);
  EXPECT_EQ(psx_recorder_end_replay(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(RecorderTest, UnusableRecordingsRefuseTheReplay) {
  // A store while the cache is isolated.
  ASSERT_EQ(psx_recorder_begin_record(), 1);
  // With the cache isolated a store goes to the cache and not to RAM, so the trace cannot stand
  // for what memory saw. Ending the pass reports 0 and the replay is refused.
  ctx.cop0[kCop0Sr] = kSrIsolateCache;
  psx_mem_write32(0x80001000, 7);
  ctx.cop0[kCop0Sr] = 0;
  EXPECT_EQ(psx_recorder_end_record(nullptr, nullptr), 0);
  EXPECT_EQ(psx_recorder_begin_replay(), 0);

  // More accesses than the trace holds.
  ASSERT_EQ(psx_recorder_begin_record(), 1);
  // The loop runs one time more than the trace has entries. The count stops at the capacity and
  // the recording is marked unusable, not cut short quietly.
  for (uint32_t i = 0; i <= kAccessTraceEntries; ++i) psx_mem_read8(0x80001000);
  uint32_t count = 0;
  EXPECT_EQ(psx_recorder_end_record(&count, nullptr), 0);
  EXPECT_EQ(count, kAccessTraceEntries);
  EXPECT_EQ(psx_recorder_begin_replay(), 0);
}

TEST_F(RecorderTest, PassesDoNotOverlap) {
  ASSERT_EQ(psx_recorder_begin_record(), 1);
  // While a recording runs, no second recording or replay may begin and there is no replay to end.
  // The refused calls leave the running pass intact, as its successful end below shows.
  EXPECT_EQ(psx_recorder_begin_record(), 0);
  EXPECT_EQ(psx_recorder_begin_replay(), 0);
  EXPECT_EQ(psx_recorder_end_replay(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // An interrupt is only noted: the pass still ends with 1, and the caller learns of it from the
  // second output.
  psx_recorder_note_interrupt();
  int32_t interrupted = 0;
  EXPECT_EQ(psx_recorder_end_record(nullptr, &interrupted), 1);
  EXPECT_EQ(interrupted, 1);
  EXPECT_EQ(psx_recorder_end_record(nullptr, nullptr), 0) << "no recording pass runs";
}

TEST_F(RecorderTest, ReadsInsideAHandlerAreNotRecorded) {
  ASSERT_EQ(psx_recorder_begin_record(), 1);
  psx_irq_set_in_exception(1);
  psx_mem_read32(0x80001000);
  psx_mem_write32(0x80001004, 1);
  psx_irq_set_in_exception(0);
  // Starts at 1 so that the expected 0 must have been written by the call.
  uint32_t count = 1;
  EXPECT_EQ(psx_recorder_end_record(&count, nullptr), 1);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(ram(0x1004), 1u) << "the store itself still happens";
}

// The shadow run's trace counts the accesses that reached a device.
TEST_F(RecorderTest, AShadowTraceCountsDeviceTouches) {
  struct Case {
    const char* name;
    uint32_t address;
    uint32_t touches;
  } cases[] = {
      {"RAM", 0x80001000, 0},
      {"RAM through KSEG1", 0xA0001000, 0},
      {"the scratchpad", 0x1F800010, 0},
      {"the BIOS ROM", 0xBFC00100, 0},
      {"an I/O register", 0x1F801070, 1},
      {"the cache control port", 0xFFFE0130, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each address gets a trace of its own, so one read is one operation and the touches belong to
    // that address alone.
    ASSERT_EQ(psx_shadow_trace_begin(), 1);
    psx_mem_read32(c.address);
    // 9 is no possible outcome of a single read, so an output left unwritten would show.
    uint32_t ops = 0, touches = 9;
    EXPECT_EQ(psx_shadow_trace_end(&ops, &touches), 1);
    EXPECT_EQ(ops, 1u);
    EXPECT_EQ(touches, c.touches);
  }
}

// Code fed the zeros of a failed replay may run anywhere: the first mismatch
// or overrun asks every nested run to unwind.
TEST_F(RecorderTest, AFailedShadowReplayAsksNestedRunsToUnwind) {
  struct Case {
    const char* name;
    void (*second_run)();
    int32_t mismatch_kind;
  } cases[] = {
      {"faithful", [] { psx_mem_read32(0x80001000); }, 0},
      {"another address", [] { psx_mem_read32(0x80001010); }, kDivergenceRead},
      {"past the trace", [] { psx_mem_read32(0x80001000), psx_mem_read32(0x80001000); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(psx_shadow_trace_begin(), 1);
    psx_mem_read32(0x80001000);
    ASSERT_EQ(psx_shadow_trace_end(nullptr, nullptr), 1);
    // Cleared first, as the flag would otherwise still stand from the case before.
    psx_exec_set_shadow_escape(0);
    ASSERT_EQ(psx_shadow_replay_begin(), 1);
    c.second_run();
    // Read before the replay is ended: the flag has to be up while the second run is still going,
    // when there is something to unwind.
    const bool failed = psx_exec.shadow_escape != 0;
    ShadowReplayReport report{};
    EXPECT_EQ(psx_shadow_replay_end(&report), failed ? 0 : 1);
    EXPECT_EQ(failed, std::string(c.name) != "faithful");
    EXPECT_EQ(report.trace_ops, 1u);
    // Running past the trace fails the replay without counting as a mismatch, so its kind stays 0
    // like that of the faithful run.
    EXPECT_EQ(report.mismatch_kind, c.mismatch_kind);
    psx_exec_set_shadow_escape(0);
  }
  // The plain replay accepts the trace the last shadow run left. It meets the same kind of
  // mismatch but must not ask anything to unwind.
  ASSERT_EQ(psx_recorder_begin_replay(), 1);
  psx_mem_read32(0x80001010);
  psx_recorder_end_replay(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(psx_exec.shadow_escape, 0) << "other replays leave the flag alone";
}

TEST(LockstepTest, ArmedCallsWithoutTheBlockHookEndUnhandled) {
  const uint64_t before = psx_lockstep_func_counters().skipped_unhandled;
  const uint64_t disabled = psx_lockstep_func_counters().skipped_disabled;
  // The window spans all addresses, so calls to 0x80012000 are armed. The wrapped function runs
  // and its answer comes back unchanged, but with no block hook to open a segment each call is
  // counted as unhandled.
  psx_lockstep_func_set_window(0, 0xFFFFFFFF);
  GuestContext context{};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(psx_lockstep_func_around(&context, 0x80012000, [] { return 1; }), 1);
  }
  EXPECT_EQ(psx_lockstep_func_counters().skipped_unhandled, before + 3);
  EXPECT_EQ(psx_lockstep_busy(), 0);

  // The function's address now lies below the window, so the call counts as disabled and not as
  // unhandled.
  psx_lockstep_func_set_window(0xFFFFFFF0, 0xFFFFFFFF);
  psx_lockstep_func_around(&context, 0x80012000, [] { return 1; });
  EXPECT_EQ(psx_lockstep_func_counters().skipped_disabled, disabled + 1);
  psx_lockstep_func_set_window(0, 0);
  EXPECT_EQ(psx_lockstep_func_watching, 0);
}

// The reports stop at the caller's length, header included, and count only
// what they wrote.
TEST(LockstepTest, ReportsStayInsideTheBuffer) {
  using Report = int32_t (*)(char*, int32_t);
  for (Report report : {psx_lockstep_report, psx_lockstep_func_report}) {
    char whole[1024];
    const int32_t full = report(whole, sizeof(whole));
    ASSERT_GT(full, 20);
    EXPECT_EQ(int32_t(std::strlen(whole)), full);
    EXPECT_EQ(std::string(whole).substr(0, 9), "{\"found\":");
    EXPECT_EQ(std::string(whole).substr(size_t(full) - 3), "[]}");
    // Length 1 leaves room for the terminator alone, full cuts off the last character, and full +
    // 1 is the first length that takes the whole report.
    for (int32_t length : {1, 2, 10, 40, full, full + 1}) {
      SCOPED_TRACE(length);
      char buffer[1100];
      std::memset(buffer, 'X', sizeof(buffer));
      const int32_t written = report(buffer, length);
      // One byte always goes to the terminator, so at most length - 1 characters are written, or
      // full if the buffer has room to spare.
      EXPECT_LE(written, length - 1 < full ? length - 1 : full);
      EXPECT_EQ(int32_t(std::strlen(buffer)), written);
      // The first byte past the given length still holds the fill, so the terminator stayed inside
      // too.
      EXPECT_EQ(buffer[length], 'X');
    }
    EXPECT_EQ(report(nullptr, 10), 0);
    EXPECT_EQ(report(whole, 0), 0);
  }
}

TEST(DebugAccessTest, DepthNeverGoesBelowZero) {
  // An end without a begin must leave 0. At -1 the next begin would come out as 0, and an access
  // under way would look like none.
  psx_debug_access_end();
  EXPECT_EQ(psx_debug_access_depth, 0);
  psx_debug_access_begin();
  psx_debug_access_begin();
  psx_debug_access_end();
  EXPECT_EQ(psx_debug_access_depth, 1);
  psx_debug_access_end();
  psx_debug_access_end();
  EXPECT_EQ(psx_debug_access_depth, 0);
  psx_debug_access_begin();
  psx_irq_reset_exception_state();
  EXPECT_EQ(psx_debug_access_depth, 0) << "a reset of the exception state zeroes it";
}

}  // namespace

namespace {

// A function at 0x80020000 that loads a word at a0, adds 1 and stores it
// after the word: checked by the lockstep checks against "compiled" runs
// the test makes by hand.
class LockstepCheckTest : public RecorderTest {
 protected:
  static constexpr uint32_t kFunction = 0x80020000;
  static constexpr uint32_t kData = 0x80100000;
  static constexpr uint32_t kReturn = 0x80001000;  // below the low code: never pending

  void SetUp() override {
    RecorderTest::SetUp();
    // With 41 at a0 the function stores 42 at a0 + 4. Its trace is one load followed by one store.
    const uint32_t code[] = {0x8C880000,   // lw t0, 0(a0)
                             0x25080001,   // addiu t0, t0, 1
                             0xAC880004,   // sw t0, 4(a0)
                             0x03E00008,   // jr ra
                             0x00000000};  // nop
    std::memcpy(psx_mem_ram() + (kFunction & 0x1FFFFF), code, sizeof code);
    psx_store32(psx_mem_ram() + (kData & 0x1FFFFF), 41);
    ctx.gpr[4] = kData;
    ctx.gpr[31] = kReturn;
  }

  // What translated code would do, with the increment it is given.
  void compiled_run(uint32_t increment) {
    // The load and the store go through the context's memory functions in the order of the guest
    // code, because the check compares them with the interpreted run access by access.
    const uint32_t v = psx_mem_read32(kData);
    ctx.gpr[8] = v + increment;
    psx_mem_write32(kData + 4, v + increment);
    ctx.pc = kReturn;
  }
};

TEST_F(LockstepCheckTest, BlockCheckReplaysThePendingBlock) {
  psx_lockstep_set_window(0, 0xFFFFFFFF);
  const uint64_t checked = psx_lockstep_blocks_checked();
  GuestContext snapshot = ctx;
  // The hook at a block's start keeps the state it is given. The next hook call closes that block
  // and checks it, so one check takes two calls with the compiled run in between.
  psx_lockstep_block_hook(kFunction, &snapshot);
  EXPECT_EQ(psx_lockstep_busy(), 1) << "a block is pending";
  compiled_run(1);
  // The closing call compares the registers in this copy, so it must be taken again after the
  // compiled run.
  snapshot = ctx;
  psx_lockstep_block_hook(kReturn, &snapshot);
  EXPECT_EQ(psx_lockstep_blocks_checked(), checked + 1);
  EXPECT_EQ(psx_lockstep_block_finding().found, 0);
  EXPECT_EQ(psx_lockstep_busy(), 0) << "the return address lies below the low code";

  // The compiled block stores another value.
  psx_lockstep_block_hook(kFunction, &snapshot);
  compiled_run(2);
  // The copy is not renewed after this run and still holds 42 in t0, so the stored 43 is what
  // differs.
  psx_lockstep_block_hook(kReturn, &snapshot);
  const LockstepFinding& f = psx_lockstep_block_finding();
  EXPECT_EQ(f.found, 1);
  EXPECT_EQ(f.kind, 4u) << "write-val";
  // The third instruction, the store. The interpreter gets 41 + 1 = 42 there and the compiled run
  // wrote 43.
  EXPECT_EQ(f.pc, kFunction + 8);
  EXPECT_EQ(f.interp_expected, 42u);
  EXPECT_EQ(f.compiled_actual, 43u);
  char report[512];
  psx_lockstep_report(report, sizeof report);
  EXPECT_NE(std::strstr(report, "\"kind\":\"write-val\""), nullptr) << report;
  // W4 is a write of four bytes, and 0x2B is the 43 of the compiled run.
  EXPECT_NE(std::strstr(report, "\"W4:80100004=0000002B\""), nullptr) << report;
  psx_lockstep_set_window(0, 0);
}

// Last in this file: the function check's first finding stays for the
// process and disarms it.
TEST_F(LockstepCheckTest, FunctionCheckComparesRegisters) {
  psx_lockstep_func_set_window(0, 0xFFFFFFFF);
  const uint64_t checked = psx_lockstep_func_counters().segments_checked;
  for (uint32_t increment : {1u, 2u}) {
    SCOPED_TRACE(increment);
    // t0 starts from the same value in both rounds, so nothing of the first result is carried into
    // the second.
    ctx.gpr[8] = 0;
    // The order matters: arming names the function, the block hook at its entry opens the segment,
    // the compiled run fills the trace, and completing it compares registers and accesses.
    psx_lockstep_func_arm(kFunction, 1);
    GuestContext snapshot = ctx;
    psx_lockstep_block_hook(kFunction, &snapshot);
    compiled_run(1);
    // Changed after the run, so both rounds store 42 and the second differs in the register alone.
    if (increment == 2) ctx.gpr[8] = 43;  // the register differs, not the store
    psx_lockstep_func_complete(kFunction, &ctx, 1);
  }
  // The segment that produced the finding counts as checked as well.
  EXPECT_EQ(psx_lockstep_func_counters().segments_checked, checked + 2);
  const LockstepFinding& f = psx_lockstep_func_finding();
  EXPECT_EQ(f.found, 1);
  EXPECT_EQ(f.kind, uint32_t(kFuncGpr));
  EXPECT_EQ(f.reg, 8);
  EXPECT_EQ(f.interp_expected, 42u);
  EXPECT_EQ(f.compiled_actual, 43u);
  EXPECT_EQ(f.trace_ops, 2u);
  psx_lockstep_func_set_window(0, 0);
}

}  // namespace
