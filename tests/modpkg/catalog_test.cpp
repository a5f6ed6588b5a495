// The catalog scan, the migration of the old layout and version picking.
#include <gtest/gtest.h>

#include "modpkg/modpkg.h"
#include "tests/modpkg/mods_fixture.h"

using namespace VarnlodeV4;
using namespace mods_test;

namespace {

// Sets only what the catalog sorts by; the rest of the manifest keeps the defaults of
// ManifestText.
ManifestText package(const std::string& id, const std::string& version) {
  ManifestText text;
  text.id = id;
  text.version = version;
  return text;
}

}  // namespace

TEST(CatalogTest, ScansBundledAndInstalled) {
  ModsFixture fixture;
  ModPackageManager manager(fixture.root());
  std::string error;
  // Missing folders are no error: the scan succeeds with an empty catalog.
  EXPECT_TRUE(manager.scan_packages(&error));  // no folders at all
  EXPECT_TRUE(manager.catalog.empty());
  EXPECT_TRUE(manager.ignored_messages.empty());

  fixture.add_package("bundled", package("a", "1.0.0"));
  fixture.add_package("bundled", package("a", "2.0.0"));
  // The same id and version as a bundled package. The installed copy must win, seen below as
  // origin 1, while 2.0.0 exists only as bundled and keeps origin 0.
  fixture.add_package("installed", package("a", "1.0.0"));
  fixture.add_package("installed", package("b", "1.0.0"));
  fs::create_directories(fixture.root() / "installed" / "b" / "3.0.0");  // no manifest: skipped silently
  // Folder names that differ from the manifest are ignored with a message.
  write_file(fixture.root() / "installed" / "c" / "1.0" / "manifest.toml", package("c", "1.0.0").str());
  // The folder "D" against the id "d" shows that the comparison minds upper and lower case.
  write_file(fixture.root() / "installed" / "D" / "1.0.0" / "manifest.toml", package("d", "1.0.0").str());
  write_file(fixture.root() / "installed" / "e" / "1.0.0" / "manifest.toml", "format_version = 1\n");

  ASSERT_TRUE(manager.scan_packages(&error)) << error;
  // The sizes are checked before the lookups, because operator[] on the catalog would add an empty
  // entry for a missing id or version.
  ASSERT_EQ(manager.catalog.size(), 2u);
  EXPECT_EQ(manager.catalog["a"].size(), 2u);
  EXPECT_EQ(manager.catalog["a"]["1.0.0"].origin, 1u);
  EXPECT_EQ(manager.catalog["a"]["2.0.0"].origin, 0u);
  ASSERT_EQ(manager.ignored_messages.size(), 3u);
  int mismatches = 0;
  for (const std::string& message : manager.ignored_messages)
    mismatches += message.find(": package path does not match manifest id/version") != std::string::npos;
  // The third message belongs to "e", whose manifest cannot be read and so fails for another
  // reason.
  EXPECT_EQ(mismatches, 2);
}

TEST(CatalogTest, ResetKeepsIgnoredMessagesAndTheDeveloperFlag) {
  ModPackageManager manager("/a");
  manager.ignored_messages.push_back("kept");
  // Using operator[] alone is enough to create the entries that reset() has to clear.
  manager.catalog["x"]["1.0.0"];
  manager.selection["x"];
  manager.shared_sources["s"] = "/p";
  manager.reset("/b");
  EXPECT_EQ(manager.root, fs::path("/b"));
  EXPECT_EQ(manager.installed_dir(), fs::path("/b/installed"));
  EXPECT_EQ(manager.bundled_dir(), fs::path("/b/bundled"));
  EXPECT_TRUE(manager.catalog.empty() && manager.selection.empty() && manager.shared_sources.empty());
  EXPECT_EQ(manager.ignored_messages, std::vector<std::string>{"kept"});
  // The flag is not set anywhere in this test, so 1 is its starting value and reset() has left it
  // alone.
  EXPECT_EQ(manager.developer_features, 1);
}

TEST(CatalogTest, AFileNamedBundledFailsTheScan) {
  ModsFixture fixture;
  // A file stands where the scan expects a folder. That fails the whole scan, so even the sound
  // installed package must not appear in the catalog.
  write_file(fixture.root() / "bundled", "x");
  fixture.add_package("installed", package("a", "1.0.0"));
  ModPackageManager manager(fixture.root());
  std::string error;
  EXPECT_FALSE(manager.scan_packages(&error));
  EXPECT_EQ(error.rfind("cannot scan packages: ", 0), 0u) << error;
  EXPECT_TRUE(manager.catalog.empty());
}

