// Selection queries, requirement resolution, constraint propagation and the
// editing operations with each of their refusals.
#include <gtest/gtest.h>

#include "modpkg/modpkg.h"
#include "tests/modpkg/mods_fixture.h"

using namespace VarnlodeV4;
using namespace mods_test;

namespace {

// The range is fixed at 0 to 9, so the default must lie within it, and the refusal tests use 10 as
// the first invalid value.
std::string int_option(const std::string& owner, const std::string& id, const std::string& label, int def) {
  return "[[option]]\nfeature = \"" + owner + "\"\nid = \"" + id + "\"\nlabel = \"" + label +
         "\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = " + std::to_string(def) + "\n";
}

// Builds a link from one feature to a feature in another package. Unlike a package dependency, an
// unmet one is satisfied by switching the wanted feature on where possible; "*" accepts any
// version.
std::string requirement(const std::string& owner, const std::string& package, const std::string& wanted,
                        const std::string& version = "*") {
  return "[[requirement]]\nfeature = \"" + owner + "\"\npackage = \"" + package + "\"\nrequires_feature = \"" + wanted +
         "\"\nversion = \"" + version + "\"\n";
}

// core.pack: a needs b with b's level at 2; a orders lo <= hi; c is on by default.
ManifestText core_pack() {
  // level defaults to 0, so switching b on is not enough for a; the value must change to 2 as
  // well. lo and hi both default to 3, which the ordering allows because equal values pass.
  return pkg("core.pack", feature("a") + feature("b") + feature("c", true) + int_option("b", "level", "Level", 0) +
                              int_option("a", "lo", "Low", 3) + int_option("a", "hi", "High", 3) +
                              "[[constraint]]\nfeature = \"a\"\nkind = \"requires_feature\"\nrequires_feature = \"b\"\n"
                              "requires_option = \"level\"\nrequires_value = \"2\"\n"
                              "[[constraint]]\nfeature = \"a\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\n"
                              "options = [\"lo\", \"hi\"]\n");
}

struct Scanned {
  ModsFixture fixture;
  ModPackageManager manager{fixture.root()};
  void scan() {
    std::string error;
    ASSERT_TRUE(manager.scan_packages(&error)) << error;
    ASSERT_TRUE(manager.ignored_messages.empty()) << manager.ignored_messages[0];
  }
};

}  // namespace

TEST(SelectionQueryTest, AnswersFromTheStoredSelection) {
  Scanned s;
  s.fixture.add_package("installed", core_pack());
  s.fixture.add_package("installed", pkg("v", "", "1.9.0"));
  s.fixture.add_package("installed", pkg("v", "", "1.10.0"));
  s.fixture.add_package("installed", pkg("legacy.pack", "[[option]]\nid = \"speed\"\nlabel = \"S\"\ntype = \"integer\"\n"
                                                        "min = 0\nmax = 9\ndefault = 1\n"));
  s.scan();
  ModPackageManager& m = s.manager;
  // Version parts are compared as numbers. Compared as text, 1.9.0 would come out above 1.10.0.
  EXPECT_EQ(m.selected_package("v")->version, "1.10.0");
  m.selection["v"].version = "2.0.0";
  // A pin to a missing version gives no package at all instead of the newest installed one.
  EXPECT_EQ(m.selected_package("v"), nullptr);

  EXPECT_TRUE(m.feature_enabled("core.pack", "c"));
  EXPECT_FALSE(m.feature_enabled("core.pack", "a"));
  m.selection["core.pack"].features["c"].values["x"] = "1";  // explicit 0: still the default
  EXPECT_TRUE(m.feature_enabled("core.pack", "c"));
  m.selection["core.pack"].features["b"].values["level"] = "7";
  EXPECT_EQ(m.option_value("core.pack", "b", "level"), "7");
  // With nothing stored, the manifest default is returned. An unknown option gives an empty
  // string, so an empty result does not show that the option exists.
  EXPECT_EQ(m.option_value("core.pack", "a", "lo"), "3");
  EXPECT_EQ(m.option_value("core.pack", "a", "nothing"), "");
  // A package without features answers under the feature name "legacy", and both the switch and
  // the values come from the package record.
  EXPECT_FALSE(m.feature_enabled("legacy.pack", "legacy"));
  m.selection["legacy.pack"].enabled = 1;
  m.selection["legacy.pack"].values["speed"] = "4";
  EXPECT_TRUE(m.feature_enabled("legacy.pack", "legacy"));
  EXPECT_EQ(m.option_value("legacy.pack", "legacy", "speed"), "4");

  ModPlan plan;
  // The manager's selection holds "4", but the plan is what counts here. Without a record in the
  // plan the answer is the manifest default 1, not the stored value.
  EXPECT_EQ(m.effective_option_value(plan, "legacy.pack", "legacy", "speed"), "1");  // plan has no record
  plan.selection["legacy.pack"].values["speed"] = "9";
  EXPECT_EQ(m.effective_option_value(plan, "legacy.pack", "legacy", "speed"), "9");

  // Indexing creates an empty record for a package that is not in the catalog. Such records are
  // kept and reported, not dropped.
  m.selection["removed.pack"];
  EXPECT_EQ(m.inactive_selections(), std::vector<std::string>({"removed.pack"}));  // a pinned missing version is not listed

  // Conditions compare the options of the given feature with the wanted text. level is stored as
  // "7", so the first set matches and "2" does not.
  ModConditions conditions{{"level", "7"}};
  EXPECT_TRUE(mods_conditions_match(*m.selected_package("core.pack"), m.selection["core.pack"], "b", conditions));
  conditions["level"] = "2";
  EXPECT_FALSE(mods_conditions_match(*m.selected_package("core.pack"), m.selection["core.pack"], "b", conditions));
}

