// Patch encoding, the consistency checks, the dependency walk and the plan
// description.
#include <gtest/gtest.h>

#include "modpkg/modpkg.h"
#include "modpkg/plan_internal.h"

using namespace VarnlodeV4;

namespace {

// One feature "f" (on by default) with an integer option "n".
ModPackage encoding_package(int64_t min, int64_t max, const std::string& fallback) {
  // The feature is on by default because with_value stores a value without enabling anything. The
  // fallback becomes the option's value when a selection names none.
  ModPackage package;
  package.id = "p";
  package.features.push_back({"f", "F"});
  package.features[0].default_enabled = 1;
  ModOption option;
  option.feature = "f";
  option.id = "n";
  option.type = kModOptionInteger;
  option.min = min;
  option.max = max;
  option.default_value = fallback;
  package.options.push_back(option);
  return package;
}

// The expected bytes set the size of the patched range as well as its guard. The offset says where
// in that range the encoded value goes; the other bytes stay as expected.
ModPatch replace_from(const ModBytes& expected, uint32_t encoding, int64_t offset) {
  ModPatch patch;
  patch.feature = "f";
  patch.expected = expected;
  patch.replace_from_option = "n";
  patch.replace_from_encoding = encoding;
  patch.replace_from_offset = offset;
  return patch;
}

// Leaves the feature's on or off state untouched, so the package default decides it.
ModSelection with_value(const std::string& value) {
  ModSelection selection;
  selection.features["f"].values["n"] = value;
  return selection;
}

// Makes a write that replaces its full range. Tests turn it into a sparse one by passing an empty
// replacement and adding pieces, each with an offset from the write's address.
ModWrite whole(uint32_t target, uint64_t address, ModBytes expected, ModBytes replacement, const std::string& owner) {
  ModWrite write;
  write.target = target;
  write.address = address;
  write.expected = std::move(expected);
  write.replacement = std::move(replacement);
  write.package_id = owner;
  write.feature_id = "f";
  return write;
}

}  // namespace

TEST(PatchEncodingTest, EncodesOptionValues) {
  // The option's range is deliberately wider than 16 bits, so 65536 and -1 are legal option values
  // and the refusal has to come from the encoding.
  ModPackage package = encoding_package(-100, 100000, "0");
  package.patches.push_back(replace_from({0, 0, 0, 0}, kModEncodingU16le, 2));
  // 300 is 0x012C, stored low byte first at offset 2, which gives 00 00 2c 01.
  struct Case {
    const char* value;
    bool written;
    ModBytes replacement;
  } cases[] = {{"300", true, {0, 0, 0x2c, 0x01}}, {"65536", false, {}}, {"-1", false, {}}, {"x", false, {}}, {"0", false, {}}};
  for (const Case& c : cases) {
    ModPlan plan;
    mods_encode_patches(package, with_value(c.value), plan);
    ASSERT_EQ(plan.writes.size(), c.written ? 1u : 0u) << c.value;
    if (c.written) {
      EXPECT_EQ(plan.writes[0].replacement, c.replacement);
      EXPECT_TRUE(plan.messages.empty());
    } else if (std::string(c.value) != "0") {
      EXPECT_EQ(plan.messages, std::vector<std::string>{"p/f: could not encode replace_from option n"}) << c.value;
    } else {
      EXPECT_TRUE(plan.messages.empty());  // the stock bytes: no write, no message
    }
  }

  ModPackage mips = encoding_package(0, 0xFFFFFFFF, "0");
  mips.patches.push_back(replace_from({0x00, 0x80, 0x02, 0x3c, 0x00, 0x00, 0x42, 0x34}, kModEncodingMipsLuiOri, 0));
  ModPlan plan;
  // The upper half 0x8011 goes into the lui immediate as 11 80 and the lower half 0x2200 into the
  // ori immediate as 00 22. The opcode and register bytes stay. The literal is unsigned, so its
  // text is positive and within the option's range.
  mods_encode_patches(mips, with_value(std::to_string(0x80112200)), plan);
  ASSERT_EQ(plan.writes.size(), 1u);
  EXPECT_EQ(plan.writes[0].replacement, (ModBytes{0x11, 0x80, 0x02, 0x3c, 0x00, 0x22, 0x42, 0x34}));
}