TEST(CatalogTest, MigratesTheOldPackagesFolder) {
  ModsFixture fixture;
  fixture.add_package("packages", package("a", "1.0.0"));
  fixture.add_package("packages", package("b", "1.0.0"));
  // Version 1.0.0 of "b" exists in both places. The migration must cope with that without a
  // message, and the loose file must not keep the old folder from being removed.
  fixture.add_package("installed", package("b", "1.0.0"));
  write_file(fixture.root() / "packages" / "loose.txt", "x");
  ModPackageManager manager(fixture.root());
  ASSERT_TRUE(manager.scan_packages());
  EXPECT_FALSE(fs::exists(fixture.root() / "packages"));
  EXPECT_TRUE(fs::exists(fixture.root() / "installed" / "a" / "1.0.0" / "manifest.toml"));
  EXPECT_EQ(manager.catalog.size(), 2u);
  EXPECT_TRUE(manager.ignored_messages.empty());
}

TEST(CatalogTest, AFailedMigrationLeavesTheOldCatalog) {
  ModsFixture fixture;
  fixture.add_package("packages", package("a", "1.0.0"));
  // A file in the place of the target folder makes each move fail. The old folder must then stay
  // whole, with one message that gives the number of versions left behind, here 1.
  write_file(fixture.root() / "installed", "not a folder");  // installed/a cannot be made
  ModPackageManager manager(fixture.root());
  manager.scan_packages();
  EXPECT_TRUE(fs::exists(fixture.root() / "packages" / "a" / "1.0.0"));
  ASSERT_EQ(manager.ignored_messages.size(), 1u);
  EXPECT_EQ(manager.ignored_messages[0], (fixture.root() / "packages").string() + ": could not migrate 1 package version(s) to " +
                                             (fixture.root() / "installed").string() + "; the old catalog was left in place");
}

TEST(CatalogTest, PicksVersionsAndDropsDeveloperFeatures) {
  ModCatalog catalog;
  // The versions are compared number by number: 1.10.0 is above 1.2.0, although as text it would
  // sort below it.
  for (const char* version : {"1.2.0", "1.10.0", "1.0.0-rc1"}) catalog["a"][version].version = version;
  ModSelection selection;
  EXPECT_EQ(mods_catalog_pick_version(catalog, "a", selection)->version, "1.10.0");
  selection.version = "1.2.0";
  EXPECT_EQ(mods_catalog_pick_version(catalog, "a", selection)->version, "1.2.0");
  // A selected version that is not in the catalog gives null; the newest one is not used in its
  // place.
  selection.version = "9.9.9";
  EXPECT_EQ(mods_catalog_pick_version(catalog, "a", selection), nullptr);
  EXPECT_EQ(mods_catalog_pick_version(catalog, "b", ModSelection()), nullptr);

  ModPackage developer;
  developer.channel = kModChannelDeveloper;
  developer.features.push_back({"legacy", "L", "", "", "General", kModChannelDeveloper, 0, 0, 1});
  // Here no feature is left and the result is false. The mixed package below keeps its stable
  // feature and gives true.
  EXPECT_FALSE(developer.remove_developer_features());
  EXPECT_TRUE(developer.features.empty());

  ModPackage mixed;
  mixed.features.push_back({"dev", "D", "", "", "General", kModChannelDeveloper, 0, 0, 0});
  mixed.features.push_back({"main", "M", "", "", "General", kModChannelStable, 0, 0, 0});
  mixed.options.resize(2);
  mixed.options[0].feature = "dev";
  mixed.options[1].feature = "main";
  // Options and patches refer to their feature by name, so those of a removed feature must go with
  // it. Only the option of "main" may remain.
  mixed.patches.resize(1);
  mixed.patches[0].feature = "dev";
  EXPECT_TRUE(mixed.remove_developer_features());
  ASSERT_EQ(mixed.features.size(), 1u);
  ASSERT_EQ(mixed.options.size(), 1u);
  EXPECT_EQ(mixed.options[0].feature, "main");
  EXPECT_TRUE(mixed.patches.empty());
}