TEST(SelectionQueryTest, ResolvesResourceDefaultsInsideThePackage) {
  Scanned s;
  // "dir" and "file" share the default "art", which is a directory, so only the folder resource
  // may use it. "escape" leads through a link and "missing" names nothing that exists.
  const std::string resources =
      feature("f") + "[[resource]]\nfeature = \"f\"\nid = \"dir\"\nlabel = \"D\"\nformat = \"folder\"\ndefault = \"art\"\n"
                     "[[resource]]\nfeature = \"f\"\nid = \"file\"\nlabel = \"F\"\ndefault = \"art\"\n"
                     "[[resource]]\nfeature = \"f\"\nid = \"escape\"\nlabel = \"E\"\ndefault = \"link/secret.txt\"\n"
                     "[[resource]]\nfeature = \"f\"\nid = \"missing\"\nlabel = \"M\"\ndefault = \"nothing.png\"\n";
  const fs::path folder = s.fixture.add_package("installed", pkg("res.pack", resources));
  fs::create_directories(folder / "art");
  write_file(s.fixture.base() / "outside" / "secret.txt", "x");
  // The target file exists, but the link takes it out of the package folder. A default has to be
  // judged by where it really ends up, not by its spelling.
  fs::create_directory_symlink(s.fixture.base() / "outside", folder / "link");
  s.fixture.add_package("installed", pkg("legacy.res", "[[resource]]\nid = \"r\"\nlabel = \"R\"\nformat = \"folder\"\n"
                                                       "default = \"art\"\n"));
  // The folder is there, so the empty answer below is not caused by a missing directory: defaults
  // are not applied to resources without a feature.
  fs::create_directories(s.fixture.root() / "installed" / "legacy.res" / "1.0.0" / "art");
  s.scan();
  ModPackageManager& m = s.manager;
  EXPECT_EQ(m.resource_path("res.pack", "f", "dir"), folder / "art");
  EXPECT_EQ(m.resource_path("res.pack", "f", "file"), fs::path());
  EXPECT_EQ(m.resource_path("res.pack", "f", "escape"), fs::path());
  EXPECT_EQ(m.resource_path("res.pack", "f", "missing"), fs::path());
  EXPECT_EQ(m.resource_path("legacy.res", "legacy", "r"), fs::path());
  // A stored path is returned as it is. This file is never created by the test, so resource_path
  // does not check a chosen path again.
  m.selection["res.pack"].features["f"].resources["file"] = "/chosen/file.png";
  EXPECT_EQ(m.resource_path("res.pack", "f", "file"), fs::path("/chosen/file.png"));
}

