/*
 * Checks the edit that sets one boolean key in the [controller] section of a settings file while
 * leaving the other lines in place. A table of before and after texts drives a parameterized test,
 * which writes the old file, makes the edit and compares both the return value and the whole file.
 * Two further tests run the edit on the settings writer's own output and on a path whose folder
 * does not exist.
 */
#include <gtest/gtest.h>

#include <optional>

#include "config/user_settings.h"
#include "tests/config/config_files.h"

namespace {

// One edit and its outcome. The file must equal after even when result is false, so a refused edit
// is also shown to leave the text untouched.
struct Rewrite {
  const char* name;
  // An absent value differs from an empty string: the first means that no file exists before the
  // call, the second would create an empty one.
  std::optional<std::string> before;  // no file when absent
  const char* key;
  bool value;
  bool result;
  std::string after;
};

// A replaced line is written afresh as "key = value", which drops its indentation, alignment,
// quotes and trailing comment. A key not yet in the section goes after the section's last
// non-blank line, so the blank lines before the next header stay below it. A missing section is
// appended after a blank line, and a last line without a newline is ended first. Where controller
// is an inline table or an array of tables, the edit returns false, as it does for an empty key.
const Rewrite kRewrites[] = {
    {"no_file", std::nullopt, "multitap", true, true, "\n[controller]\nmultitap = true\n"},
    {"no_section_no_final_newline", "[video]\nx = 1", "multitap", true, true,
     "[video]\nx = 1\n\n[controller]\nmultitap = true\n"},
    {"no_section", "[video]\nx = 1\n", "lock", false, true, "[video]\nx = 1\n\n[controller]\nlock = false\n"},
    {"spaced_line_with_comment", "[controller]\n  multitap=false # old\n", "multitap", true, true,
     "[controller]\nmultitap = true\n"},
    {"longer_key_is_not_the_key", "[controller]\nmultitap_analog = true\n\n[audio]\n", "multitap", true, true,
     "[controller]\nmultitap_analog = true\nmultitap = true\n\n[audio]\n"},
    {"comment_is_skipped_but_kept", "[controller]\n# multitap = false\n", "multitap", true, true,
     "[controller]\n# multitap = false\nmultitap = true\n"},
    {"empty_section_keeps_blank_lines", "[controller]\n\n\n[audio]\n", "multitap", true, true,
     "[controller]\nmultitap = true\n\n\n[audio]\n"},
    {"carriage_returns_dropped", "[controller]\r\nmultitap = false\r\n[audio]\r\n", "multitap", true, true,
     "[controller]\nmultitap = true\n[audio]\n"},
    {"writer_alignment", "[controller]\np1_mode   = \"analog\"\nmultitap  = false\ndeadzone  = 3277\n", "multitap",
     true, true, "[controller]\np1_mode   = \"analog\"\nmultitap = true\ndeadzone  = 3277\n"},
    {"only_first_match", "[controller]\nmultitap = false\nmultitap = false\n", "multitap", true, true,
     "[controller]\nmultitap = true\nmultitap = false\n"},
    {"other_section_untouched", "[video]\nmultitap = 1\n[controller]\n", "multitap", true, true,
     "[video]\nmultitap = 1\n[controller]\nmultitap = true\n"},
    {"no_final_newline_kept", "[controller]\nmultitap = false", "multitap", true, true,
     "[controller]\nmultitap = true"},
    {"quoted_key", "[controller]\n'multitap' = false\n", "multitap", true, true, "[controller]\nmultitap = true\n"},
    {"spaced_header", "[ controller ]\nmultitap = false\n", "multitap", true, true,
     "[ controller ]\nmultitap = true\n"},
    {"quoted_header", "[\"controller\"]\n[audio]\n", "multitap", true, true,
     "[\"controller\"]\nmultitap = true\n[audio]\n"},
    {"literal_quoted_header", "\t[ 'controller' ] # pads\n", "multitap", true, true,
     "\t[ 'controller' ] # pads\nmultitap = true\n"},
    {"inline_table_left_alone", "controller = { multitap = false }\n", "multitap", true, false,
     "controller = { multitap = false }\n"},
    {"array_of_tables_left_alone", "[[controller]]\nmultitap = false\n", "multitap", true, false,
     "[[controller]]\nmultitap = false\n"},
    {"empty_key", "[controller]\n", "", true, false, "[controller]\n"},
    // A binary integer long enough to overflow toml11's reading of it is
    // refused before toml11 sees it; the file is still edited as text.
    {"long_binary_integer", "x = 0b" + std::string(63, '1') + "\n", "multitap", true, true,
     "x = 0b" + std::string(63, '1') + "\n\n[controller]\nmultitap = true\n"},
};

class ControllerRewrite : public testing::TestWithParam<Rewrite> {};

TEST_P(ControllerRewrite, GivesTheExpectedFile) {
  const Rewrite& c = GetParam();
  ScratchDir dir;
  const std::filesystem::path path = dir.path() / "settings.toml";
  if (c.before) write_file(path, *c.before);
  EXPECT_EQ(config_rewrite_controller_section(path, c.key, c.value), c.result);
  EXPECT_EQ(read_file(path), c.after);
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique, so
// the name field of a new case must follow that.
INSTANTIATE_TEST_SUITE_P(Cases, ControllerRewrite, testing::ValuesIn(kRewrites),
                         [](const testing::TestParamInfo<Rewrite>& p) { return std::string(p.param.name); });

TEST(ControllerRewriteFile, WriterOutputKeepsOneLinePerKeyAndStillReads) {
  ScratchDir dir;
  const std::filesystem::path path = dir.path() / "settings.toml";
  UserSettings settings;
  settings.multitap = {true, false};
  // Makes the writer emit the p1_mode line that the search below expects directly under the
  // header.
  settings.port_pad_mode.present[0] = true;
  ASSERT_TRUE(config_write_settings_toml(path, settings));
  ASSERT_TRUE(config_rewrite_controller_section(path, "multitap", true));
  ASSERT_TRUE(config_rewrite_controller_section(path, "multitap_analog", false));
  const std::string text = read_file(path);
  // The writer pads keys into a column, giving "multitap  =" with two spaces. Its absence shows
  // that the padded line was replaced rather than joined by a second one, which TOML would refuse
  // as a duplicate key.
  EXPECT_EQ(text.find("multitap  ="), std::string::npos);
  EXPECT_NE(text.find("[controller]\np1_mode   = \"analog\"\nmultitap = true\nmultitap_analog = false\n"),
            std::string::npos);
  // Reading the file back shows that the edited text still parses and that the reader sees the new
  // values.
  const UserSettings back = config_load_settings_toml(path);
  EXPECT_FALSE(back.syntax_error);
  EXPECT_TRUE(back.multitap.value);
  EXPECT_FALSE(back.multitap_analog.value);
}

TEST(ControllerRewriteFile, MissingFolderIsNotCreated) {
  ScratchDir dir;
  // The edit creates a missing file but not a missing folder: it returns false and leaves the disk
  // as it was.
  EXPECT_FALSE(config_rewrite_controller_section(dir.path() / "none" / "settings.toml", "multitap", true));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "none"));
}

}  // namespace
