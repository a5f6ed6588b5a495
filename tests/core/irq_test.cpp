#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/core.h"
#include "fake_devices.h"
#include "machine_fixture.h"

namespace {

// A guest exception handler played by the BIOS backend: it clobbers every
// register, optionally takes one nested interrupt, then returns with RFE or
// runs into the sentinel. Plain code only: longjmp leaves through it.
struct HandlerScript {
  bool nest = false;
  bool acknowledge = false;
  bool try_third_level = false;
  bool return_through_listed_routine = false;
  bool inline_check = false;  // one inline check inside the handler
  // Outer handler only: many checks with IEc clear through this service,
  // then one with IEc set and a timer line raised.
  void (*checks)(GuestContext* ctx, uint32_t target) = nullptr;
  uint16_t inner_gate = 0;
  int runs = 0;
  uint32_t entered_at[4] = {};
  uint32_t epc_seen[4] = {};
};
HandlerScript script;

void rfe(GuestContext* ctx) {
  uint32_t& sr = ctx->cop0[kCop0Sr];
  sr = (sr & ~0xFu) | ((sr >> 2) & 0xF);
  psx_irq_note_rfe();
}

void fake_handler(GuestContext* ctx, uint32_t pc) {
  int depth = psx_irq_nest_depth();
  uint32_t epc = ctx->cop0[kCop0Epc];  // a nested delivery overwrites it
  script.entered_at[script.runs] = pc;
  script.epc_seen[script.runs] = ctx->cop0[kCop0Epc];
  ++script.runs;
  for (int r = 1; r < 32; ++r) ctx->gpr[r] = 0xDEAD0000u + uint32_t(depth * 0x100 + r);
  ctx->hi = 0xDEADBEE0u + uint32_t(depth);
  ctx->lo = 0xDEADBEE8u + uint32_t(depth);
  if (script.acknowledge) psx_mem_write32(kIStatAddress, 0);
  if (script.return_through_listed_routine) {
    script.return_through_listed_routine = false;
    ctx->pc = 0x80050000;
    psx_irq_leave_on_return();  // the backend runs on from the context pc
  }
  if (script.inline_check) psx_irq_service_at_inline(ctx, 0x80020000);
  if (script.checks && depth == 1) {
    for (uint32_t i = 0; i < 2 * kIrqPollEvery + 3; ++i) script.checks(ctx, 0x80020000);
    ctx->cop0[kCop0Sr] |= kSrIec | kSrIm2;
    psx_irq_raise(kIrqTimer1, 1);
    script.checks(ctx, 0x80030000);
  }
  if (script.nest && depth == 1) {
    ctx->cop0[kCop0Sr] |= kSrIec | kSrIm2;
    psx_irq_raise(kIrqTimer1, 1);
    psx_irq_service_at(ctx, 0x80030000);
  }
  if (script.try_third_level && depth == 2) {
    ctx->cop0[kCop0Sr] |= kSrIec | kSrIm2;
    psx_irq_raise(kIrqTimer2, 2);
    psx_irq_service_at(ctx, 0x80040000);
    script.inner_gate = psx_irq_gate_reason();
  }
  rfe(ctx);
  ctx->pc = epc;
  psx_irq_leave_if_returned(ctx);
  // Still here: the return address is the sentinel, which the dispatcher leaves by.
  psx_irq_leave_handler();
}

const BiosImageInfo kImage = {0x500, 0x4BA0, 0, 0, 0, kBiosRomBytes, 0, 0, "", "IRQTEST", 0, 0};
const BiosBackend kBackend = {&kImage, fake_handler, nullptr, nullptr, 0, nullptr, 0};

class Irq : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    install_fake_devices();
    script = HandlerScript{};
    ASSERT_EQ(psx_bios_backend_register(&kBackend), 1);
    ASSERT_EQ(psx_bios_backend_activate(&kBackend), 1);
    // Vector at 0x80000080: lui k0, 0x8001; addiu k0, k0, -0x100 (register 26).
    psx_mem_write32(0x80000080, 0x8001);
    psx_mem_write32(0x80000084, (26u << 16) | 0xFF00);
    ctx.cop0[kCop0Sr] = kSrIec | kSrIm2;
    for (int r = 1; r < 32; ++r) ctx.gpr[r] = 0x1000u + uint32_t(r);
    ctx.hi = 0x2222;
    ctx.lo = 0x3333;
    std::memcpy(saved, ctx.gpr, sizeof saved);
  }
  void expect_registers_restored() {
    for (int r = 0; r < 32; ++r) EXPECT_EQ(ctx.gpr[r], saved[r]) << "r" << r;
    EXPECT_EQ(ctx.hi, 0x2222u);
    EXPECT_EQ(ctx.lo, 0x3333u);
  }
  uint32_t saved[32];
};