TEST(RequirementTest, SwitchesOnRequiredFeaturesAcrossPackages) {
  Scanned s;
  // zz/a needs aa/b, and aa/b needs mm/c: aa comes first, so its requirement waits for a second pass.
  s.fixture.add_package("installed", pkg("zz", feature("a", true) + requirement("a", "aa", "b")));
  s.fixture.add_package("installed", pkg("aa", feature("b") + requirement("b", "mm", "c")));
  s.fixture.add_package("installed", pkg("mm", feature("c")));
  s.scan();
  std::vector<ModImplicitFeature> implicit;
  std::vector<ModIssue> issues;
  std::vector<std::string> messages;
  // Returns an adjusted copy of the selection and fills the three lists. In the first pass zz/a
  // switches on aa/b, after aa was visited; the second pass finds aa/b on and switches on mm/c.
  const ModSelectionMap effective = s.manager.validate_selection(&implicit, &issues, &messages);
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(issues.empty());
  // Entries are in the order they were found, and each names both sides, so a user can be told
  // which feature caused the change.
  ASSERT_EQ(implicit.size(), 2u);
  EXPECT_EQ(implicit[0].required_package, "aa");
  EXPECT_EQ(implicit[0].required_feature, "b");
  EXPECT_EQ(implicit[0].requiring_package, "zz");
  EXPECT_EQ(implicit[0].requiring_feature, "a");
  EXPECT_EQ(implicit[1].required_package, "mm");
  EXPECT_EQ(effective.at("aa").features.at("b").enabled, 1);
  // Implied features are marked as explicit in the copy, so their manifest default of off cannot
  // win.
  EXPECT_EQ(effective.at("aa").features.at("b").explicit_choice, 1);
  EXPECT_EQ(effective.at("mm").features.at("c").enabled, 1);
  EXPECT_TRUE(s.manager.selection.empty());  // the stored selection is untouched
  // True only for features that are on because another one needs them. zz/a is on through its own
  // default.
  EXPECT_TRUE(s.manager.feature_enabled_by_requirement("aa", "b"));
  EXPECT_FALSE(s.manager.feature_enabled_by_requirement("zz", "a"));
}

TEST(RequirementTest, ReportsEachUnmetRequirement) {
  Scanned s;
  // Feature e has no requirement and "off" is not enabled, so its missing package must not be
  // reported. b names q/b twice: the version range fails against 1.0.0, while "*" is satisfied.
  s.fixture.add_package("installed",
                        pkg("p", feature("a", true) + feature("b", true) + feature("c", true) + feature("d", true) +
                                     feature("e", true) + feature("off") + requirement("a", "ghost", "x") +
                                     requirement("b", "q", "b", ">=1.2.0") + requirement("b", "q", "b", "*") +
                                     requirement("c", "old", "legacy") + requirement("d", "pinned", "x") +
                                     requirement("off", "ghost", "y")));
  s.fixture.add_package("installed", pkg("q", feature("b")));
  // A package without features cannot be the target of a requirement under the name "legacy",
  // although queries accept that name.
  s.fixture.add_package("installed", pkg("old", ""));
  s.fixture.add_package("installed", pkg("pinned", feature("x")));
  s.scan();
  s.manager.selection["pinned"].version = "2.0.0";
  std::vector<ModIssue> issues;
  std::vector<std::string> messages;
  // The list of implied features is optional and may be null.
  s.manager.validate_selection(nullptr, &issues, &messages);
  const std::vector<std::string> expected = {
      "p/a requires ghost/x, but package ghost is not in this build's mod catalog",
      "p/b requires q/b, but q 1.0.0 does not satisfy >=1.2.0",
      "p/c requires old/legacy, but old 1.0.0 has no feature legacy",
      "p/d requires pinned/x, but the selected version of pinned is not installed",
  };
  EXPECT_EQ(messages, expected);
  ASSERT_EQ(issues.size(), 4u);
  // The identifier is built from the wanted package and feature. The requiring side is found in
  // the separate id fields.
  EXPECT_EQ(issues[0].identifier, "requirement:ghost/x");
  EXPECT_EQ(issues[0].package_id, "p");
  EXPECT_EQ(issues[0].feature_id, "a");
  EXPECT_EQ(issues[0].other_package_id, "ghost");
  EXPECT_EQ(issues[0].other_feature_id, "x");
}

