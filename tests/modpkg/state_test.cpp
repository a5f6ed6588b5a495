// state.toml: reading both format versions, its refusals, and writing.
#include <gtest/gtest.h>

#include "modpkg/modpkg.h"
#include "tests/modpkg/mods_fixture.h"

using namespace VarnlodeV4;
using namespace mods_test;

namespace {

// Returns the refusal with its leading file path cut off, so callers can compare the bare message.
// An empty result means the text was accepted. The prefix check does not stop the test, and substr
// throws if the message is shorter than the prefix, so a refusal that leaves out the path still
// shows up as a failure.
std::string state_error(ModsFixture& fixture, const std::string& text) {
  fixture.write_state(text);
  ModPackageManager manager(fixture.root());
  std::string error;
  if (manager.read_state(&error)) return {};
  const std::string prefix = (fixture.root() / "state.toml").string() + ": ";
  EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
  return error.substr(prefix.size());
}

}  // namespace

// The messages are compared whole, so a change of wording in the reader has to be repeated here.
TEST(StateFileTest, RefusesMalformedParts) {
  ModsFixture fixture;
  // Each text is valid up to the one part under test. The feature rows that test values and
  // resources carry a good package_id, id and enabled, so the identity refusal cannot answer
  // first.
  const std::pair<const char*, const char*> cases[] = {
      {"format_version = 3\n", "unsupported state format_version"},
      {"format_version = 2\n[sources]\nAbc = \"x\"\n", "invalid shared source binding"},
      {"format_version = 2\n[sources]\n\".a\" = \"x\"\n", "invalid shared source binding"},
      {"format_version = 2\n[sources]\nabc = 1\n", "invalid shared source binding"},
      {"format_version = 2\n[[package]]\nid = \"A\"\n", "invalid state package id"},
      {"format_version = 2\n[[package]]\nid = \"a\"\n[package.values]\nx = 1.5\n", "state option values must be scalar"},
      {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"B\"\nenabled = true\n", "invalid state feature identity"},
      {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"b\"\nenabled = true\n[feature.values]\nx = [1]\n",
       "state feature option values must be scalar"},
      {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"b\"\nenabled = true\n[feature.resources]\nR = \"x\"\n",
       "invalid state feature resource id"},
      {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"b\"\nenabled = true\n[feature.resources]\nr = 1\n",
       "state feature resource paths must be strings"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(state_error(fixture, text), expected) << text;
  // "format_version = 2" and its newline take bytes 0 to 18 and the quote is byte 19, which puts
  // the bad byte at 20. This message also ends with the path, after the arrow.
  EXPECT_EQ(state_error(fixture, "format_version = 2\n'\xFF'"),
            "[error] invalid UTF-8 at byte offset 20: a TOML document must be UTF-8\n --> " +
                (fixture.root() / "state.toml").string());
  // The TOML reader's own errors: missing format_version, a feature switch of the wrong type.
  EXPECT_FALSE(state_error(fixture, "x = 1\n").empty());
  EXPECT_FALSE(state_error(fixture, "format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"b\"\nenabled = \"yes\"\n").empty());
}

TEST(StateFileTest, ReadsBothFormats) {
  ModsFixture fixture;
  ModPackageManager manager(fixture.root());
  // A missing state.toml counts as a successful read of an empty selection, not as an error.
  EXPECT_TRUE(manager.read_state());  // no file
  EXPECT_TRUE(manager.selection.empty());

  // Here enabled is a string and version an integer, both the wrong type for a package row.
  fixture.write_state(
      "format_version = 1\n[[package]]\nid = \"a\"\nenabled = \"yes\"\nversion = 3\n[package.values]\nn = 2\nb = true\n"
      "[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\n");
  ASSERT_TRUE(manager.read_state());
  ASSERT_EQ(manager.selection.size(), 1u);
  const ModSelection& a = manager.selection["a"];
  // Mistyped package fields do not refuse the file: they leave enabled at 0 and version empty. A
  // feature's enabled of the wrong type is refused, as the test above shows.
  EXPECT_EQ(a.enabled, 0);
  EXPECT_EQ(a.version, "");
  // Scalars are held as text whatever their TOML type, so the integer 2 becomes "2" and the
  // boolean becomes "true".
  EXPECT_EQ(a.values.at("n"), "2");
  EXPECT_EQ(a.values.at("b"), "true");
  EXPECT_TRUE(a.features.empty());  // format 1 has no feature tables

  fixture.write_state(
      "format_version = 2\n[sources]\ndisc = \"/x/y.bin\"\n"
      "[[feature]]\npackage_id = \"q\"\nid = \"f\"\nenabled = false\n[feature.values]\n\"a.b\" = \"v\"\n"
      "[feature.resources]\npack = \"/p\"\n");
  ASSERT_TRUE(manager.read_state());
  EXPECT_EQ(manager.shared_sources.at("disc"), fs::path("/x/y.bin"));
  // There is no package row for q; the feature row alone creates its selection, and the package
  // itself stays off.
  const ModSelection& q = manager.selection.at("q");
  EXPECT_EQ(q.enabled, 0);
  const ModFeatureSelection& f = q.features.at("f");
  // The row's presence records a choice even when it says false, so explicit_choice is 1 while
  // enabled is 0.
  EXPECT_EQ(f.explicit_choice, 1);
  EXPECT_EQ(f.enabled, 0);
  // The quoted key "a.b" stays one flat key and does not open a nested table.
  EXPECT_EQ(f.values.at("a.b"), "v");
  EXPECT_EQ(f.resources.at("pack"), "/p");
}

TEST(StateFileTest, WritesAndReadsBack) {
  ModsFixture fixture;
  ModPackageManager manager(fixture.root());
  ASSERT_TRUE(manager.write_state());
  EXPECT_EQ(read_file(fixture.root() / "state.toml"), "format_version = 2\r\n");

  ManifestText legacy;
  legacy.id = "old";
  fixture.add_package("installed", legacy);
  ManifestText modern;
  modern.id = "new";
  modern.tables = "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n";
  fixture.add_package("installed", modern);
  // The scan has to come before the write, which treats old and new differently according to their
  // manifests and takes the default of f from there.
  ASSERT_TRUE(manager.scan_packages());
  manager.selection["old"].enabled = 1;
  // Both the key and the value need escaping: quotes in each, plus a backslash, a tab and a
  // control byte in the value.
  manager.selection["old"].values["odd \"key\""] = "quote \" back \\ slash\ttab\x01";
  manager.selection["new"].enabled = 1;  // not legacy: not written
  manager.selection["new"].features["f"].values["n"] = "1";  // explicit 0: writes the default switch
  // No package called gone was added, yet its selection must survive the write.
  manager.selection["gone"].version = "1.0.0";
  manager.shared_sources["src"] = "/data/a b";
  ASSERT_TRUE(manager.write_state());
  EXPECT_FALSE(fs::exists(fixture.root() / "state.toml.tmp"));

  // A fresh manager has nothing in memory, so each value checked below must have come from the
  // file.
  ModPackageManager reread(fixture.root());
  std::string error;
  ASSERT_TRUE(reread.read_state(&error)) << error;
  EXPECT_EQ(reread.selection.at("old").values.at("odd \"key\""), "quote \" back \\ slash\ttab\x01");
  EXPECT_EQ(reread.selection.at("old").enabled, 1);
  EXPECT_EQ(reread.selection.at("new").enabled, 0);
  // The switch was never set by hand: the 1 is default_enabled from the manifest. Reading the row
  // back also turns explicit_choice from 0 to 1, so this round trip does not return the state it
  // started from.
  EXPECT_EQ(reread.selection.at("new").features.at("f").enabled, 1);
  EXPECT_EQ(reread.selection.at("new").features.at("f").explicit_choice, 1);
  EXPECT_EQ(reread.selection.at("gone").version, "1.0.0");
  EXPECT_EQ(reread.shared_sources.at("src"), fs::path("/data/a b"));
  EXPECT_EQ(mods_toml_quote("a\nb\r"), "\"a\\nb\\r\"");
}

// The new text goes to state.toml.tmp and is then moved over state.toml. The test blocks first the
// write and then the move, and checks what is left on disk after each.
TEST(StateFileTest, AFailedPublishKeepsTheOldFile) {
  ModsFixture fixture;
  fixture.write_state("format_version = 2\n");
  // A folder in the temporary file's place makes the write fail before the old file is touched.
  fs::create_directories(fixture.root() / "state.toml.tmp");
  ModPackageManager manager(fixture.root());
  manager.selection["a"].version = "1.0.0";
  std::string error;
  EXPECT_FALSE(manager.write_state(&error));
  EXPECT_EQ(error, "cannot write " + (fixture.root() / "state.toml.tmp").string());
  EXPECT_EQ(read_file(fixture.root() / "state.toml"), "format_version = 2\n");

  // state.toml being a non-empty folder: the move fails and nothing is deleted.
  fs::remove_all(fixture.root() / "state.toml.tmp");
  // The file has to go before a folder can take its name.
  fs::remove(fixture.root() / "state.toml");
  write_file(fixture.root() / "state.toml" / "keep", "x");
  EXPECT_FALSE(manager.write_state(&error));
  EXPECT_EQ(error.rfind("cannot publish state: ", 0), 0u) << error;
  EXPECT_TRUE(fs::exists(fixture.root() / "state.toml" / "keep"));
}
