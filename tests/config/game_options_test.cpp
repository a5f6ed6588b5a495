/*
 * Checks how [[option]] tables become option declarations, how the options file is named, and how
 * the store ties named options to guest RAM. The store tests arm a set of fields against one
 * options file, then observe the outcome through the override lookup, the JSON report and the
 * save. The store is reached through free functions without a handle, so it and guest RAM are
 * shared by the tests of one process: the fixture clears RAM before a test and disarms the store
 * after it. Arming reads the file, so a test that needs one writes it first.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "config/game_options.h"
#include "core/core.h"
#include "tests/config/config_files.h"

namespace {

// The guest RAM byte at a physical address.
uint8_t& guest_byte(uint32_t physical) { return psx_mem_ram()[physical]; }

class GameOptionsToml : public testing::Test {
 protected:
  std::vector<GameOptionSpec> load(const std::string& text) {
    write_file(path_, text);
    return config_load_game_options_toml(path_);
  }
  std::string error_of(const std::string& text) {
    return raised_error([&] { load(text); });
  }
  // Must stay declared before path_, whose initializer calls dir_.path(). The file itself is
  // absent until load() writes it.
  ScratchDir dir_;
  std::filesystem::path path_ = dir_.path() / "game_options.toml";
};

TEST_F(GameOptionsToml, Declarations) {
  EXPECT_TRUE(config_load_game_options_toml("").empty());
  // Has to run before the first load(), which creates the file; here it proves that an absent file
  // means no options rather than an error.
  EXPECT_TRUE(config_load_game_options_toml(path_).empty());
  EXPECT_TRUE(load("[other]\nx = 1\n").empty());
  const auto specs = load(
      "[[option]]\nname = 'volume'\naddr = '0x800F0000'\nsize = 1\nmax = 10\n"
      "[[option]]\nname = 'mode'\naddr = '800F0002'\nsize = 2\nmin = 5\ninit_store_pc = '0x80012340'\n"
      "[[option]]\nname = 'pan'\naddr = '0'\nsize = 1\nmin = -3\nmax = -1\n");
  ASSERT_EQ(specs.size(), 3u);
  EXPECT_EQ(specs[0].addr, 0x800F0000u);
  // A max alone is enough for a range; the missing min becomes 0, giving 0..10.
  EXPECT_EQ(specs[0].has_range, 1);
  EXPECT_EQ(specs[0].min, 0);
  EXPECT_EQ(specs[0].max, 10);
  EXPECT_EQ(specs[1].size, 2);
  EXPECT_EQ(specs[1].has_range, 0);  // a min without a max is not read
  EXPECT_EQ(specs[1].min, 0);
  EXPECT_EQ(specs[1].init_store_pc, 0x80012340u);
  EXPECT_EQ(specs[2].min, -3);
}

TEST_F(GameOptionsToml, Refusals) {
  const std::string head = "[[option]]\nname = 'vol'\n";
  EXPECT_EQ(error_of(head + "addr = '0'\nsize = 3\n"), "game_options [[option]] 'vol' size must be 1 or 2: 3");
  EXPECT_EQ(error_of(head + "addr = 'zz'\nsize = 1\n"),
            "config field 'game_options [[option]] 'vol' addr': expected hex string, got 'zz' (no hexadecimal digits "
            "to convert)");
  EXPECT_EQ(error_of(head + "addr = '0'\nsize = 1\ninit_store_pc = 'q'\n"),
            "config field 'game_options 'vol' init_store_pc': expected hex string, got 'q' (no hexadecimal digits to "
            "convert)");
  EXPECT_EQ(error_of(head + "addr = '0'\nsize = 1\nmin = 5\nmax = 1\n"), "game_options 'vol' max (1) < min (5)");
  // rfind(text, 0) == 0 is a prefix test. The parser's message goes on with a source excerpt that
  // is left unpinned.
  EXPECT_EQ(error_of("[[option]]\naddr = '0'\nsize = 1\n").rfind("[error] key \"name\" not found", 0), 0u);
  EXPECT_EQ(error_of(head + "addr = 0\nsize = 1\n").rfind("[error] toml::value::as_string()", 0), 0u);
  EXPECT_EQ(error_of("[[option]\n").rfind("[error]", 0), 0u);
  // The quote is byte 0, so the bad byte 0xFF is at offset 1.
  EXPECT_EQ(error_of("'\xFF'"), "[error] invalid UTF-8 at byte offset 1: a TOML document must be UTF-8\n --> " +
                                    path_.string());
}

TEST(GameOptionsPath, PlainFileNameInTheStateFolder) {
  EXPECT_EQ(config_game_options_path("/state", "Tamborel"), std::filesystem::path("/state/Tamborel.options"));
  EXPECT_EQ(config_game_options_path("/state", ""), std::filesystem::path("/state/game.options"));
  // Slashes turn into underscores while dots stay, so a name cannot climb out of the folder.
  EXPECT_EQ(config_game_options_path("/state", "../../etc/x"), std::filesystem::path("/state/.._.._etc_x.options"));
  // A leading slash matters because joining an absolute path with operator/ would discard
  // "/state".
  EXPECT_EQ(config_game_options_path("/state", "/abs\\name").filename(), "_abs_name.options");
}

class GameOptionsStore : public testing::Test {
 protected:
  void SetUp() override { std::memset(psx_mem_ram(), 0, psx_mem_ram_size()); }
  // A count of 0 disarms the fields, so nothing armed here reaches the next test.
  void TearDown() override { config_game_options_load(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0); }
  // The count comes from addrs alone, so the other arrays need at least as many entries. The
  // vectors die when this returns, yet later reports still show their contents, so the store has
  // to keep its own copies. Null mins and maxs mean the full int32 range.
  void arm(std::vector<uint32_t> addrs, std::vector<int32_t> widths, std::vector<const char*> names,
           const int32_t* mins = nullptr, const int32_t* maxs = nullptr) {
    config_game_options_load(path_.c_str(), addrs.data(), widths.data(), names.data(), mins, maxs,
                             static_cast<int32_t>(addrs.size()));
  }
  std::string json() {
    char buffer[4096];
    config_game_options_json(buffer, sizeof buffer);
    return buffer;
  }
  ScratchDir dir_;
  std::filesystem::path path_ = dir_.path() / "Game.options";
};

TEST_F(GameOptionsStore, LoadsMatchingLinesWithinRange) {
  const std::string long_line = std::string(300, 'x') + "=1\n";
  // Five lines match: volume=0x10, mode=-5, both pan lines and big. "volume = 3" counts as neither
  // matched nor rejected, since the spaces keep it from naming the field, and volume stays 16.
  write_file(path_, "# comment\nvolume=0x10\nvolume = 3\nmode=-5\nbright=300\nunknown=1\n\n" + long_line +
                        "pan=010\npan=9\nbig=-99999999999\n");
  const int32_t mins[] = {0, INT32_MIN, 0, 0, INT32_MIN};
  const int32_t maxs[] = {255, INT32_MAX, 255, 255, INT32_MAX};
  // The field big is one byte wide yet keeps INT32_MIN: a loaded value is checked against its
  // range, not its width.
  arm({0x800F0000, 0x800F0002, 0x800F0004, 0x800F0006, 0x800F0008}, {1, 2, 1, 1, 1},
      {"volume", "mode", "bright", "pan", "big"}, mins, maxs);
  EXPECT_EQ(config_game_options_override(0x000F0000, 99), 16);  // any segment view
  EXPECT_EQ(config_game_options_override(0xA00F0002, 99), -5);
  EXPECT_EQ(config_game_options_override(0x800F0004, 99), 99);         // 300 is above its max
  EXPECT_EQ(config_game_options_override(0x800F0006, 99), 9);          // the later line wins
  EXPECT_EQ(config_game_options_override(0x800F0008, 99), INT32_MIN);  // held to 32 bits
  EXPECT_EQ(config_game_options_override(0x800F000A, 99), 99);
  const std::string report = json();
  EXPECT_NE(report.find("\"count\":5,\"have_file\":1,\"fopen\":1,\"matched\":5,\"rejected\":1,\"version_rejected\":0,"
                        "\"format_version\":1"),
            std::string::npos)
      << report;
}

TEST_F(GameOptionsStore, ArmsAtMostThirtyTwoFieldsAndCutsNames) {
  // One entry above the limit of 32. They share an address and a name, so duplicates take up slots
  // too.
  std::vector<uint32_t> addrs(33, 0x80010000);
  std::vector<int32_t> widths(33, 1);
  std::vector<const char*> names(33, "a_name_that_is_longer_than_thirty_one_characters");
  arm(addrs, widths, names);
  const std::string report = json();
  // Only the front of the report is searched: 32 such fields at about 136 characters each exceed
  // the 4096-byte buffer in json().
  EXPECT_NE(report.find("\"count\":32,\"have_file\":0,\"fopen\":0"), std::string::npos);
  EXPECT_NE(report.find("\"name\":\"a_name_that_is_longer_than_thir\""), std::string::npos);
  config_game_options_save();  // every value 0 and no file: nothing written
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(GameOptionsStore, SavesCurrentValuesAtomically) {
  // Little-endian bytes 34 12 make 0x1234, saved as 4660. The single byte 0xFE is saved as 254,
  // not -2, so reads are unsigned.
  guest_byte(0x000F0000) = 0x34;
  guest_byte(0x000F0001) = 0x12;
  guest_byte(0x000F0004) = 0xFE;
  arm({0x800F0000, 0x800F0004}, {2, 1}, {"mode", "volume"});
  config_game_options_save();
  EXPECT_EQ(read_file(path_),
            "# Persistent game options (issue #5). Written by the runtime on exit.\nformat_version=1\nmode=4660\n"
            "volume=254\n");
  // Finding just the final name shows that no temporary file stays behind.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_EQ(entry.path().filename(), "Game.options");

  // A run that loaded the file writes it again even when every value is 0.
  std::memset(psx_mem_ram(), 0, psx_mem_ram_size());
  // Arming again makes the store find the file saved above; that is what allows the all-zero save.
  arm({0x800F0000, 0x800F0004}, {2, 1}, {"mode", "volume"});
  config_game_options_save();
  EXPECT_NE(read_file(path_).find("mode=0\nvolume=0\n"), std::string::npos);
}

TEST_F(GameOptionsStore, NewerFormatIsNeitherLoadedNorOverwritten) {
  // The version line sits between two values, so a value read before it must not survive either.
  const std::string newer = "volume=7\nformat_version=2\nvolume=8\n";
  write_file(path_, newer);
  // A nonzero value would normally cause a save, so the untouched file below is due to the version
  // refusal.
  guest_byte(0x000F0000) = 5;
  arm({0x800F0000}, {1}, {"volume"});
  EXPECT_EQ(config_game_options_override(0x800F0000, 99), 99);
  EXPECT_NE(json().find("\"have_file\":0,\"fopen\":1,\"matched\":0,\"rejected\":0,\"version_rejected\":1"),
            std::string::npos);
  config_game_options_save();
  EXPECT_EQ(read_file(path_), newer);
}

TEST_F(GameOptionsStore, RangeOfMaxOnlyAboveThirtyTwoBitsRejectsEverything) {
  write_file(path_, "volume=0\nvolume=1\n");
  const int32_t mins[] = {0};
  // As signed numbers the range 0..-1 is empty, so both 0 and 1 are rejected.
  const int32_t maxs[] = {-1};  // the low 32 bits of 4294967295
  arm({0x800F0000}, {1}, {"volume"}, mins, maxs);
  EXPECT_NE(json().find("\"matched\":0,\"rejected\":2"), std::string::npos);
}

TEST_F(GameOptionsStore, ReportEscapesAndTruncates) {
  path_ = dir_.path() / "quote\"d\\Game.options";
  guest_byte(0x000F0000) = 3;
  arm({0x800F0000, 0x800F0001}, {1, 1}, {"say \"hi\"\n", nullptr});
  const std::string report = json();
  // In the path the quote is escaped but the backslash becomes a forward slash.
  const std::string expected_path = (dir_.path() / "quote\\\"d/Game.options").string();
  EXPECT_EQ(report,
            "{\"count\":2,\"have_file\":0,\"fopen\":0,\"matched\":0,\"rejected\":0,\"version_rejected\":0,"
            "\"format_version\":1,\"path\":\"" +
                expected_path +
                "\",\"fields\":[{\"name\":\"say \\\"hi\\\"\\u000a\",\"addr\":\"0x800F0000\",\"size\":1,"
                "\"min\":-2147483648,\"max\":2147483647,\"loaded\":0,\"valid\":0,\"cur\":3},"
                "{\"name\":\"f\",\"addr\":\"0x800F0001\",\"size\":1,\"min\":-2147483648,\"max\":2147483647,"
                "\"loaded\":0,\"valid\":0,\"cur\":0}]}");

  char small[20];
  const size_t length = config_game_options_json(small, sizeof small);
  // Twenty bytes hold 19 characters and the terminator.
  EXPECT_EQ(std::string(small), report.substr(0, 19));
  EXPECT_GT(length, sizeof small);
  EXPECT_LT(length, report.size());  // fields stop once the buffer is full
}

}  // namespace
