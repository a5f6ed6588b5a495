// Translated code's direct RAM loads and stores follow the access watch
// word: each switch, turned on through its owner's setter, sends the
// accesses it watches through the runtime, and off lets them go direct.
#include <gtest/gtest.h>

#include "core/core.h"
#include "recompiled/inline_paths.h"
#include "tests/support/access_watch_switches.h"

namespace {

TEST(UnitAccess, DirectLoadsAndStoresFollowTheWatchWord) {
  GuestContext ctx{};
  psx_guest_context_init(&ctx);
  // The RAM read trace is the runtime's word reads' alone: translated
  // loads stay direct under it.
  const struct {
    const char* name;
    bool loads_direct;
  } cases[] = {
      {"access recorder", false}, {"data-shard recording", false}, {"RAM read trace", true},
      {"pre-store hook", true},   {"render pass", true},
  };
  ASSERT_EQ(std::size(cases), std::size(kAccessWatchSwitches));
  ASSERT_TRUE(rec_unit_loads_direct());
  ASSERT_TRUE(rec_unit_stores_direct(&ctx));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const AccessWatchSwitch& s = kAccessWatchSwitches[i];
    SCOPED_TRACE(s.name);
    ASSERT_STREQ(cases[i].name, s.name);
    s.set(true);
    EXPECT_EQ(rec_unit_loads_direct(), cases[i].loads_direct);
    EXPECT_EQ(rec_unit_stores_direct(&ctx), s.stores == 0);
    s.set(false);
    EXPECT_TRUE(rec_unit_loads_direct());
    EXPECT_TRUE(rec_unit_stores_direct(&ctx));
  }
}

}  // namespace