TEST(PatchEncodingTest, OmitsDefaultsAndStockBytes) {
  ModPackage package = encoding_package(0, 255, "5");
  ModPatch patch = replace_from({5}, kModEncodingU8, 0);
  patch.replace_from_omit_when_default = 1;
  package.patches.push_back(patch);
  ModPlan at_default;
  // An empty selection yields the default 5, which here is also the stock byte.
  mods_encode_patches(package, ModSelection(), at_default);
  EXPECT_TRUE(at_default.writes.empty());
  // Not the default but the stock bytes: kept when omit_when_default is set.
  package.patches[0].expected = {7};
  ModPlan stock;
  // The stock byte is now 7 and the default still 5. With the flag set, the comparison is with the
  // default, so a write that changes nothing is still emitted.
  mods_encode_patches(package, with_value("7"), stock);
  EXPECT_EQ(stock.writes.size(), 1u);
  package.patches[0].replace_from_omit_when_default = 0;
  ModPlan plain;
  // Without the flag the comparison is with the stock bytes: 7 equals 7, so nothing is written.
  mods_encode_patches(package, with_value("7"), plain);
  EXPECT_TRUE(plain.writes.empty());
}

TEST(PatchEncodingTest, BuildsSparseWritesFromChangedPieces) {
  ModPackage package = encoding_package(0, 0xFFFFFFFF, "0");
  ModPatch patch;
  patch.feature = "f";
  // The first eight bytes are a lui and ori pair for the option; the last two give the fixed field
  // something to match.
  patch.expected = {0x00, 0x80, 0x02, 0x3c, 0x00, 0x00, 0x42, 0x34, 0xAA, 0xBB};
  patch.fields.push_back({8, {0xAA}, "", 0, 0});                        // equals the stock byte
  patch.fields.push_back({0, {}, "n", kModEncodingMipsLuiOri, 0});
  package.patches.push_back(patch);

  ModPlan all_stock;
  // 0x80000000 splits into 0x8000 and 0x0000, the halves already present. With the fixed field
  // equal too, no piece is left and the write is dropped without a message.
  mods_encode_patches(package, with_value(std::to_string(0x80000000)), all_stock);
  EXPECT_TRUE(all_stock.writes.empty());
  EXPECT_TRUE(all_stock.messages.empty());

  ModPlan lower_only;
  // Only the lower half differs from stock, so the single piece starts at the ori immediate,
  // offset 4, and holds 0x1234 as 34 12. The unchanged lui half is not claimed, which leaves it
  // free for other packages.
  mods_encode_patches(package, with_value(std::to_string(0x80001234)), lower_only);
  ASSERT_EQ(lower_only.writes.size(), 1u);
  ASSERT_EQ(lower_only.writes[0].pieces.size(), 1u);
  EXPECT_EQ(lower_only.writes[0].pieces[0].offset, 4u);
  EXPECT_EQ(lower_only.writes[0].pieces[0].bytes, (ModBytes{0x34, 0x12}));
  EXPECT_TRUE(lower_only.writes[0].replacement.empty());

  ModPlan bad;
  // A field that fails to encode drops the complete write, and the message says "sparse field"
  // where a plain patch says "replace_from".
  mods_encode_patches(package, with_value("-1"), bad);
  EXPECT_TRUE(bad.writes.empty());
  EXPECT_EQ(bad.messages, std::vector<std::string>{"p/f: could not encode sparse field option n"});
}

