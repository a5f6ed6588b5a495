// Resolution of catalogs and selections written by the fixture into plans.
#include <gtest/gtest.h>

#include "modpkg/modpkg_internal.h"
#include "tests/modpkg/mods_fixture.h"

using namespace VarnlodeV4;
using namespace mods_test;

namespace {

// A well-formed digest that stands for the running disc. Resolver passes it by default, and some
// packages below pin it as their target.
const std::string kDisc(64, 'd');

// The option and the patch name no feature, so the package is treated as having a single one
// called "legacy", which is the name seen in the plan description.
ManifestText demo_pack() {
  ManifestText text = pkg("demo.pack",
                          "[[option]]\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 0\n"
                          "[[patch]]\ntarget = \"disc_user\"\noffset = 0x930\nexpected = \"0102\"\nreplace = \"0304\"\n");
  return text;
}

// The fixture is declared before the manager because the manager is initialized from
// fixture.root(). Members are built in declaration order and destroyed in reverse, so the manager
// never outlives the fixture.
struct Resolver {
  ModsFixture fixture;
  ModPackageManager manager{fixture.root()};
  // Returns void because the ASSERT macros leave the function with a plain return. Packages added
  // after a scan are not seen until scan is called again.
  void scan() {
    std::string error;
    ASSERT_TRUE(manager.scan_packages(&error)) << error;
    ASSERT_TRUE(manager.ignored_messages.empty()) << manager.ignored_messages[0];
  }
  // The game id and the second argument are fixed, so differences between plans in these tests
  // come from the catalog, the selection, the disc digest or the omit flag.
  ModPlan resolve(const std::string& disc = kDisc, bool omit = false) const {
    return manager.resolve("SLUS-00001", std::string(64, 'e'), disc, omit);
  }
};

int boot_calls = 0;
int count_boot() { return ++boot_calls; }

}  // namespace

// Shows that a plan's name is the SHA-256 of its text description, so equal inputs give equal
// names and a change in disc or option value gives a new one.
TEST(ResolveTest, NamesPlansByTheirDescription) {
  Resolver r;
  // Resolved before any scan. A plan without packages is still active, and its description is only
  // the source_disc line.
  const ModPlan empty = r.resolve();
  ASSERT_EQ(empty.active, 1);
  EXPECT_TRUE(empty.packages.empty());
  const std::string line = "source_disc=" + kDisc + "\n";
  EXPECT_EQ(empty.name, mods_sha256_hex(ModBytes(line.begin(), line.end())));

  r.fixture.add_package("installed", demo_pack());
  r.scan();
  // The package has no features of its own, so the switch and the option value sit on the package
  // record instead of a feature record.
  r.manager.selection["demo.pack"].enabled = 1;
  r.manager.selection["demo.pack"].values["speed"] = "2";
  const ModPlan plan = r.resolve();
  ASSERT_EQ(plan.active, 1) << plan.messages[0];
  ASSERT_EQ(plan.writes.size(), 1u);
  const std::string description = mods_plan_description(plan, kDisc);
  // The write at offset 0x930 appears as hex without a prefix, followed by expected>replacement
  // bytes, package and feature. Changing this text changes the names of all plans.
  EXPECT_EQ(description, line + "demo.pack@1.0.0\nfeature:legacy=enabled\nfeature:legacy:speed=2\n"
                                "disc_user@930:0102>0304:demo.pack:legacy\n");
  EXPECT_EQ(plan.name, mods_sha256_hex(ModBytes(description.begin(), description.end())));
  EXPECT_EQ(r.resolve().name, plan.name);
  EXPECT_NE(r.resolve(std::string(64, 'c')).name, plan.name);
  // The patch does not depend on speed, so the writes stay the same. The name still changes
  // because option values are part of the description.
  r.manager.selection["demo.pack"].values["speed"] = "3";
  EXPECT_NE(r.resolve().name, plan.name);

  // Reading the moved-from plan is deliberate. The move has to reset active to 0, which a plain
  // copy of the integer would leave at 1, so an emptied plan cannot pass for a usable one.
  ModPlan moved = r.resolve();
  ModPlan target = std::move(moved);
  EXPECT_EQ(target.active, 1);
  EXPECT_EQ(moved.active, 0);
  EXPECT_TRUE(moved.writes.empty());
}