TEST_F(Irq, MaskedInterruptStaysPendingUntilIecIsSet) {
  ctx.cop0[kCop0Sr] = kSrIm2;
  psx_mem_write32(kIMaskAddress, 1u << kIrqCdrom);
  psx_irq_raise(kIrqCdrom, 0);
  psx_irq_service_at(&ctx, 0x80010000);
  EXPECT_EQ(script.runs, 0);
  EXPECT_EQ(psx_irq_refusal_count(), 1u);
  ctx.cop0[kCop0Sr] |= kSrIec;
  psx_irq_service_at(&ctx, 0x80010000);
  EXPECT_EQ(script.runs, 1);
  EXPECT_EQ(script.entered_at[0], 0x8000FF00u) << "decoded from the vector's lui/addiu";
  EXPECT_EQ(script.epc_seen[0], 0x80010000u);
  EXPECT_EQ(psx_irq_gate_reason(), kGateDelivered);
  expect_registers_restored();
  EXPECT_EQ(ctx.cop0[kCop0Sr] & 0x3F, kSrIec) << "the exception stack is popped again";
  EXPECT_EQ(psx_irq_in_exception(), 0);
}

TEST_F(Irq, BevSendsTheHandlerToRomWithoutWritingARegister) {
  ctx.cop0[kCop0Sr] |= kSrBev;
  psx_mem_write32(kIMaskAddress, 1);
  psx_irq_raise(kIrqVblank, 0);
  ctx.gpr[26] = 0x1234;
  saved[26] = 0x1234;
  psx_irq_service_at(&ctx, 0x80010000);
  EXPECT_EQ(script.entered_at[0], 0xBFC00180u);
  expect_registers_restored();
}

TEST_F(Irq, NestedDeliveryToDepthTwoRestoresEveryRegister) {
  script.nest = true;
  psx_mem_write32(kIMaskAddress, (1u << kIrqCdrom) | (1u << kIrqTimer1));
  psx_irq_raise(kIrqCdrom, 0);
  psx_irq_service_at(&ctx, 0x80020000);
  ASSERT_EQ(script.runs, 2) << "the handler took one nested interrupt";
  EXPECT_EQ(script.epc_seen[1], 0x80030000u);
  uint64_t entries = 0, blocks = 0;
  psx_irq_exception_stats(nullptr, nullptr, nullptr, nullptr, &entries, &blocks);
  EXPECT_EQ(entries, 2u);
  EXPECT_EQ(psx_irq_nest_depth(), 0);
  EXPECT_EQ(psx_irq_in_exception(), 0);
  expect_registers_restored();
  EXPECT_EQ(ctx.pc, 0x80020000u);
}

TEST_F(Irq, CheckOutsideRamAndRomReturnsThroughTheSentinel) {
  psx_mem_write32(kExceptionReturnSentinel, 0xFFFFFFFF);
  psx_mem_write32(kIMaskAddress, 1);
  psx_irq_raise(kIrqVblank, 0);
  psx_irq_service_at(&ctx, 0x1F000100);  // EXP1: not resumable
  ASSERT_EQ(script.runs, 1);
  EXPECT_EQ(script.epc_seen[0], kExceptionReturnSentinel);
  EXPECT_EQ(psx_mem_read32(kExceptionReturnSentinel), 0u);
  expect_registers_restored();
  EXPECT_EQ(psx_irq_in_exception(), 0);
  uint64_t count = 0;
  const IrqContextRecord* ring = psx_irq_context_ring(&count);
  ASSERT_NE(ring, nullptr);
  const IrqContextRecord& last = ring[(count - 1) & (kIrqContextRecords - 1)];
  EXPECT_EQ(last.real_epc, kExceptionReturnSentinel);
  EXPECT_EQ(last.take_pc, 0x1F000100u);
  EXPECT_EQ(last.restored, 1u);
  EXPECT_EQ(last.vblank, 1u);
}

