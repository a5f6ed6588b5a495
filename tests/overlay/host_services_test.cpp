#include <gtest/gtest.h>

#include "shard_fixture.h"

namespace {

using HostServices = ShardTest;

TEST_F(HostServices, EverySlotButTheReservedOneIsFilledAndBiosModulesGetTheTable) {
  const OverlayHostServices* table = overlay_host_services_init();
  EXPECT_EQ(overlay_host_services_init(), table) << "one table, rewritten with the same values";
  EXPECT_EQ(overlay_hooks.overlay_host_services_init(), table) << "what the BIOS module loader hands on";
  const void* const* slots = reinterpret_cast<const void* const*>(table);
  for (int32_t slot = 0; slot < kOverlayHostServiceSlots; ++slot) {
    if (slot == 7) {
      EXPECT_EQ(slots[slot], nullptr);
    } else {
      EXPECT_NE(slots[slot], nullptr) << "slot " << slot;
    }
  }
  EXPECT_EQ(table->overlay_svc_bail_to_interp, &overlay_svc_bail_to_interp);
  EXPECT_EQ(table->store_pc, &last_store_pc);
  EXPECT_NE(table->pgxp_cpu_hooks->cop2, nullptr);
}

TEST_F(HostServices, InterruptChecksFromNativeCodeCountWhyTheyDidNotDeliver) {
  struct Case {
    const char* name;
    int32_t suppress;
    uint32_t rate;
    int32_t unit_depth;
    uint64_t suppressed, none_pending, deferred;
  } cases[] = {
      {"plain", 0, 0, 0, 0, 9, 0},
      {"suppressed", 1, 0, 0, 9, 0, 0},
      {"every third goes on", 1, 3, 0, 6, 3, 0},
      {"inside a call unit", 0, 0, 1, 0, 0, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    overlay_set_irq_suppress(c.suppress, c.rate);
    overlay_unit_depth = c.unit_depth;
    uint64_t before[6];
    overlay_irq_counters(&before[0], &before[1], &before[2], &before[3], &before[4], &before[5]);
    for (int i = 0; i < 9; ++i) overlay_svc_irq_check(&ctx);
    uint64_t after[6];
    overlay_irq_counters(&after[0], &after[1], &after[2], &after[3], &after[4], &after[5]);
    overlay_unit_depth = 0;
    EXPECT_EQ(after[0] - before[0], c.deferred);
    EXPECT_EQ(after[1] - before[1], c.suppressed);
    EXPECT_EQ(after[2] - before[2], c.none_pending);
    EXPECT_EQ(after[5], before[5]) << "nothing was pending to deliver";
  }
}

TEST_F(HostServices, ABailOutCountsTheCallAsInterpreted) {
  overlay_svc_bail_to_interp(&ctx, 0x80120010, 7);
  uint32_t pc = 0;
  uint32_t code = 0;
  uint64_t count = 0;
  overlay_bail_info(&pc, &code, &count);
  EXPECT_EQ(pc, 0x80120010u);
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(overlay_bail_take(), 1);
  EXPECT_EQ(overlay_bail_take(), 0);
}

}  // namespace