TEST(PatchEncodingTest, SelectsAndOrdersPatches) {
  ModPackage package = encoding_package(0, 9, "1");
  // Lower order values come first, and equal ones keep their package order: B and C share order 1
  // and precede A with 5.
  for (const auto& [order, address] : {std::pair{5, 0xA}, {1, 0xB}, {1, 0xC}}) {
    ModPatch patch;
    patch.feature = "f";
    patch.address = address;
    patch.expected = {0};
    patch.replace = {1};
    patch.order = order;
    package.patches.push_back(patch);
  }
  // The copy keeps order 5, so when its condition holds it lands behind A, which was added
  // earlier.
  ModPatch gated = package.patches[0];
  gated.address = 0xD;
  gated.has_when_integer = 1;
  gated.when_integer_option = "n";
  gated.when_integer_op = kModOpGe;
  gated.when_integer_value = 3;
  package.patches.push_back(gated);
  // Also a copy with order 5, but tied to the exact value "2" instead of a comparison.
  ModPatch conditioned = package.patches[0];
  conditioned.address = 0xE;
  conditioned.conditions["n"] = "2";
  package.patches.push_back(conditioned);

  // The message check runs for each selection, so a patch left out by its condition must be left
  // out silently.
  const auto addresses = [&](const ModSelection& selection) {
    ModPlan plan;
    mods_encode_patches(package, selection, plan);
    EXPECT_TRUE(plan.messages.empty());
    std::vector<uint64_t> out;
    for (const ModWrite& write : plan.writes) out.push_back(write.address);
    return out;
  };
  EXPECT_EQ(addresses(with_value("1")), (std::vector<uint64_t>{0xB, 0xC, 0xA}));
  // 3 meets "at least 3", so the bound itself is included.
  EXPECT_EQ(addresses(with_value("3")), (std::vector<uint64_t>{0xB, 0xC, 0xA, 0xD}));
  EXPECT_EQ(addresses(with_value("2")), (std::vector<uint64_t>{0xB, 0xC, 0xA, 0xE}));
  EXPECT_EQ(addresses(with_value("x")), (std::vector<uint64_t>{0xB, 0xC, 0xA}));  // when_integer quietly skips
  ModSelection off;
  // An explicit off entry has to win over the package's default_enabled.
  off.features["f"] = {0, 1, {}, {}};
  EXPECT_TRUE(addresses(off).empty());
}

TEST(PlanCheckTest, FindsWriteConflicts) {
  // Writes are judged in list order against those already kept, so the earlier package stays and
  // the later one is reported. Ranges in the messages exclude their end: 0x931-0x932 is one byte.
  ModPlan plan;
  plan.writes.push_back(whole(2, 0x930, {1, 2}, {3, 4}, "a"));
  plan.writes.push_back(whole(2, 0x930, {1, 2}, {3, 4}, "b"));        // identical: dropped silently
  plan.writes.push_back(whole(1, 0x930, {9, 9}, {8, 8}, "c"));        // other target
  // The range starts at 0x931, where this write expects 7 but a's guard holds 2. Both cannot
  // describe the same stock data.
  plan.writes.push_back(whole(2, 0x931, {7, 0}, {7, 5}, "d"));        // guard differs at 0x931
  // The guards agree and the new byte 3 at 0x930 matches too; 6 against 4 at 0x931 is the one
  // clash.
  plan.writes.push_back(whole(2, 0x930, {1, 2}, {3, 6}, "e"));        // new byte differs at 0x931
  // One guard byte cannot cover two new bytes, so the write is refused on its own, before any
  // comparison matters.
  plan.writes.push_back(whole(2, 0x940, {1}, {2, 3}, "f"));           // malformed
  ModWrite sparse = whole(2, 0x930, {1, 2, 0, 0}, {}, "g");
  // The piece changes 0x932 alone. At 0x930 and 0x931 the write merely guards 1 and 2, which
  // equals a's guard, so a's changes there are no conflict.
  sparse.pieces.push_back({2, {5}});                                  // beside a's change: agrees
  plan.writes.push_back(sparse);
  mods_check_writes(plan);
  // The writes of a, c and g remain.
  ASSERT_EQ(plan.writes.size(), 3u);
  EXPECT_EQ(plan.writes[2].package_id, "g");
  const std::vector<std::string> expected = {
      "d/f has an incompatible guard at disc_user:0x931-0x932 with a/f",
      "e/f collides at disc_user:0x931-0x932 with a/f",
      "f/f: resolver emitted invalid write",
  };
  EXPECT_EQ(plan.messages, expected);
  // A malformed write gives a message but no issue, because there is no second package to name.
  // Hence three messages and two issues.
  ASSERT_EQ(plan.issues.size(), 2u);
  EXPECT_EQ(plan.issues[1].identifier, "disc_user:0x931-0x932");
  EXPECT_EQ(plan.issues[1].package_id, "e");
  EXPECT_EQ(plan.issues[1].other_package_id, "a");

  ModPlan overlapping;
  ModWrite bad = whole(0, 0, {0, 0, 0}, {}, "h");
  // The first piece covers offsets 0 and 1, the second offset 1 again. Overlapping pieces make a
  // write malformed even though both fit inside its guard.
  bad.pieces = {{0, {1, 1}}, {1, {2}}};
  overlapping.writes.push_back(bad);
  mods_check_writes(overlapping);
  EXPECT_EQ(overlapping.messages, std::vector<std::string>{"h/f: resolver emitted invalid write"});
  EXPECT_TRUE(overlapping.issues.empty());
}