TEST(ResolveTest, ChoosesActivePackages) {
  Resolver r;
  r.fixture.add_package("installed", pkg("pinned", feature("f", true)));
  r.fixture.add_package("installed", pkg("default.on", feature("f", true)));
  ManifestText disc_only = pkg("disc.only", feature("f", true));
  disc_only.targets = "[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" + kDisc + "\"\n";
  r.fixture.add_package("installed", disc_only);
  ManifestText other_game = pkg("other.game", feature("f", true));
  other_game.targets = "[[target]]\ngame_id = \"SCES-99999\"\n";
  r.fixture.add_package("installed", other_game);
  r.scan();
  // Pins a version that is not installed. The installed 1.0.0 is not used as a substitute.
  r.manager.selection["pinned"].version = "2.0.0";
  const ModPlan plan = r.resolve();
  EXPECT_EQ(plan.active, 0);
  // Both problems are collected in one run. A plan with messages is inactive and has neither
  // packages nor a name.
  const std::vector<std::string> expected = {"package does not target this game/image: other.game",
                                             "selected package/version is not installed: pinned"};
  EXPECT_EQ(plan.messages, expected);
  EXPECT_TRUE(plan.packages.empty());
  EXPECT_TRUE(plan.name.empty());

  r.manager.selection.clear();
  // Enabled 0 with explicit choice 1 overrides the default of on. The package then has no active
  // feature, so its wrong target no longer matters, and with the pin cleared the other three
  // resolve.
  r.manager.selection["other.game"].features["f"] = {0, 1, {}, {}};
  const ModPlan good = r.resolve();
  ASSERT_EQ(good.active, 1) << good.messages[0];
  ASSERT_EQ(good.packages.size(), 3u);
  // Without a disc digest a package that pins its disc does not match.
  const ModPlan no_disc = r.resolve("");
  EXPECT_EQ(no_disc.messages, std::vector<std::string>{"package does not target this game/image: disc.only"});
}

TEST(ResolveTest, ChecksPackagesAgainstEachOther) {
  Resolver r;
  // The first dependency fails on its version, since b is 1.5.0. The second accepts whichever
  // version is present but needs c to be active, and c's feature is off by default.
  r.fixture.add_package("installed", pkg("a", "[[dependency]]\nid = \"b\"\nversion = \">=2.0.0\"\n"
                                              "[[dependency]]\nid = \"c\"\n" + feature("f", true)));
  r.fixture.add_package("installed", pkg("b", feature("f", true), "1.5.0"));
  ManifestText c = pkg("c", feature("f", false));
  r.fixture.add_package("installed", c);
  ManifestText x = pkg("x", feature("f", true));
  // Both packages declare the conflict, and each declaration gives its own message. y also names a
  // resolver that does not exist, which shows that a conflict does not hide later problems.
  x.top = "conflicts = [\"y\"]\n";
  ManifestText y = pkg("y", feature("f", true));
  y.top = "conflicts = [\"x\"]\nresolver = \"builtin:nowhere\"\n";
  r.fixture.add_package("installed", x);
  r.fixture.add_package("installed", y);
  r.fixture.add_package("installed",
                        pkg("opts", feature("f", true) + "[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\n"
                                                         "type = \"integer\"\nmin = 0\nmax = 9\ndefault = 0\n"));
  r.scan();
  // Written straight into the selection, past the check in the editing functions. The resolver
  // therefore has to test stored values itself; 12 is above the maximum of 9.
  r.manager.selection["opts"].features["f"].values["n"] = "12";
  const ModPlan plan = r.resolve();
  // One run reports all six problems, so a user can correct them together. Nothing is left in the
  // plan to apply.
  const std::vector<std::string> expected = {
      "a requires b >=2.0.0",        "a requires enabled package c", "opts/f: invalid value for n",
      "x conflicts with y",          "y conflicts with x",           "y: built-in resolver is unavailable: nowhere",
  };
  EXPECT_EQ(plan.messages, expected);
  EXPECT_EQ(plan.active, 0);
  EXPECT_TRUE(plan.writes.empty());
}

