// Keys, canonical addresses and the search of a BIOS module's table, over the
// layout of the built-in module's image; the empty modules of the default build.
#include <gtest/gtest.h>

#include <vector>

#include "core/core.h"
#include "recompiled/bios_table_gap.h"
#include "recompiled/recompiled.h"

namespace {

void noop(GuestContext*) {}

const BiosTableEntry kEntries[] = {
    {0x540, 0, noop}, {0x548, 0, noop}, {0x4810, 0, noop}, {0x1FC00000, 0, noop}, {0x1FC095F8, 0, noop},
    {0x1FC0A500, 0, noop}, {0x1FC0E050, 0, noop},
};
const BiosModuleTables kModule = {kEntries, std::size(kEntries), 0x500, 0x4BA0, 0x1FC1E4D4, 0x30000, 0x13D44,
                                  0x1FC0A500};

class BiosTableTest : public testing::Test {
 protected:
  void SetUp() override {
    psx_mem_use_2mb_ram();
    psx_mem_apply_ram_size();
  }
};

TEST_F(BiosTableTest, KeysNameKernelByRamAndShellByRom) {
  struct Case {
    uint32_t pc;
    uint32_t key;
  };
  for (const Case& c : {
           Case{0x80000540, 0x540},       // kernel in KSEG0
           Case{0xA0200548, 0x548},       // a RAM mirror, folded by the 2 MB mask
           Case{0xBFC1E4D4, 0x500},       // the kernel's ROM copy names its RAM address
           Case{0xBFC1E4D4 + 0x469C, 0x4B9C},
           Case{0xBFC1E4D4 + 0x46A0, 0x1FC22B74},  // past the copy: a plain ROM key
           Case{0x80030000, 0x1FC0A500},  // the shell's RAM window names its ROM address
           Case{0x00043D40, 0x1FC1E240},
           Case{0x80043D44, 0x43D44},     // past the shell window
           Case{0xBFC00000, 0x1FC00000},
           Case{0x1F800010, 0x1F800010},  // scratchpad is no RAM mirror
       }) {
    EXPECT_EQ(rec_bios_table_key(kModule, c.pc), c.key) << std::hex << c.pc;
  }
  psx_mem_set_8mb_ram(1);
  psx_mem_apply_ram_size();
  EXPECT_EQ(rec_bios_table_key(kModule, 0x80200548), 0x200548u);
}

TEST_F(BiosTableTest, CanonicalAddressPerKeyKind) {
  EXPECT_EQ(rec_bios_canonical_address(kModule, 0x548), 0x548u);
  EXPECT_EQ(rec_bios_canonical_address(kModule, 0x1FC0A500), 0x80030000u);
  EXPECT_EQ(rec_bios_canonical_address(kModule, 0x1FC0A500 + 0x13D43), 0x80043D43u);
  EXPECT_EQ(rec_bios_canonical_address(kModule, 0x1FC0A500 + 0x13D44), 0xBFC1E244u);
  EXPECT_EQ(rec_bios_canonical_address(kModule, 0x1FC00000), 0xBFC00000u);
  EXPECT_EQ(rec_bios_canonical_address(kModule, 0x4BA0), 0u);
  EXPECT_EQ(rec_bios_canonical_address(kModule, 0x1F800010), 0u);
}

TEST_F(BiosTableTest, SearchFindsEveryKeyAndNothingBetween) {
  for (const BiosTableEntry& e : kEntries) EXPECT_EQ(rec_bios_table_find(kModule, e.key), &e) << std::hex << e.key;
  for (uint32_t key : {0u, 0x544u, 0x4814u, 0x1FC00004u, 0xFFFFFFFFu}) {
    EXPECT_EQ(rec_bios_table_find(kModule, key), nullptr) << std::hex << key;
  }
  BiosModuleTables one = kModule;
  one.entry_count = 1;
  EXPECT_EQ(rec_bios_table_find(one, 0x540), &kEntries[0]);
  EXPECT_EQ(rec_bios_table_find(one, 0x548), nullptr);
  BiosModuleTables empty = {};
  EXPECT_EQ(rec_bios_table_find(empty, 0), nullptr);
}

// A find repeated for the same key answers from the table asked, never from
// another module's table found a moment before.
TEST_F(BiosTableTest, RepeatedFindsAnswerForTheModuleAsked) {
  const BiosTableEntry other_entries[] = {{0x548, 0, noop}, {0x4810, 0, noop}};
  BiosModuleTables other = kModule;
  other.entries = other_entries;
  other.entry_count = std::size(other_entries);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(rec_bios_table_find(kModule, 0x548), &kEntries[1]);
    EXPECT_EQ(rec_bios_table_find(other, 0x548), &other_entries[0]);
    EXPECT_EQ(rec_bios_table_find(other, 0x540), nullptr);
    EXPECT_EQ(rec_bios_table_find(kModule, 0x540), &kEntries[0]);
  }
}

