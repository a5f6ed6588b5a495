// Version texts, option value acceptance, look-ups and the text rules.
#include <gtest/gtest.h>

#include "modpkg/modpkg_internal.h"

using namespace VarnlodeV4;

// The parser is lenient at the end of the text and strict elsewhere. A bare trailing "-" or "."
// leaves a valid version with an empty prerelease, yet a fourth number makes it invalid. Leading
// zeros are dropped, so "01" reads as 1, and the twenty-digit major is refused because it does not
// fit in int64_t.
TEST(ModVersionTest, ParsesTheVersionForms) {
  struct Case {
    const char* text;
    bool valid;
    int64_t major, minor, patch;
    const char* prerelease;
  } cases[] = {
      {"1.2.3", true, 1, 2, 3, ""},     {"1.2.3-rc.1", true, 1, 2, 3, "rc.1"}, {"1.2.3-", true, 1, 2, 3, ""},
      {"1.2.3.", true, 1, 2, 3, ""},    {"01.2.3", true, 1, 2, 3, ""},         {"1.2", false, 0, 0, 0, ""},
      {"1..3", false, 0, 0, 0, ""},     {"1.2.x", false, 0, 0, 0, ""},         {"v1.2.3", false, 0, 0, 0, ""},
      {"-1.2.3", false, 0, 0, 0, ""},   {"1.2.3.4", false, 0, 0, 0, ""},
      {"12345678901234567890.0.0", false, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    const ModVersion v = mods_parse_version(c.text);
    EXPECT_EQ(v.valid, c.valid) << c.text;
    // The zeros in the invalid rows are fillers. Skipping them here means the test makes no
    // promise about the number fields of a failed parse.
    if (!c.valid) continue;
    EXPECT_EQ(v.major, c.major) << c.text;
    EXPECT_EQ(v.minor, c.minor) << c.text;
    EXPECT_EQ(v.patch, c.patch) << c.text;
    EXPECT_EQ(v.prerelease, c.prerelease) << c.text;
  }
}

TEST(ModVersionTest, OrdersAndMeetsRequirements) {
  // Parts compare as numbers: 10 beats 9, although byte order would put "1.10.0" before "1.9.0".
  EXPECT_GT(mods_compare_versions("1.10.0", "1.9.0"), 0);
  EXPECT_GT(mods_compare_versions("1.0.0", "1.0.0-rc1"), 0);
  EXPECT_LT(mods_compare_versions("1.0.0-rc", "1.0.0-rc1"), 0);
  EXPECT_LT(mods_compare_versions("abc", "abd"), 0);  // unparsable: byte order
  // Equality follows the parsed numbers, so two different texts can compare equal.
  EXPECT_EQ(mods_compare_versions("1.0.0", "01.0.0"), 0);

  struct Case {
    const char* version;
    const char* requirement;
    bool met;
  } cases[] = {
      {"1.2.0", ">=1.2.0", true}, {"2.0.0", ">=1.2.0", true},  {"1.1.9", ">=1.2.0", false},
      {"1.2.0", ">1.2.0", false}, {"1.2.1", ">1.2.0", true},   {"1.2.0", "<=1.2.0", true},
      {"1.2.0", "<1.2.0", false}, {"1.9.0", "^1.2.0", true},   {"2.0.0", "^1.2.0", false},
      {"1.1.9", "^1.2.0", false}, {"0.9.1", "^0.2.0", true},   {"1.2.0", "1.2.0", true},
      {"1.2.1", "1.2.0", false},  {"1.2.0", "=1.2.0", false}, {"x", "*", true},
      {"x", "", true},            {"1.2.0", ">=1.2.0 ", false},
  };
  // "^" asks for the same major and at least the given version, even below 1.0.0, so 0.9.1 meets
  // "^0.2.0". A bare version must match exactly, "=" is not an operator, and trailing blanks are
  // not trimmed. "*" and the empty text accept even the unparsable "x".
  for (const Case& c : cases)
    EXPECT_EQ(mods_version_satisfies(c.version, c.requirement), c.met) << c.version << " " << c.requirement;
}

TEST(ModOptionTest, AcceptsOnlyValidValueTexts) {
  ModOption integer;
  integer.type = kModOptionInteger;
  integer.min = 0;
  integer.max = 10;
  integer.step = 5;
  for (const char* ok : {"0", "5", "10"}) EXPECT_TRUE(integer.accepts(ok)) << ok;
  // "3" is in range but off the step of 5. "05", "+5" and "-0" name acceptable numbers but are
  // refused as texts, so each value has one spelling.
  for (const char* bad : {"3", "11", "05", "5.0", "+5", " 5", "-0", ""}) EXPECT_FALSE(integer.accepts(bad)) << bad;

  ModOption choice;
  choice.type = kModOptionChoice;
  // The first text of a pair is the accepted value; the second, "A", is not.
  choice.choices = {{"a", "A"}, {"b", "B"}};
  EXPECT_TRUE(choice.accepts("a"));
  EXPECT_FALSE(choice.accepts("A"));

  // No type is set, so these checks also pin a new ModOption to being boolean.
  ModOption boolean;
  EXPECT_TRUE(boolean.accepts("true"));
  EXPECT_FALSE(boolean.accepts("True"));
  EXPECT_FALSE(boolean.accepts("1"));

  // The lowest int64_t has no positive counterpart, so a parser that built the magnitude first and
  // negated it later would overflow here. The second text is one past INT64_MAX.
  int64_t v = 0;
  EXPECT_TRUE(mods_parse_integer("-9223372036854775808", &v));
  EXPECT_EQ(v, INT64_MIN);
  EXPECT_FALSE(mods_parse_integer("9223372036854775808", &v));
  EXPECT_FALSE(mods_parse_integer("1e3", &v));
  EXPECT_FALSE(mods_parse_integer("5 ", &v));
}

TEST(ModModelTest, LooksUpByFeatureAndId) {
  std::vector<ModOption> options(1);
  options[0].feature = "f";
  options[0].id = "o";
  EXPECT_NE(mods_find_option(options, "f", "o"), nullptr);
  // Both keys must match: the right id under another feature finds nothing.
  EXPECT_EQ(mods_find_option(options, "g", "o"), nullptr);
  // Naming is forgiving and parsing is strict: the unknown channel 7 falls back to "stable", while
  // the text "Stable" is refused for its capital letter.
  EXPECT_EQ(mods_channel_name(7), "stable");
  uint32_t channel = 0;
  EXPECT_TRUE(mods_parse_channel("developer", &channel));
  EXPECT_EQ(channel, 2u);
  EXPECT_FALSE(mods_parse_channel("Stable", &channel));
  EXPECT_EQ(mods_hex_lower(ModBytes{0x00, 0x0A, 0xFF}), "000aff");
}

TEST(ModTextRulesTest, IdsPathsDigestsAndHex) {
  EXPECT_TRUE(mods_is_valid_id("psx.8mb-ram"));
  // 96 characters is the longest id allowed. Dots may appear inside an id but not at either end.
  EXPECT_TRUE(mods_is_valid_id(std::string(96, 'a')));
  for (const std::string& bad : {std::string(), std::string(97, 'a'), std::string(".a"), std::string("a."),
                                std::string("A"), std::string("a b")})
    EXPECT_FALSE(mods_is_valid_id(bad)) << bad;

  // A backslash counts as a separator and an empty middle segment is tolerated.
  for (const char* ok : {"a", "a/b", "a\\b", "a//b", "data/x.bin"}) EXPECT_TRUE(mods_is_safe_relative_path(ok)) << ok;
  // Leading or trailing separators, drive prefixes and "." or ".." segments are refused wherever
  // they stand.
  for (const char* bad : {"", "/a", "\\a", "C:a", "a/", "a/./b", "../a", "a/..", "."})
    EXPECT_FALSE(mods_is_safe_relative_path(bad)) << bad;
  EXPECT_FALSE(mods_is_safe_relative_path(std::string(513, 'a')));

  EXPECT_TRUE(mods_is_lower_sha256(std::string(64, 'a')));
  EXPECT_FALSE(mods_is_lower_sha256(std::string(64, 'A')));
  EXPECT_FALSE(mods_is_lower_sha256(std::string(63, 'a')));

  ModBytes bytes;
  // Blanks and underscores between digit pairs are skipped. An "0x" prefix is not, and "abc" fails
  // for its odd digit count.
  EXPECT_TRUE(mods_parse_hex("00 11_22", &bytes));
  EXPECT_EQ(bytes, (ModBytes{0x00, 0x11, 0x22}));
  EXPECT_FALSE(mods_parse_hex("0x00", &bytes));
  EXPECT_FALSE(mods_parse_hex("abc", &bytes));
  // Empty text is a success with no bytes, which differs from a failed parse.
  EXPECT_TRUE(mods_parse_hex("", &bytes));
  EXPECT_TRUE(bytes.empty());

  // As little-endian MIPS words these are lui a0, 0x8000 and ori a0, a0, 0. In the second array
  // the ori writes a1 instead, so the pair no longer builds one register and is not linked.
  const uint8_t linked[8] = {0x00, 0x80, 0x04, 0x3c, 0x00, 0x00, 0x84, 0x34};
  const uint8_t other[8] = {0x00, 0x80, 0x04, 0x3c, 0x00, 0x00, 0x85, 0x34};
  EXPECT_TRUE(mods_is_linked_lui_ori(linked));
  EXPECT_FALSE(mods_is_linked_lui_ori(other));
}