TEST(RequirementTest, PropagatesConstraintsInsideOnePackage) {
  // Built by hand, so it contains constraint shapes and links that need no manifest to describe
  // them: a and b need each other, and c needs a.
  ModPackage package;
  package.features = {{"a", "A"}, {"b", "B"}, {"c", "C"}};
  ModConstraint a_needs_b;
  a_needs_b.feature = "a";
  a_needs_b.kind = kModConstraintRequiresFeature;
  a_needs_b.requires_feature = "b";
  ModConstraint b_needs_a = a_needs_b;
  b_needs_a.feature = "b";
  b_needs_a.requires_feature = "a";
  ModConstraint c_needs_a = a_needs_b;
  c_needs_a.feature = "c";
  c_needs_a.requires_feature = "a";
  package.constraints = {a_needs_b, b_needs_a, c_needs_a};

  ModSelection record;
  std::set<std::string> visited;
  EXPECT_TRUE(mods_enable_required_features(package, record, "a", visited));  // a cycle ends
  EXPECT_EQ(record.features.at("b").enabled, 1);
  EXPECT_EQ(record.features.at("a").enabled, 1);
  // The visited set is emptied again when the call returns, so the same set can serve the next
  // call.
  EXPECT_TRUE(visited.empty());

  record.features["c"] = {1, 1, {}, {}};
  // Switching b off has to reach a, which needs b, and then c, which needs a.
  record.features["b"] = {0, 1, {}, {}};
  mods_disable_unsatisfied_features(package, record);
  EXPECT_EQ(record.features.at("a").enabled, 0);
  EXPECT_EQ(record.features.at("c").enabled, 0);

  ModConstraint broken = a_needs_b;
  // Points at a feature the package does not have. The call fails with a message instead of
  // creating a record for it.
  broken.requires_feature = "missing";
  package.constraints = {broken};
  std::string error;
  EXPECT_FALSE(mods_enable_required_features(package, record, "a", visited, &error));
  EXPECT_EQ(error, "a: has an invalid feature requirement");

  // Messages of the runtime test and the first failing constraint.
  package.features = {{"a", "A"}, {"b", "Bee"}};
  package.options.resize(1);
  package.options[0].feature = "b";
  package.options[0].id = "mode";
  package.options[0].label = "";
  package.options[0].default_value = "x";
  ModConstraint valued = a_needs_b;
  valued.requires_option = "mode";
  valued.requires_value = "y";
  ModConstraint unknown_kind = a_needs_b;
  // No known constraint kind. It comes second, so it is reported only after the first constraint
  // has been satisfied.
  unknown_kind.kind = 7;
  package.constraints = {valued, unknown_kind};
  ModSelection on;
  on.features["a"] = {1, 1, {}, {}};
  std::string feature;
  std::string message;
  EXPECT_FALSE(mods_check_constraints(package, on, &feature, &message));
  EXPECT_EQ(feature, "a");
  EXPECT_EQ(message, "requires Bee to be enabled");
  on.features["b"] = {1, 1, {}, {}};
  EXPECT_FALSE(mods_check_constraints(package, on, &feature, &message));
  EXPECT_EQ(message, "requires Bee mode = y");
  on.features["b"].values["mode"] = "y";
  EXPECT_FALSE(mods_check_constraints(package, on, &feature, &message));
  EXPECT_EQ(message, "unsupported constraint kind");
  // Constraints apply only while their own feature is on. With a off, even the unknown kind is no
  // longer reported.
  on.features["a"].enabled = 0;
  EXPECT_TRUE(mods_check_constraints(package, on, &feature, &message));

  // Ordered integers under the values in effect.
  ModPackage ordered;
  ordered.features = {{"f", "F"}};
  ordered.features[0].default_enabled = 1;
  for (const char* id : {"x", "y", "z"}) {
    ModOption option;
    option.feature = "f";
    option.id = id;
    option.label = std::string("L") + id;
    option.type = kModOptionInteger;
    option.default_value = "3";
    ordered.options.push_back(option);
  }
  // Kind and direction keep their defaults, which the results below show to be an ordered,
  // nondecreasing list.
  ModConstraint order;
  order.feature = "f";
  order.options = {"x", "y", "z"};
  ordered.constraints = {order};
  ModSelection values;
  // This record sets values but makes no explicit choice, so f stays on through its default and
  // the ordering is tested.
  values.features["f"].values = {{"x", "3"}, {"y", "3"}, {"z", "5"}};
  EXPECT_TRUE(mods_check_constraints(ordered, values, &feature, &message));
  // The values are now 3, 6, 5. x <= y holds and y <= z does not, so the message names that
  // neighbouring pair by label.
  values.features["f"].values["y"] = "6";
  EXPECT_FALSE(mods_check_constraints(ordered, values, &feature, &message));
  EXPECT_EQ(message, "Ly must be less than or equal to Lz");
  ordered.constraints[0].direction = 1;
  // As numbers 5, 3, 1 would satisfy the reversed direction. "03" is refused because of its
  // leading zero, before any comparison.
  values.features["f"].values = {{"x", "5"}, {"y", "03"}, {"z", "1"}};
  EXPECT_FALSE(mods_check_constraints(ordered, values, &feature, &message));
  EXPECT_EQ(message, "constraint references a non-integer value");
}