TEST_F(Irq, ListedRoutineReturnRunsTheHandlerOnFromTheContextPc) {
  script.return_through_listed_routine = true;
  psx_mem_write32(kIMaskAddress, 1);
  psx_irq_raise(kIrqVblank, 0);
  psx_irq_service_at(&ctx, 0x80010000);
  ASSERT_EQ(script.runs, 2);
  EXPECT_EQ(script.entered_at[1], 0x80050000u);
  uint64_t count = 0;
  const IrqContextRecord* ring = psx_irq_context_ring(&count);
  EXPECT_EQ(ring[(count - 1) & (kIrqContextRecords - 1)].redirects, 1u);
  expect_registers_restored();
  EXPECT_EQ(psx_irq_in_exception(), 0);
}

// The policy switch is read once per process, so each runs in a child.
using IrqDeathTest = Irq;

TEST_F(IrqDeathTest, PolicyThreeRestoresOnlyWhenTheThreadStayedCurrent) {
  EXPECT_EXIT(
      {
        setenv("PSX_SAME_THREAD_RESTORE", "3", 1);
        psx_mem_write32(kIMaskAddress, 1);
        psx_irq_raise(kIrqVblank, 0);
        psx_irq_service_at(&ctx, 0x80010000);
        bool kept_without_thread = ctx.gpr[8] == 0xDEAD0108u;  // no current TCB: nothing restored
        psx_mem_write32(0x108, 0x200);                        // current-TCB pointer
        psx_mem_write32(0x200, 0x1000);                       // current TCB
        ctx.gpr[8] = saved[8];
        psx_sched_charge(8192);
        psx_irq_service_at(&ctx, 0x80010000);
        bool restored_with_thread = ctx.gpr[8] == saved[8] && script.runs == 2;
        std::exit(kept_without_thread && restored_with_thread ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(IrqDeathTest, PolicyZeroNeverRestoresAfterRfe) {
  EXPECT_EXIT(
      {
        setenv("PSX_SAME_THREAD_RESTORE", "0", 1);
        psx_mem_write32(kIMaskAddress, 1);
        psx_irq_raise(kIrqVblank, 0);
        psx_irq_service_at(&ctx, 0x80010000);
        std::exit(ctx.gpr[8] == 0xDEAD0108u && ctx.pc == 0x80010000u ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

struct CooldownCase {
  const char* name;
  bool acknowledge;
  int line;
  uint64_t wait;
};

TEST_F(Irq, CooldownDependsOnWhatTheHandlerAcknowledged) {
  const CooldownCase cases[] = {
      {"unacknowledged", false, kIrqCdrom, 8192},
      {"acknowledged", true, kIrqCdrom, 128},
      {"sio", true, kIrqSio, 0},
  };
  for (const CooldownCase& c : cases) {
    SCOPED_TRACE(c.name);
    psx_irq_reset();
    script = HandlerScript{};
    script.acknowledge = c.acknowledge;
    psx_mem_write32(kIMaskAddress, 0x7FF);
    psx_irq_raise(c.line, 0);
    psx_irq_service_at(&ctx, 0x80010000);
    ASSERT_EQ(script.runs, 1);
    psx_irq_raise(c.line, 0);
    if (c.wait > 0) {
      psx_sched_charge(uint32_t(c.wait - 1));
      psx_irq_service_at(&ctx, 0x80010000);
      EXPECT_EQ(script.runs, 1);
      EXPECT_EQ(psx_irq_gate_reason(), kGateCooldown);
      psx_sched_charge(1);
    }
    psx_irq_service_at(&ctx, 0x80010000);
    EXPECT_EQ(script.runs, 2);
  }
}

TEST_F(Irq, ThirdNestingLevelIsRefused) {
  script.nest = true;
  script.try_third_level = true;
  psx_mem_write32(kIMaskAddress, 0x7FF);
  psx_irq_raise(kIrqCdrom, 0);
  psx_irq_service_at(&ctx, 0x80020000);
  EXPECT_EQ(script.runs, 2);
  EXPECT_EQ(script.inner_gate, kGateHandlerRunning);
  expect_registers_restored();
}

TEST_F(Irq, DeliverableReasons) {
  EXPECT_FALSE(psx_irq_deliverable(&ctx));
  psx_mem_write32(kIMaskAddress, 1);
  psx_irq_raise(kIrqVblank, 0);
  EXPECT_TRUE(psx_irq_deliverable(&ctx));
  ctx.cop0[kCop0Sr] = kSrIm2;
  EXPECT_FALSE(psx_irq_deliverable(&ctx));
  uint64_t need = 0, none = 0, sr = 0;
  psx_irq_deliver_stats(nullptr, &need, &none, &sr, nullptr, nullptr);
  EXPECT_GE(need, 1u);
  EXPECT_GE(none, 1u);
  EXPECT_GE(sr, 1u);
}

// The inline refusal of block ends against the service point itself: the
// same counts and the same folded time over a run that crosses the poll
// boundary, and anything deliverable still delivered.
// Inline refusals count as the service point's own: with nothing pending,
// and with a line pending while SR keeps lines off; the next check after
// what they counted on changes delivers.
TEST_F(Irq, InlineRefusalCountsAndFoldsLikeTheServicePoint) {
  struct Counts {
    uint64_t calls, sr, none, checks, refusals, now;
  };
  struct Case {
    const char* state;
    uint32_t sr;
    uint32_t mask;        // a line raised under it, held back by SR
    void (*let_through)(GuestContext* ctx);
  };
  const Case cases[] = {
      {"nothing pending", kSrIec | kSrIm2, 0, [](GuestContext*) {
         psx_mem_write32(kIMaskAddress, 1);
         psx_irq_raise(kIrqVblank, 0);
       }},
      {"masked line", kSrIm2, 1u << kIrqCdrom, [](GuestContext* c) { c->cop0[kCop0Sr] |= kSrIec; }},
  };
  for (const Case& k : cases) {
    auto run = [&](void (*service)(GuestContext*, uint32_t)) {
      psx_irq_reset();
      ctx.cop0[kCop0Sr] = k.sr;
      if (k.mask) {
        psx_mem_write32(kIMaskAddress, k.mask);
        psx_irq_raise(kIrqCdrom, 0);
      }
      uint64_t calls0, sr0, none0, checks0;
      psx_irq_check_stats(&calls0, &sr0, &none0, &checks0, nullptr, nullptr);
      uint64_t start = psx_sched_now();
      for (uint32_t i = 0; i < 2 * kIrqPollEvery + 5; ++i) {
        psx_sched_charge_fast(1 + i % 5);
        service(&ctx, 0x80010000);
        EXPECT_EQ(psx_scheduler.batch, 0u) << "the service folds the batch";
      }
      Counts c;
      psx_irq_check_stats(&c.calls, &c.sr, &c.none, &c.checks, nullptr, nullptr);
      c = {c.calls - calls0, c.sr - sr0, c.none - none0, c.checks - checks0, psx_irq_refusal_count(),
           psx_sched_now() - start};
      return c;
    };
    Counts slow = run(psx_irq_service_at);
    Counts fast = run([](GuestContext* c, uint32_t target) { psx_irq_service_at_inline(c, target); });
    EXPECT_EQ(fast.calls, slow.calls) << k.state;
    EXPECT_EQ(fast.none, slow.none) << k.state;
    EXPECT_EQ(fast.sr, slow.sr) << k.state;
    EXPECT_EQ(fast.checks, slow.checks) << k.state;
    EXPECT_EQ(fast.refusals, slow.refusals) << k.state;
    EXPECT_EQ(fast.now, slow.now) << k.state;
    EXPECT_EQ(k.mask ? fast.sr : fast.none, 2 * kIrqPollEvery + 5) << k.state;

    script = HandlerScript{};
    k.let_through(&ctx);
    psx_irq_service_at_inline(&ctx, 0x80010000);
    EXPECT_EQ(script.runs, 1) << k.state;
    EXPECT_EQ(script.epc_seen[0], 0x80010000u) << k.state;
  }
}

// Checks in a handler with IEc clear only count the service call, inline as
// at the service point, whatever lines are pending; the first after the
// handler sets IEc takes a pending line as a nested interrupt.
TEST_F(Irq, InlineChecksInAHandlerCountLikeTheServicePointUntilIecIsSet) {
  struct Counts {
    uint64_t calls, none, sr;
    uint32_t refusals;
    int runs;
  };
  auto run = [this](void (*service)(GuestContext*, uint32_t)) {
    psx_irq_reset();
    script = HandlerScript{};
    script.checks = service;
    uint64_t calls0, sr0, none0;
    psx_irq_check_stats(&calls0, &sr0, &none0, nullptr, nullptr, nullptr);
    const uint32_t refusals0 = psx_irq_refusal_count();
    psx_mem_write32(kIMaskAddress, (1u << kIrqVblank) | (1u << kIrqTimer1));
    psx_irq_raise(kIrqVblank, 0);
    psx_irq_service_at(&ctx, 0x80010000);
    Counts c;
    psx_irq_check_stats(&c.calls, &c.sr, &c.none, nullptr, nullptr, nullptr);
    c = {c.calls - calls0, c.none - none0, c.sr - sr0, psx_irq_refusal_count() - refusals0, script.runs};
    return c;
  };
  const Counts slow = run(psx_irq_service_at);
  const Counts fast = run([](GuestContext* c, uint32_t target) { psx_irq_service_at_inline(c, target); });
  EXPECT_EQ(slow.runs, 2) << "nested at the check after IEc was set";
  EXPECT_EQ(fast.runs, 2) << "nested at the check after IEc was set";
  EXPECT_EQ(script.epc_seen[1], 0x80030000u);
  EXPECT_GE(slow.calls, 2 * kIrqPollEvery + 4);
  EXPECT_EQ(fast.calls, slow.calls);
  EXPECT_EQ(fast.none, slow.none);
  EXPECT_EQ(fast.sr, slow.sr);
  EXPECT_EQ(fast.refusals, slow.refusals);
}

// Inline refusals count on a word granted by the service point. A budget
// mode, a running handler or the idle skip switched on after it was granted
// still send the next inline check to the service point, which makes no
// refusal in the first two and lets the idle skip watch the check.
TEST_F(Irq, InlineChecksSeeModesSwitchedOnAfterTheirLastRefusal) {
  struct Case {
    const char* mode;
    void (*check)(GuestContext* ctx);  // switches the mode on, checks inline and switches it off
    uint32_t refusals;                 // counted by those checks
    uint32_t last_check_pc;            // or 0 for any
  };
  const Case cases[] = {
      {"budget mode", [](GuestContext* c) {
         SchedulerCheckpoint cp;
         ASSERT_EQ(psx_sched_budget_begin(&cp, 1000000), 1);
         psx_irq_service_at_inline(c, 0x80012340);
         psx_sched_budget_end(&cp);
       }, 0, 0},
      {"handler", [](GuestContext* c) {
         script.inline_check = true;
         script.acknowledge = true;  // nothing pending at the check
         psx_mem_write32(kIMaskAddress, 1);
         psx_irq_raise(kIrqVblank, 0);
         psx_irq_service_at(c, 0x80010000);
         ASSERT_EQ(script.runs, 1);
         psx_mem_write32(kIMaskAddress, 0);
         psx_mem_write32(kIStatAddress, 0);
       }, 0, 0},
      {"idle skip", [](GuestContext* c) {
         psx_idle_skip_set_enabled(1);
         psx_irq_service_at_inline(c, 0x80012340);  // the store-free checks from here on
         psx_irq_service_at_inline(c, 0x80012340);
         psx_idle_skip_set_enabled(0);
       }, 2, 0x80012340},
  };
  for (const Case& c : cases) {
    psx_irq_reset();
    script = HandlerScript{};
    for (int i = 0; i < 8; ++i) psx_irq_service_at_inline(&ctx, 0x80010000);
    ASSERT_EQ(psx_irq_refusal_count(), 8u) << c.mode;
    c.check(&ctx);
    EXPECT_EQ(psx_irq_refusal_count() - 8, c.refusals) << c.mode;
    if (c.last_check_pc) {
      EXPECT_EQ(psx_irq_last_check_pc(), c.last_check_pc) << c.mode;
    }
  }
}

// A line that becomes pending after the quiet word was granted, however it
// gets there, sends the next inline check to the service point, which
// delivers it there; while the status register holds it back, every check
// goes there and the first one after IEc is set delivers.
TEST_F(Irq, InlineChecksSeeALineThatBecamePendingAfterTheirLastRefusal) {
  struct Case {
    const char* way;
    void (*before)();  // before the refusals that grant the word
    void (*pend)();    // after them
    uint32_t sr;       // while the line is pending
  };
  const Case cases[] = {
      {"raised unmasked", [] { psx_mem_write32(kIMaskAddress, 1); }, [] { psx_irq_raise(kIrqVblank, 0); },
       kSrIec | kSrIm2},
      {"unmasked raised", [] { psx_irq_raise(kIrqVblank, 0); }, [] { psx_mem_write16(kIMaskAddress, 1); },
       kSrIec | kSrIm2},
      {"held back by IEc", [] { psx_mem_write32(kIMaskAddress, 1); }, [] { psx_irq_raise(kIrqVblank, 0); }, kSrIm2},
  };
  for (const Case& c : cases) {
    psx_irq_reset();
    script = HandlerScript{};
    ctx.cop0[kCop0Sr] = kSrIec | kSrIm2;
    c.before();
    for (int i = 0; i < 8; ++i) psx_irq_service_at_inline(&ctx, 0x80010000);
    ASSERT_EQ(script.runs, 0) << c.way;
    ASSERT_EQ(psx_irq_refusal_count(), 8u) << c.way;
    ctx.cop0[kCop0Sr] = c.sr;
    c.pend();
    uint64_t sr_before = 0, sr_after = 0;
    psx_irq_check_stats(nullptr, &sr_before, nullptr, nullptr, nullptr, nullptr);
    for (int i = 0; i < 3 && script.runs == 0; ++i) {
      if (i == 2) ctx.cop0[kCop0Sr] = kSrIec | kSrIm2;
      psx_irq_service_at_inline(&ctx, 0x80012340);
    }
    psx_irq_check_stats(nullptr, &sr_after, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(script.runs, 1) << c.way;
    EXPECT_EQ(script.epc_seen[0], 0x80012340u) << c.way;
    EXPECT_EQ(sr_after - sr_before, c.sr == kSrIm2 ? 2u : 0u) << c.way;
  }
}

// A function entry's check needs nothing but the quiet word only while
// nothing special is on: each of these sends it the whole way until it is
// off again.
TEST_F(Irq, FunctionEntryChecksArePlainOnlyWhileNothingSpecialIsOn) {
  struct Case {
    const char* special;
    void (*on)(GuestContext* ctx);
    void (*off)(GuestContext* ctx);
  };
  const Case cases[] = {
      {"idle skip watching", [](GuestContext*) { psx_idle_skip_set_enabled(1); },
       [](GuestContext*) { psx_idle_skip_set_enabled(0); }},
      {"guest clock multiplied", [](GuestContext*) { psx_sched_set_clock_multiplier(2); },
       [](GuestContext*) { psx_sched_set_clock_multiplier(1); }},
      {"cycles charged since the fold", [](GuestContext*) { psx_scheduler.batch = 3; },
       [](GuestContext*) { psx_scheduler.batch = 0; }},
      {"software interrupt raised", [](GuestContext* c) { c->cop0[kCop0Cause] |= 0x100; },
       [](GuestContext* c) { c->cop0[kCop0Cause] &= ~0x300u; }},
      {"masked refusals counted quietly",
       [](GuestContext* c) {
         c->cop0[kCop0Sr] = kSrIm2;
         psx_mem_write32(kIMaskAddress, 1);
         psx_irq_raise(kIrqVblank, 0);
         for (int i = 0; i < 2; ++i) psx_irq_service_at_inline(c, 0x80010000);
         EXPECT_EQ(psx_irq_words.quiet_kind, kQuietMasked);
       },
       [](GuestContext* c) {
         psx_mem_write32(kIStatAddress, 0);
         c->cop0[kCop0Sr] = kSrIec | kSrIm2;
         for (int i = 0; i < 2; ++i) psx_irq_service_at_inline(c, 0x80010000);
         EXPECT_EQ(psx_irq_words.quiet_kind, kQuietNothingPending);
       }},
  };
  for (const Case& c : cases) {
    psx_irq_reset();
    psx_irq_service_at(&ctx, 0x80010000);
    ASSERT_TRUE(psx_irq_check_plain(&ctx)) << c.special;
    c.on(&ctx);
    EXPECT_FALSE(psx_irq_check_plain(&ctx)) << c.special;
    c.off(&ctx);
    EXPECT_TRUE(psx_irq_check_plain(&ctx)) << c.special;
  }
}

TEST_F(Irq, NextEventCyclesFollowTheMask) {
  EXPECT_EQ(psx_irq_next_event_cycles(), 0xFFFFFFFFu);
  psx_mem_write32(kIMaskAddress, 1);
  EXPECT_EQ(psx_irq_next_event_cycles(), kVblankCyclesNtsc - psx_vblank_accum_get());
}

}  // namespace