TEST(PlanCheckTest, FindsPluginAndOverlayConflicts) {
  ModPlan plan;
  // The repeated binding from a/f disappears silently; the same plugin claimed by b/g is a
  // conflict, and the first claim stays.
  plan.plugin_bindings = {{"psx.bezel", "a", "f"}, {"psx.bezel", "a", "f"}, {"psx.bezel", "b", "g"}};
  mods_check_plugin_bindings(plan);
  EXPECT_EQ(plan.plugin_bindings.size(), 1u);
  EXPECT_EQ(plan.messages, std::vector<std::string>{"b/g collides at plugin:psx.bezel with a/f"});

  ModPlan overlays;
  ModWrite sparse = whole(1, 0x100, {1, 2, 3, 4}, {}, "w");
  // The write changes 0x101 alone; 0x100, 0x102 and 0x103 are guard bytes with the values 1, 3 and
  // 4.
  sparse.pieces.push_back({1, {9}});
  overlays.writes.push_back(sparse);
  // Its 9 equals the write's new byte, and 3 and 4 equal the guards at 0x102 and 0x103. The 5 at
  // 0x104 lies beyond the write.
  overlays.overlays.push_back({1, 0x101, {9, 3, 4, 5}, "s1", "", "same", "f"}); // the same new byte and guard: kept
  overlays.overlays.push_back({1, 0x101, {8}, "s2", "", "diff", "f"});          // another value
  // The write expects 4 at 0x103, so putting 7 there breaks its guard instead of colliding with a
  // change.
  overlays.overlays.push_back({1, 0x103, {7}, "s3", "", "guard", "f"});         // changes a guard byte
  overlays.overlays.push_back({1, 0x101, {9, 3, 4, 5}, "s1", "", "twin", "f"}); // same overlay again
  // No write reaches 0x104. The clash is with the 5 from the kept overlay "same", so overlays are
  // also checked against each other.
  overlays.overlays.push_back({1, 0x104, {6}, "s4", "", "clash", "f"});         // disagrees with "same"
  // The address matches but the target differs, so it is not compared with the others.
  overlays.overlays.push_back({2, 0x101, {1}, "s5", "", "other", "f"});         // other stream
  mods_check_overlays(overlays);
  ASSERT_EQ(overlays.overlays.size(), 2u);
  EXPECT_EQ(overlays.overlays[0].package_id, "same");
  EXPECT_EQ(overlays.overlays[1].package_id, "other");
  const std::vector<std::string> expected = {
      "diff/f collides at disc_raw:0x101-0x102 with w/f",
      "guard/f has an incompatible guard at disc_raw:0x103-0x104 with w/f",
      "clash/f collides at disc_raw:0x104-0x105 with same/f",
  };
  EXPECT_EQ(overlays.messages, expected);
}