// Keys on many 64 KB pages, keys that are not word-aligned and keys past
// the physical space are found like any other, and nothing between them.
TEST_F(BiosTableTest, SpreadAndUnalignedKeysAreFound) {
  std::vector<BiosTableEntry> spread;
  for (uint32_t page = 0; page < 40; ++page) spread.push_back({page << 16 | 0x10, 0, noop});
  spread.push_back({0x1FC00002, 0, noop});
  spread.push_back({0x1FC00004, 0, noop});
  spread.push_back({0xFFFFFFF0, 0, noop});
  BiosModuleTables module = kModule;
  module.entries = spread.data();
  module.entry_count = spread.size();
  for (const BiosTableEntry& e : spread) EXPECT_EQ(rec_bios_table_find(module, e.key), &e) << std::hex << e.key;
  for (uint32_t key : {0x0u, 0x14u, 0x270014u, 0x280010u, 0x1FC00000u, 0x1FC00003u, 0x1FC00008u, 0xFFFFFFF4u}) {
    EXPECT_EQ(rec_bios_table_find(module, key), nullptr) << std::hex << key;
  }
}

// A table whose keys change under the same address and size is answered
// from its new keys.
TEST_F(BiosTableTest, FindsFollowATableChangedInPlace) {
  BiosTableEntry entries[] = {{0x540, 0, noop}, {0x548, 0, noop}, {0x1FC00000, 0, noop}};
  BiosModuleTables module = kModule;
  module.entries = entries;
  module.entry_count = std::size(entries);
  EXPECT_EQ(rec_bios_table_find(module, 0x548), &entries[1]);
  EXPECT_EQ(rec_bios_table_find(module, 0x1FC00004), nullptr);
  entries[1].key = 0x1FC00000;
  entries[2].key = 0x1FC00004;
  EXPECT_EQ(rec_bios_table_find(module, 0x548), nullptr);
  EXPECT_EQ(rec_bios_table_find(module, 0x1FC00000), &entries[1]);
  EXPECT_EQ(rec_bios_table_find(module, 0x1FC00004), &entries[2]);
  EXPECT_EQ(rec_bios_table_find(module, 0x540), &entries[0]);
}

// A miss keeps the gap it fell in; the gap answers a later miss only while
// the keys around it, read from the table asked, still enclose the key.
TEST_F(BiosTableTest, KeptGapAnswersOnlyWhileItsNeighboursEncloseTheKey) {
  BiosTableEntry entries[] = {{0x540, 0, noop}, {0x4810, 0, noop}, {0x1FC00000, 0, noop}};
  BiosModuleTables module = kModule;
  module.entries = entries;
  module.entry_count = std::size(entries);
  BiosTableGap gap;
  EXPECT_FALSE(bios_table_gap_holds(module, gap, 0x12080));  // none kept yet
  EXPECT_EQ(rec_bios_table_find_noting_gap(module, 0x12080, &gap), nullptr);
  EXPECT_EQ(gap.place, 2u);
  // A hit, or a miss past either end, keeps the gap it had.
  EXPECT_EQ(rec_bios_table_find_noting_gap(module, 0x540, &gap), &entries[0]);
  EXPECT_EQ(rec_bios_table_find_noting_gap(module, 0x1FC00004, &gap), nullptr);
  EXPECT_EQ(rec_bios_table_find_noting_gap(module, 0x100, &gap), nullptr);
  EXPECT_EQ(gap.place, 2u);
  EXPECT_EQ(rec_bios_table_find_noting_gap(module, 0x80010, &gap), nullptr);

  struct Case {
    const char* what;
    uint32_t key;
    bool holds;
  };
  for (const Case& c : {
           Case{"another key in the gap", 0x1F000000, true},
           Case{"the gap's low neighbour", 0x4810, false},
           Case{"the gap's high neighbour", 0x1FC00000, false},
           Case{"a key in another gap", 0x1000, false},
       }) {
    EXPECT_EQ(bios_table_gap_holds(module, gap, c.key), c.holds) << c.what;
  }

  // Changed in place between two finds: the key now has an entry.
  entries[1].key = 0x80010;
  EXPECT_FALSE(bios_table_gap_holds(module, gap, 0x80010));
  EXPECT_EQ(rec_bios_table_find_noting_gap(module, 0x80010, &gap), &entries[1]);
  EXPECT_FALSE(bios_table_gap_holds(module, gap, 0x12080));  // below the moved neighbour now
  EXPECT_EQ(rec_bios_table_find_noting_gap(module, 0x12080, &gap), nullptr);
  EXPECT_EQ(gap.place, 1u);

  // Another table, or this one shrunk, is proved by its own keys.
  const BiosTableEntry other_entries[] = {{0x548, 0, noop}, {0x10000, 0, noop}};
  BiosModuleTables other = kModule;
  other.entries = other_entries;
  other.entry_count = std::size(other_entries);
  EXPECT_FALSE(bios_table_gap_holds(other, gap, 0x12080));
  EXPECT_TRUE(bios_table_gap_holds(other, gap, 0x8000));
  module.entry_count = 1;
  EXPECT_FALSE(bios_table_gap_holds(module, gap, 0x12080));
  EXPECT_FALSE(bios_table_gap_holds(BiosModuleTables{}, gap, 0x12080));
}

// The default build's modules: nothing translated, so every lookup refuses.
TEST(EmptyModules, EveryLookupRefuses) {
  EXPECT_EQ(rec_bios_module_tables.entry_count, 0u);
  EXPECT_EQ(rec_bios_bundled_backend_count, 0u);
  GuestContext ctx = {};
  for (uint32_t pc : {0x80000000u, 0x800F18B8u, 0x80010000u}) {
    EXPECT_EQ(rec_game_in_text(pc), 0);
    EXPECT_EQ(rec_game_has_entry(pc), 0);
    EXPECT_EQ(rec_game_entry_valid(pc), 0);
    EXPECT_EQ(rec_game_call(&ctx, pc), 0);
  }
}

}  // namespace