TEST(SelectionEditTest, KeepsEveryPackageConstraint) {
  Scanned s;
  s.fixture.add_package("installed", core_pack());
  s.scan();
  ModPackageManager& m = s.manager;
  std::string error;

  // Switching a on brings b with level 2.
  ASSERT_TRUE(m.set_feature_enabled("core.pack", "a", true, &error)) << error;
  EXPECT_EQ(m.selection["core.pack"].features["b"].enabled, 1);
  EXPECT_EQ(m.selection["core.pack"].features["b"].explicit_choice, 1);
  EXPECT_EQ(m.option_value("core.pack", "b", "level"), "2");
  // A new level breaks a's requirement: a goes off and the edit succeeds.
  ASSERT_TRUE(m.set_feature_option("core.pack", "b", "level", "3", &error)) << error;
  EXPECT_FALSE(m.feature_enabled("core.pack", "a"));
  // b's level was 3 at this point. Switching a on again succeeds because it sets the level back to
  // the required 2.
  ASSERT_TRUE(m.set_feature_enabled("core.pack", "a", true, &error));
  // Switching b off switches a off too.
  ASSERT_TRUE(m.set_feature_enabled("core.pack", "b", false, &error));
  EXPECT_EQ(m.selection["core.pack"].features["a"].enabled, 0);
  // Features switched off as a consequence are recorded as explicit choices, so a default of on
  // could not bring them back.
  EXPECT_EQ(m.selection["core.pack"].features["a"].explicit_choice, 1);

  // The ordering of a's options is not tested while a is off, but blocks switching it on.
  ASSERT_TRUE(m.set_feature_option("core.pack", "a", "lo", "5", &error));
  const ModSelection before = m.selection["core.pack"];
  // lo is 5 and hi is 3. Switching a on would also have switched b on, so a refusal has to undo
  // the whole edit; b is still off afterwards.
  EXPECT_FALSE(m.set_feature_enabled("core.pack", "a", true, &error));
  EXPECT_EQ(error, "core.pack/a: Low must be less than or equal to High");
  EXPECT_EQ(m.selection["core.pack"].features.size(), before.features.size());
  EXPECT_EQ(m.selection["core.pack"].features["a"].enabled, 0);
  EXPECT_EQ(m.selection["core.pack"].features["b"].enabled, 0);
}