TEST(PlanCheckTest, OrdersPackagesByDependencies) {
  ModPackage a, b, c, self;
  a.id = "a";
  b.id = "b";
  c.id = "c";
  // "missing" is not among the packages given. The walk passes over it without a message, as the
  // empty message list below shows.
  c.dependencies = {{"b", "*"}, {"missing", "*"}};
  b.dependencies = {{"a", "*"}};
  ModPlan plan;
  // c is passed first, but it needs b and b needs a, so the plan lists them as a, b, c.
  mods_dependency_walk({{"c", &c}, {"b", &b}, {"a", &a}}, plan);
  ASSERT_EQ(plan.packages.size(), 3u);
  EXPECT_EQ(plan.packages[0]->id, "a");
  EXPECT_EQ(plan.packages[1]->id, "b");
  EXPECT_EQ(plan.packages[2]->id, "c");
  EXPECT_TRUE(plan.messages.empty());

  a.dependencies = {{"b", "*"}};
  ModPlan cycle;
  // The walk goes from a to b and back to a, and the message names the package where the loop
  // closes. It is reported once, and both packages still reach the plan.
  mods_dependency_walk({{"a", &a}, {"b", &b}}, cycle);
  EXPECT_EQ(cycle.messages, std::vector<std::string>{"dependency cycle includes a"});
  EXPECT_EQ(cycle.packages.size(), 2u);
  self.id = "s";
  // A package that needs itself is the shortest possible cycle.
  self.dependencies = {{"s", "*"}};
  ModPlan own;
  mods_dependency_walk({{"s", &self}}, own);
  EXPECT_EQ(own.messages, std::vector<std::string>{"dependency cycle includes s"});
}

TEST(PlanDescriptionTest, DescribesEveryContribution) {
  ModPackage demo;
  demo.id = "demo.pack";
  demo.version = "1.0.0";
  demo.features.push_back({"legacy", "Demo"});
  // For a legacy feature the enabled state and the values sit directly on the package's selection,
  // as set below, and not in its map of features.
  demo.features[0].legacy = 1;
  ModOption speed;
  speed.feature = "legacy";
  speed.id = "speed";
  speed.type = kModOptionInteger;
  speed.default_value = "0";
  demo.options.push_back(speed);
  ModPlan plan;
  plan.packages.push_back(&demo);
  plan.selection["demo.pack"].enabled = 1;
  // Differs from the default "0", so the "speed=2" line proves that the selected value is printed.
  plan.selection["demo.pack"].values["speed"] = "2";
  plan.writes.push_back(whole(2, 0x930, {1, 2}, {3, 4}, "demo.pack"));
  // whole() fills in "f", so the real feature has to be set here. The sparse write below keeps
  // "f", and its line shows that name although the package has no such feature.
  plan.writes.back().feature_id = "legacy";
  ModWrite sparse = whole(0, 0x80010000, {0, 0, 0, 0, 0, 0}, {}, "demo.pack");
  // Printed as "4=00ff,": the offset, the new bytes and a comma that follows even the last piece.
  // The guard is printed in full, all six bytes.
  sparse.pieces.push_back({4, {0x00, 0xff}});
  plan.writes.push_back(sparse);
  plan.overlays.push_back({1, 0x10, {1}, "aa", "bb", "demo.pack", "legacy"});
  plan.derived_discs.push_back({"vcdiff", "/x", "cc", 100, "dd", "demo.pack"});
  plan.plugin_bindings.push_back({"psx.bezel", "demo.pack", "legacy"});
  // The file resource is described by its path. The psx-disc one below is described by kind, byte
  // count and digest, with its path left out.
  plan.resources.push_back({"demo.pack", "legacy", "art", "/art.png", "file", "", nullptr});
  plan.resources.push_back({"demo.pack", "legacy", "disc", "/d.bin", "psx-disc", "ee",
                            std::make_shared<const ModBytes>(ModBytes(4096))});
  // The comparison covers the full text, so the order of sections, the hex digits without a prefix
  // and the final line break are all fixed by it. Changing any of them means changing this text
  // too.
  EXPECT_EQ(mods_plan_description(plan, "ff"),
            "source_disc=ff\n"
            "demo.pack@1.0.0\n"
            "feature:legacy=enabled\n"
            "feature:legacy:speed=2\n"
            "disc_user@930:0102>0304:demo.pack:legacy\n"
            "sparse_main_exe@80010000:guard=000000000000:owned=4=00ff,:demo.pack:f\n"
            "disc_raw_overlay@10:aa:bb:demo.pack:legacy\n"
            "derived_disc:vcdiff:cc:100:dd:demo.pack\n"
            "plugin:psx.bezel:demo.pack:legacy\n"
            "resource:demo.pack:legacy:art=/art.png\n"
            "resource:demo.pack:legacy:disc=psx-disc:4096:ee\n");
}