TEST(ResolveTest, GathersOverlaysPluginsAndResources) {
  Resolver r;
  // The plugin has to be registered before the first resolve, otherwise a message about it would
  // join the expected ones.
  ASSERT_TRUE(mods_register_boot_callback("test.resolve-plugin", count_boot));
  // "OV" and "DON" are markers, replaced below by the real digests once the payloads exist. "art"
  // is required but has no digest; "donor" is optional and has both size and digest.
  ManifestText media = pkg("media",
                           feature("f", true) +
                               "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 0x800\nfile = \"ov.bin\"\n"
                               "sha256 = \"OV\"\n"
                               "[[plugin]]\nfeature = \"f\"\nid = \"test.resolve-plugin\"\nnetplay = \"input\"\n"
                               "[[resource]]\nfeature = \"f\"\nid = \"art\"\nlabel = \"Art\"\nrequired = true\n"
                               "[[resource]]\nfeature = \"f\"\nid = \"donor\"\nlabel = \"Donor\"\nsize = 5\nsha256 = \"DON\"\n");
  media.targets = "[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" + kDisc + "\"\n";
  const std::vector<uint8_t> payload = {1, 2, 3};
  const std::vector<uint8_t> donor = {'d', 'o', 'n', 'o', 'r'};
  const std::string payload_sha = sha256_text(payload);
  const std::string donor_sha = sha256_text(donor);
  auto text = media.tables;
  // The lengths 4 and 5 include the quotes around each marker, and the replacement puts quotes
  // back around the digest.
  text.replace(text.find("\"OV\""), 4, "\"" + payload_sha + "\"");
  text.replace(text.find("\"DON\""), 5, "\"" + donor_sha + "\"");
  media.tables = text;
  const fs::path folder = r.fixture.add_package("installed", media);
  r.fixture.add_payload(folder, "ov.bin", payload);
  r.scan();

  // Only the missing required resource is reported. The unselected donor is optional and causes no
  // message.
  EXPECT_EQ(r.resolve().messages, std::vector<std::string>{"media/f: required resource not selected: art"});
  write_file(r.fixture.base() / "art.png", "x");
  write_bytes(r.fixture.base() / "donor1.bin", donor);
  write_bytes(r.fixture.base() / "donor2.bin", donor);
  std::string error;
  ASSERT_TRUE(r.manager.select_feature_resource("media", "f", "art", r.fixture.base() / "art.png", &error));
  ASSERT_TRUE(r.manager.select_feature_resource("media", "f", "donor", r.fixture.base() / "donor1.bin", &error));
  const ModPlan plan = r.resolve();
  ASSERT_EQ(plan.active, 1) << plan.messages[0];
  ASSERT_EQ(plan.overlays.size(), 1u);
  EXPECT_EQ(plan.overlays[0].data, payload);
  EXPECT_EQ(plan.overlays[0].offset, 0x800u);
  ASSERT_EQ(plan.plugin_bindings.size(), 1u);
  // The manifest's netplay value "input" becomes this flag on the binding.
  EXPECT_EQ(plan.plugin_bindings[0].input, 1);
  ASSERT_EQ(plan.resources.size(), 2u);
  // A resource without a digest is passed on by path alone, so art has no data. The donor was read
  // and verified, and the plan carries its bytes.
  EXPECT_EQ(plan.resources[0].data, nullptr);
  ASSERT_NE(plan.resources[1].data, nullptr);
  EXPECT_EQ(*plan.resources[1].data, donor);
  // The same donor at another path gives the same plan name.
  ASSERT_TRUE(r.manager.select_feature_resource("media", "f", "donor", r.fixture.base() / "donor2.bin", &error));
  EXPECT_EQ(r.resolve().name, plan.name);

  // One letter changes and the length stays at five, so the size check passes and the digest
  // decides. The file is read again on each resolve, not remembered from the selection.
  write_bytes(r.fixture.base() / "donor2.bin", {'d', 'o', 'n', 'o', 'R'});
  EXPECT_EQ(r.resolve().messages, std::vector<std::string>{"media/f: donor: donor SHA-256 does not match"});
  // The donor is restored first, so the next resolve fails on the overlay alone. The overlay is
  // also hashed again at resolve time, and {1, 2, 4} keeps the original length.
  write_bytes(r.fixture.base() / "donor2.bin", donor);
  write_bytes(folder / "ov.bin", {1, 2, 4});
  EXPECT_EQ(r.resolve().messages, std::vector<std::string>{"media/f: overlay payload changed after installation"});
  fs::remove(folder / "ov.bin");
  EXPECT_EQ(r.resolve().messages, std::vector<std::string>{"media/f: cannot open " + (folder / "ov.bin").string()});
}