TEST(SelectionEditTest, RefusesWithTheirReasons) {
  Scanned s;
  s.fixture.add_package("installed", core_pack());
  s.fixture.add_package("installed", pkg("legacy.pack", "[[option]]\nid = \"speed\"\nlabel = \"S\"\ntype = \"integer\"\n"
                                                        "min = 0\nmax = 9\ndefault = 1\n"));
  s.fixture.add_package("installed",
                        pkg("strict", feature("f") + int_option("f", "x", "X", 5) + int_option("f", "y", "Y", 1) +
                                          "[[resource]]\nfeature = \"f\"\nid = \"art\"\nlabel = \"Art\"\n"
                                          "[[resource]]\nfeature = \"f\"\nid = \"dir\"\nlabel = \"Dir\"\nformat = \"folder\"\n"));
  s.scan();
  ModPackageManager& m = s.manager;
  m.selection["strict"].features["f"].values["y"] = "1";
  // strict/f orders x <= y only once switched on: refuse and keep the record made on the way.
  ModPackage& strict = m.catalog["strict"]["1.0.0"];
  ModConstraint order;
  order.feature = "f";
  order.options = {"x", "y"};
  strict.constraints.push_back(order);
  m.selection.erase("strict");

  std::string error;
  // The edit runs while the arguments are being evaluated, so error is already filled in when the
  // body reads it. It is cleared afterwards to keep one reason from passing for the next.
  const auto refused = [&](bool ok, const std::string& reason) {
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, reason);
    error.clear();
  };
  refused(m.set_package_enabled("ghost", true, &error), "package is not installed");
  m.selection["legacy.pack"].version = "9.0.0";
  refused(m.set_package_enabled("legacy.pack", true, &error), "package/version is not installed");
  refused(m.set_package_option("legacy.pack", "speed", "2", &error), "package/version is not installed");
  // Removes the pin. Otherwise the legacy.pack checks below would stop at the missing version and
  // not reach their own reasons.
  m.selection["legacy.pack"].version.clear();
  refused(m.set_package_enabled("core.pack", true, &error), "feature-style packages must be enabled per feature");
  refused(m.select_version("core.pack", "2.0.0", &error), "package version is not installed");
  refused(m.set_package_option("core.pack", "level", "2", &error), "feature-style package options must name a feature");
  refused(m.set_package_option("legacy.pack", "nope", "2", &error), "unknown package option");
  refused(m.set_package_option("legacy.pack", "speed", "10", &error), "invalid option value");
  // "legacy" is a name for queries only. Packages without features are edited through the package
  // functions, and the feature functions refuse them.
  refused(m.set_feature_enabled("legacy.pack", "legacy", true, &error), "unknown package feature");
  refused(m.set_feature_enabled("core.pack", "zz", true, &error), "unknown package feature");
  refused(m.set_feature_option("core.pack", "b", "zz", "1", &error), "unknown feature option");
  refused(m.set_feature_option("legacy.pack", "legacy", "speed", "1", &error), "unknown feature option");
  refused(m.set_feature_option("core.pack", "b", "level", "10", &error), "invalid feature option value");
  refused(m.set_feature_enabled("strict", "f", true, &error), "strict/f: X must be less than or equal to Y");
  EXPECT_EQ(m.selection.count("strict"), 1u);  // the default record made on the way stays
  refused(m.select_feature_resource("strict", "f", "zz", "/x", &error), "unknown feature resource");
  refused(m.select_feature_resource("legacy.pack", "legacy", "art", "/x", &error), "unknown feature resource");
  refused(m.select_feature_resource("strict", "f", "art", "", &error), "resource path is empty");
  // The chosen path must exist and be of the kind the resource declares: a directory or a missing
  // path is refused for a file resource, and a file is refused for a folder.
  refused(m.select_feature_resource("strict", "f", "art", s.fixture.base(), &error), "selected resource path is not a file");
  refused(m.select_feature_resource("strict", "f", "art", s.fixture.base() / "none", &error),
          "selected resource path is not a file");
  write_file(s.fixture.base() / "a.png", "x");
  refused(m.select_feature_resource("strict", "f", "dir", s.fixture.base() / "a.png", &error),
          "selected resource path is not a directory");

  // The accepted counterparts of the refusals above. The error text was cleared by the last
  // refusal and must still be empty, so successful edits do not write to it.
  EXPECT_TRUE(m.select_feature_resource("strict", "f", "art", s.fixture.base() / "a.png", &error));
  EXPECT_EQ(m.resource_path("strict", "f", "art"), s.fixture.base() / "a.png");
  EXPECT_TRUE(m.set_package_enabled("legacy.pack", true, &error));
  EXPECT_TRUE(m.set_package_option("legacy.pack", "speed", "2", &error));
  EXPECT_TRUE(m.select_version("core.pack", "1.0.0", &error));
  EXPECT_EQ(error, "");
}

