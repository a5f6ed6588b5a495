// The helpers every configuration reader shares: hex fields, project roots,
// image-name suffixes and project-relative paths.
#include <gtest/gtest.h>

#include "tests/config/game_toml_fixture.h"

namespace {

struct HexCase {
  const char* text;
  uint32_t value;
};

TEST(ConfigParseHexField, ConvertsLikeBase16WithOptionalPrefixAndSign) {
  // A minus sign negates modulo 2^32, so "-0x10" becomes 0xFFFFFFF0. Reading stops at the first
  // character that is no hex digit: "12_34" gives 0x12, and "0x" or "0xg" gives the 0 in front of
  // the x. Leading zeros do not count towards the 32-bit limit.
  const HexCase cases[] = {
      {"80010000", 0x80010000u}, {"0x80010000", 0x80010000u}, {"0X1f", 0x1Fu},
      {" \t\n12", 0x12u},        {"+10", 0x10u},              {"-1", 0xFFFFFFFFu},
      {"-0x10", 0xFFFFFFF0u},    {"12_34", 0x12u},            {"7 trailing", 0x7u},
      {"0x", 0u},                {"0xg", 0u},                 {"FFFFFFFF", 0xFFFFFFFFu},
      {"000000000FFFFFFFF", 0xFFFFFFFFu},
  };
  for (const HexCase& c : cases) EXPECT_EQ(config_parse_hex_field(c.text, "f"), c.value) << c.text;
}

TEST(ConfigParseHexField, RefusesNoDigitsAndValuesAbove32Bits) {
  // The range check looks at the magnitude before the sign is applied: "-100000000" is refused
  // although it would wrap to 0. The last text has 19 digits, more than 64 bits hold, and must
  // give the same reason as a value just past 32 bits.
  const std::pair<const char*, const char*> cases[] = {
      {"", "no hexadecimal digits to convert"},   {"x1", "no hexadecimal digits to convert"},
      {"-", "no hexadecimal digits to convert"},  {"_1", "no hexadecimal digits to convert"},
      {"100000000", "value out of range"},        {"-100000000", "value out of range"},
      {"0x123456789abcdef0123", "value out of range"},
  };
  for (const auto& [text, why] : cases) {
    try {
      config_parse_hex_field(text, "game.load_address");
      // Reached only when the text was accepted; without it the loop would pass silently, since
      // the comparison sits in the handler.
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const std::exception& error) {
      EXPECT_EQ(std::string(error.what()),
                std::string("config field 'game.load_address': expected hex string, got '") + text + "' (" + why + ")");
    }
  }
}

// At most one suffix goes, so "a.exe.bin" keeps its ".exe". The dot is part of the suffix: "exe"
// stays, while ".exe" leaves an empty name.
TEST(ConfigStripImageSuffix, RemovesBinOrExeInAnyCase) {
  EXPECT_EQ(config_strip_image_suffix("GAME.EXE"), "GAME");
  EXPECT_EQ(config_strip_image_suffix("main.Bin"), "main");
  EXPECT_EQ(config_strip_image_suffix(".exe"), "");
  EXPECT_EQ(config_strip_image_suffix("exe"), "exe");
  EXPECT_EQ(config_strip_image_suffix("disc.img"), "disc.img");
  EXPECT_EQ(config_strip_image_suffix("a.exe.bin"), "a.exe");
}

TEST(ConfigFindProjectRoot, LicenceMarkerBeatsAnAncestorRepository) {
  ScratchDir dir;
  write_file(dir.path() / ".git/HEAD", "");
  write_file(dir.path() / "game/licenses/varnlode-LICENSE", "");
  const auto file = write_file(dir.path() / "game/game.toml", "");
  EXPECT_EQ(config_find_project_root(file), dir.path() / "game");
}

TEST(ConfigFindProjectRoot, LooksAtTheFileFolderAndSevenAncestors) {
  ScratchDir dir;
  write_file(dir.path() / "repo/CMakeLists.txt", "");
  // The file's folder is repo/1/2/3/4/5/6/7, and its seventh ancestor is repo, the last folder
  // looked at. One level deeper the search ends at repo/1 without a marker, and the result is the
  // file's own folder.
  const auto near = write_file(dir.path() / "repo/1/2/3/4/5/6/7/game.toml", "");
  EXPECT_EQ(config_find_project_root(near), dir.path() / "repo");
  const auto far = write_file(dir.path() / "repo/1/2/3/4/5/6/7/8/game.toml", "");
  EXPECT_EQ(config_find_project_root(far), dir.path() / "repo/1/2/3/4/5/6/7/8");
  // .gitignore is found before .git; the licence only counts in the file's own folder.
  write_file(dir.path() / "repo/1/licenses/varnlode-LICENSE", "");
  write_file(dir.path() / "repo/1/2/.gitignore", "");
  // The search starts in repo/1/2/3, which has no marker, and stops at the nearest marked
  // ancestor, before it gets to the CMakeLists.txt in repo.
  EXPECT_EQ(config_find_project_root(write_file(dir.path() / "repo/1/2/3/game.toml", "")), dir.path() / "repo/1/2");
}

TEST(ConfigResolveProjectPath, AbsoluteStaysRelativeHangsFromRootEitherSlash) {
  EXPECT_EQ(config_resolve_project_path("/data/game.exe", "/root"), std::filesystem::path("/data/game.exe"));
  EXPECT_EQ(config_resolve_project_path("bin\\main.exe", "/root"), std::filesystem::path("/root/bin/main.exe"));
  // A relative root is itself taken from the current directory, so the result is absolute.
  EXPECT_EQ(config_resolve_project_path("a/b", "rel"), std::filesystem::current_path() / "rel/a/b");
}

}  // namespace