TEST(ResolveTest, ReportsMissingPluginsResolversAndProviders) {
  Resolver r;
  r.fixture.add_package("installed", pkg("plug", feature("f", true) + "[[plugin]]\nfeature = \"f\"\nid = \"no.such\"\n"));
  r.scan();
  EXPECT_EQ(r.resolve().messages, std::vector<std::string>{"plug/f: trusted plugin is unavailable: no.such"});

  Resolver d;
  const std::string sha(64, 'a');
  const std::string derived = "[[derived_disc]]\npatch = \"p.vcdiff\"\npatch_sha256 = \"" + sha +
                              "\"\noutput_size = 9\noutput_sha256 = \"" + sha + "\"\n";
  // Both packages are complete and enabled, so the sole conflict is that a plan may have just one
  // derived-disc provider.
  for (const char* id : {"one", "two"}) {
    const fs::path folder = d.fixture.add_package("installed", pkg(id, derived));
    write_file(folder / "p.vcdiff", "x");
    d.manager.selection[id].enabled = 1;
  }
  d.scan();
  EXPECT_EQ(d.resolve().messages, std::vector<std::string>{"more than one derived-disc provider is active: one, two"});
  d.manager.selection["two"].enabled = 0;
  // The patch file holds "x" and does not match the declared digest, yet the plan is active.
  // Resolving only records the derived disc and does not check the patch contents.
  const ModPlan single = d.resolve();
  ASSERT_EQ(single.active, 1);
  ASSERT_EQ(single.derived_discs.size(), 1u);
  EXPECT_EQ(single.derived_discs[0].output_size, 9u);

  Resolver b;
  ASSERT_TRUE(mods_register_builtin_resolver(
      "test.writer", [](const ModPackage& package, const ModSelection&, const ModResolveContext& context,
                        std::vector<ModWrite>& writes, std::vector<std::string>&) {
        // The context must already list the package being resolved among the active ones. If it
        // did not, this would return false and the plan would fail.
        if (!context.active_packages.count(package.id)) return false;
        ModWrite write;
        write.address = 0x80010000;
        write.expected = {1};
        write.replacement = {2};
        write.package_id = package.id;
        write.feature_id = "f";
        writes.push_back(write);
        // For the package "fails" the write has already been added when false is returned, so the
        // caller must treat the result as a failure even though there is output.
        return package.id != "fails";
      }));
  EXPECT_FALSE(mods_register_builtin_resolver("test.writer", [](auto&&...) { return true; }));
  ManifestText one = pkg("builtin.a", feature("f", true) + "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0\n"
                                                           "expected = \"00\"\nreplace = \"01\"\n");
  one.top = "resolver = \"builtin:test.writer\"\n";
  // Both packages run the same resolver and produce identical writes that differ only in package
  // id. That difference does not prevent merging, so one write is left.
  ManifestText two = one;
  two.id = "builtin.b";
  b.fixture.add_package("installed", one);
  b.fixture.add_package("installed", two);
  b.scan();
  const ModPlan plan = b.resolve();
  ASSERT_EQ(plan.active, 1) << plan.messages[0];
  ASSERT_EQ(plan.writes.size(), 1u);  // the same write twice is merged; the package's own patches are not used
  EXPECT_EQ(plan.writes[0].address, 0x80010000u);
  ManifestText failing = one;
  failing.id = "fails";
  b.fixture.add_package("installed", failing);
  b.scan();
  EXPECT_EQ(b.resolve().messages, std::vector<std::string>{"fails: built-in resolver failed"});
}

TEST(ResolveTest, KeepsImplicitFeaturesAndOmitsPreparedResources) {
  Resolver r;
  // Feature a is on by default and needs lib/b, which is off. Resolving switches b on for this
  // plan without asking the user.
  r.fixture.add_package("installed", pkg("needs", feature("a", true) + "[[requirement]]\nfeature = \"a\"\npackage = \"lib\"\n"
                                                                       "requires_feature = \"b\"\n"));
  r.fixture.add_package("installed", pkg("lib", feature("b", false)));
  ManifestText prepared = pkg("prepared", feature("f", true) + "[[resource]]\nfeature = \"f\"\nid = \"out\"\nlabel = \"Out\"\n"
                                                               "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\n"
                                                               "address = 4\nexpected = \"00\"\nreplace = \"01\"\n");
  prepared.top = "prepare = \"prep\"\n";
  r.fixture.add_package("installed", prepared);
  r.scan();
  write_file(r.fixture.base() / "out.bin", "x");
  ASSERT_TRUE(r.manager.select_feature_resource("prepared", "f", "out", r.fixture.base() / "out.bin"));
  const ModPlan plan = r.resolve();
  ASSERT_EQ(plan.active, 1) << plan.messages[0];
  ASSERT_EQ(plan.implicit_features.size(), 1u);
  // The implied feature shows up in the plan's own copy of the selection, while the manager's
  // stored selection does not even gain a record for lib. lib still counts as one of the three
  // active packages.
  EXPECT_EQ(plan.selection.at("lib").features.at("b").enabled, 1);
  EXPECT_EQ(r.manager.selection.count("lib"), 0u);
  EXPECT_EQ(plan.packages.size(), 3u);
  EXPECT_EQ(plan.resources.size(), 1u);
  // With the omit flag, resources of a package that has a preparer are left out, so a plan can be
  // made before they are prepared. Its patch stays in the plan.
  const ModPlan omitted = r.resolve(kDisc, true);
  ASSERT_EQ(omitted.active, 1);
  EXPECT_TRUE(omitted.resources.empty());
  EXPECT_EQ(omitted.writes.size(), 1u);
}