TEST(SelectionEditTest, SharedSourcesServeEveryPackage) {
  Scanned s;
  const std::string input = "prepare = \"prep\"\n";
  // Both packages get the same shared_source name, and that name links their resources, not the
  // resource id or the path.
  ManifestText one = pkg("one", feature("f") + "[[resource]]\nfeature = \"f\"\nid = \"disc\"\nlabel = \"Disc\"\n"
                                              "input_only = true\nshared_source = \"donor\"\n");
  one.top = input;
  ManifestText two = one;
  two.id = "two";
  s.fixture.add_package("installed", one);
  s.fixture.add_package("installed", two);
  s.scan();
  write_file(s.fixture.base() / "donor.bin", "x");
  std::string error;
  ASSERT_TRUE(s.manager.select_feature_resource("one", "f", "disc", s.fixture.base() / "donor.bin", &error)) << error;
  // Nothing was selected for "two". The choice made in "one" reaches it through the shared source.
  EXPECT_EQ(s.manager.resource_path("two", "f", "disc"), s.fixture.base() / "donor.bin");
}

TEST(SelectionEditTest, RemovesOnlyUnusedInstalledVersions) {
  Scanned s;
  s.fixture.add_package("installed", pkg("lib", feature("f"), "1.0.0"));
  s.fixture.add_package("installed", pkg("lib", feature("f"), "2.0.0"));
  s.fixture.add_package("bundled", pkg("shipped", feature("f")));
  // The caret range accepts 2.0.0 but not 1.0.0, so only the newer lib is needed by user/u. The
  // package-level dependency on dep is placed in front of the feature tables.
  ManifestText user = pkg("user", feature("u", true) + requirement("u", "lib", "f", "^2.0.0"));
  user.tables = "[[dependency]]\nid = \"dep\"\nversion = \">=1.0.0\"\n" + user.tables;
  s.fixture.add_package("installed", user);
  s.fixture.add_package("installed", pkg("dep", feature("f")));
  s.scan();
  ModPackageManager& m = s.manager;
  std::string error;
  EXPECT_FALSE(m.remove_version("lib", "2.0.0", &error));
  // A feature requirement is reported with package and feature, a package dependency with the
  // package alone.
  EXPECT_EQ(error, "cannot remove a version required by user/u");
  EXPECT_FALSE(m.remove_version("dep", "1.0.0", &error));
  EXPECT_EQ(error, "cannot remove a version required by user");
  // Switching u off makes user inactive, so it no longer holds on to lib or dep. dep is then
  // switched on itself, which gives the different reason below.
  m.selection["user"].features["u"] = {0, 1, {}, {}};
  m.selection["dep"].features["f"] = {1, 1, {}, {}};
  EXPECT_FALSE(m.remove_version("dep", "1.0.0", &error));
  EXPECT_EQ(error, "cannot remove an active package version");
  EXPECT_FALSE(m.remove_version("lib", "3.0.0", &error));
  EXPECT_EQ(error, "package version is not installed");
  EXPECT_FALSE(m.remove_version("shipped", "1.0.0", &error));
  EXPECT_EQ(error, "cannot remove a bundled package; it ships with the game");
  EXPECT_TRUE(fs::exists(s.fixture.root() / "bundled" / "shipped" / "1.0.0"));

  ASSERT_TRUE(m.remove_version("lib", "1.0.0", &error)) << error;
  EXPECT_FALSE(fs::exists(s.fixture.root() / "installed" / "lib" / "1.0.0"));
  EXPECT_TRUE(fs::exists(s.fixture.root() / "installed" / "lib" / "2.0.0"));
  // Creates a stored record for lib, so the lines below can show that removal leaves it alone.
  m.selection["lib"];
  ASSERT_TRUE(m.remove_version("lib", "2.0.0", &error)) << error;
  // Removing the last version drops the package from the catalog entirely, with no empty entry
  // left. The user's record survives, so the settings are still there if the package is installed
  // again.
  EXPECT_EQ(m.catalog.count("lib"), 0u);
  EXPECT_EQ(m.selection.count("lib"), 1u);

  // A catalog entry whose folder lies outside the installed catalog is never deleted.
  ModPackage stray;
  stray.id = "stray";
  stray.version = "1.0.0";
  // Points at the fixture's own base folder. Deleting by this path without checking where it lies
  // would take the whole test directory with it.
  stray.directory = s.fixture.base();
  m.catalog["stray"]["1.0.0"] = stray;
  EXPECT_FALSE(m.remove_version("stray", "1.0.0", &error));
  // rfind with position 0 tests for a prefix. The rest of the message is left open because it
  // carries the detail of the failure.
  EXPECT_EQ(error.rfind("cannot remove package version: ", 0), 0u);
  EXPECT_TRUE(fs::exists(s.fixture.base()));
}
