/*
 * Writes small TOML texts to a scratch file, loads them with config_load_settings_toml and checks
 * the UserSettings that comes back. A field is judged by two things: present, which says whether
 * the file supplied it, and value, which holds the default when it did not. The tests keep apart a
 * file that fails as a whole, which sets syntax_error and applies nothing, and a single bad value,
 * which loses or adjusts its own field only. The last test needs no file and sets the lenient
 * pad-mode parser beside the strict one.
 */
#include <gtest/gtest.h>

#include "config/user_settings.h"
#include "tests/config/config_files.h"

namespace {

class SettingsReader : public testing::Test {
 protected:
  // Rewrites the same file on each call and returns the record by value, so one test can load
  // several texts and still hold the earlier results.
  UserSettings load(const std::string& text) {
    write_file(path_, text);
    return config_load_settings_toml(path_);
  }
  // Must stay declared before path_, whose initialiser calls dir_.path(); members are initialised
  // in declaration order.
  ScratchDir dir_;
  std::filesystem::path path_ = dir_.path() / "settings.toml";
};

TEST_F(SettingsReader, MissingEmptyAndBrokenFiles) {
  // Has to run before the first load(), which creates the file. A missing file, like the empty
  // path below, means no settings rather than a syntax error.
  const UserSettings missing = config_load_settings_toml(path_);
  EXPECT_FALSE(missing.syntax_error);
  EXPECT_FALSE(missing.renderer.present);
  EXPECT_FALSE(config_load_settings_toml("").syntax_error);

  const UserSettings empty = load("");
  EXPECT_FALSE(empty.syntax_error);
  EXPECT_FALSE(empty.window_width.present);
  EXPECT_EQ(empty.window_width.value, 1280);
  // Ports count from 0, so this is player 1, who gets the keyboard by default; index 4 is player
  // 5, who gets no device.
  EXPECT_EQ(empty.port_device.value[0], "keyboard");
  EXPECT_EQ(empty.port_device.value[4], "none");

  // Nothing of a broken file applies, not even the lines above the fault.
  const UserSettings broken = load("[video]\nrenderer = \"vulkan\"\nsupersampling = \n");
  EXPECT_TRUE(broken.syntax_error);
  EXPECT_FALSE(broken.renderer.present);
  // 1 is the default. The vulkan line stands above the fault and would have given 2.
  EXPECT_EQ(broken.renderer.value, 1);

  // The byte 0xFF cannot occur in UTF-8. The text is otherwise well formed, so the encoding alone
  // gets the file refused.
  const UserSettings not_utf8 = load("[video]\nrenderer = 'vulkan'\nname = '\xFF'\n");
  EXPECT_TRUE(not_utf8.syntax_error);
  EXPECT_FALSE(not_utf8.renderer.present);

  // A path that exists but is a folder counts as a syntax error, unlike a path where nothing
  // exists.
  std::filesystem::create_directory(dir_.path() / "folder.toml");
  EXPECT_TRUE(config_load_settings_toml(dir_.path() / "folder.toml").syntax_error);
}

TEST_F(SettingsReader, VideoValuesAreCheckedOrSkipped) {
  const UserSettings s = load(
      "[video]\nrenderer = \"OpenGL\"\nsupersampling = 4.0\ninternal_resolution = \"native\"\n"
      "dynamic_resolution_min = \"720\"\nwindow_width = 639\ntexture_filtering = \"xbr\"\nfmv_filter = \"sharp\"\n"
      "crt_filter = \"trinitron\"\nscanline_strength = 2\nfov_scale = 2\nfullscreen = true\nvsync = \"vrr\"\n"
      "frame_interpolation_fps = 60\naspect_ratio = \"21:9\"\nrewind_depth = 125\nrewind_interval = 14\n");
  // The capitals cost this value its match. Supersampling is dropped too, because 4.0 is a float
  // and the field wants an integer.
  EXPECT_FALSE(s.renderer.present);
  EXPECT_FALSE(s.supersampling.present);
  EXPECT_TRUE(s.internal_resolution.present);
  EXPECT_EQ(s.internal_resolution.value, 1);
  // This field takes a number in quotes, which supersampling refuses in the table below.
  EXPECT_EQ(s.dynamic_resolution_min.value, 720);
  // 639 is dropped, not raised to the nearest allowed width.
  EXPECT_FALSE(s.window_width.present);
  EXPECT_EQ(s.texture_filtering.value, 3);
  EXPECT_EQ(s.fmv_filter.value, 2);
  EXPECT_EQ(s.crt_filter.value, 3);
  // Written as the integer 2: whole numbers are accepted for fractional fields, and the strength
  // is then clamped to 1.0.
  EXPECT_DOUBLE_EQ(s.scanline_strength.value, 1.0);
  EXPECT_DOUBLE_EQ(s.fov_scale.value, 2.0);
  EXPECT_EQ(s.fullscreen.value, 1);
  EXPECT_EQ(s.vsync.value, 2);
  EXPECT_FALSE(s.frame_interpolation_fps.present);
  EXPECT_EQ(s.aspect_ratio.width, 21u);
  // Rewind values move to a fixed step instead of being dropped: a depth of 125 becomes 100 and an
  // interval of 14 becomes 15.
  EXPECT_EQ(s.rewind_depth.value, 100);
  EXPECT_EQ(s.rewind_interval.value, 15);

  struct Case {
    const char* toml;
    bool present;
    // What the field holds after the load. In rows with present false this is the default, so
    // changing a default means changing those rows too.
    int32_t value;
    SettingValue<int32_t> UserSettings::*field;
  };
  // An out-of-range fullscreen number still counts as present and turns into 0, while a word
  // leaves the field absent. An interval of 6, midway between 4 and 8, goes to the lower step. The
  // depth of -2147483648 guards the distance arithmetic: 50 minus that number is 2147483698, more
  // than 32 signed bits can hold.
  const Case cases[] = {
      {"fullscreen = 7", true, 0, &UserSettings::fullscreen},
      {"fullscreen = -1", true, 0, &UserSettings::fullscreen},
      {"fullscreen = 2", true, 2, &UserSettings::fullscreen},
      {"fullscreen = \"yes\"", false, 0, &UserSettings::fullscreen},
      {"supersampling = 33", false, 1, &UserSettings::supersampling},
      {"supersampling = \"4\"", false, 1, &UserSettings::supersampling},
      {"internal_resolution = 1", false, 0, &UserSettings::internal_resolution},
      {"internal_resolution = 8640", true, 8640, &UserSettings::internal_resolution},
      {"frame_interpolation_fps = 0", true, 0, &UserSettings::frame_interpolation_fps},
      {"frame_interpolation_fps = 144", true, 144, &UserSettings::frame_interpolation_fps},
      {"frame_interpolation_fps = -90", false, 0, &UserSettings::frame_interpolation_fps},
      {"rewind_depth = 10", true, 50, &UserSettings::rewind_depth},
      {"rewind_depth = 1000", true, 200, &UserSettings::rewind_depth},
      {"rewind_depth = -2147483648", true, 50, &UserSettings::rewind_depth},
      {"rewind_interval = 10", true, 8, &UserSettings::rewind_interval},
      {"rewind_interval = 6", true, 4, &UserSettings::rewind_interval},
      {"vsync = \"off\"", true, 0, &UserSettings::vsync},
      {"vsync = \"adaptive\"", true, -1, &UserSettings::vsync},
      {"vsync = \"On\"", false, 1, &UserSettings::vsync},
  };
  for (const Case& c : cases) {
    const UserSettings one = load(std::string("[video]\n") + c.toml + "\n");
    EXPECT_EQ((one.*c.field).present, c.present) << c.toml;
    EXPECT_EQ((one.*c.field).value, c.value) << c.toml;
  }
  // These texts end without a newline, so the last line of a file must count even when it is not
  // terminated.
  EXPECT_DOUBLE_EQ(load("[video]\nscanline_strength = -0.5").scanline_strength.value, 0.0);
  EXPECT_DOUBLE_EQ(load("[video]\nscanline_strength = 1").scanline_strength.value, 1.0);
  EXPECT_FALSE(load("[video]\nscanline_strength = \"1\"").scanline_strength.present);
}

TEST_F(SettingsReader, OtherSections) {
  const UserSettings s = load(
      "[audio]\nfrequency = 22050\nspu_hq = true\n"
      "[hotkeys]\nrewind_pad = 2098151\nsave_state_menu_pad = 2098152\nfast_forward_pad = -1\n"
      "[launcher]\nskip_launcher = true\n"
      "[netplay]\nplayer_name = \"\"\nlobby_url = \"ws://lobby\"\n"
      "[bios]\npath = \"bios/scph.bin\"\n"
      "[disc]\npath = \"\"\nselected = 0\n"
      "[memcard]\ndir = \"cards\"\nenable2 = false\n"
      "[localization]\nlanguage = \"\"\n"
      "[tamborel_timing]\nmode = \"Stock\"\nextra_late = 61\nextra_early = 60\n");
  // 22050 is refused, not rounded to another rate.
  EXPECT_FALSE(s.frequency.present);
  EXPECT_TRUE(s.spu_hq.value);
  EXPECT_TRUE(s.rewind_pad.present);
  // The largest button code taken: 2098152, one higher, is refused, and so is -1.
  EXPECT_EQ(s.rewind_pad.value, 2098151);
  EXPECT_FALSE(s.save_state_menu_pad.present);
  EXPECT_FALSE(s.fast_forward_pad.present);
  EXPECT_TRUE(s.skip_launcher.value);
  // An empty string counts as no value; the disc path and the language below follow the same rule.
  EXPECT_FALSE(s.player_name.present);
  EXPECT_EQ(s.lobby_url.value, "ws://lobby");
  EXPECT_EQ(s.bios_path.value, std::filesystem::path("bios/scph.bin"));
  EXPECT_FALSE(s.disc_path.present);
  // A selected disc of 0 is raised to 1 and still counts as supplied.
  EXPECT_TRUE(s.disc_selected.present);
  EXPECT_EQ(s.disc_selected.value, 1);
  EXPECT_EQ(s.memcard_dir.value, std::filesystem::path("cards"));
  EXPECT_TRUE(s.memcard_enable2.present);
  EXPECT_FALSE(s.memcard_enable2.value);
  EXPECT_FALSE(s.language.present);
  // The mode word is matched without regard to case and stored in lower case.
  EXPECT_EQ(s.tamborel_mode.value, "stock");
  // 60 is the upper limit for the extra timing values: 61 is dropped, not clamped, and 60 is kept.
  EXPECT_FALSE(s.tamborel_extra_late.present);
  EXPECT_EQ(s.tamborel_extra_early.value, 60);
  EXPECT_FALSE(load("[tamborel_timing]\nmode = \"fast\"").tamborel_mode.present);
  EXPECT_EQ(load("[disc]\nselected = 3").disc_selected.value, 3);
}

TEST_F(SettingsReader, ControllerPortsAndSharedDeadzone) {
  const UserSettings s = load(
      "[controller]\np1_analog = false\np1_mode = \"dualshock\"\np2_mode = \"DIGITAL\"\np3_analog = false\n"
      "p4_mode = \"HYBRID\"\np2_device = \"pad0\"\np5_device = \"\"\np2_deadzone = 100\ndeadzone = 5000\n"
      "multitap = false\n");
  // p1_mode wins over p1_analog: analog = false alone would give 2 (digital), as it does for port
  // 3 below.
  EXPECT_EQ(s.port_pad_mode.value[0], 1);
  EXPECT_EQ(s.port_pad_mode.value[1], 2);
  EXPECT_EQ(s.port_pad_mode.value[2], 2);
  EXPECT_EQ(s.port_pad_mode.value[3], 1);
  EXPECT_FALSE(s.port_pad_mode.present[4]);
  EXPECT_EQ(s.port_device.value[1], "pad0");
  EXPECT_FALSE(s.port_device.present[4]);
  EXPECT_EQ(s.deadzone.value, 5000);
  EXPECT_EQ(s.port_deadzone.value[1], 100);
  // The shared deadzone fills the ports that have no line of their own and marks them present.
  // Port 2 keeps its 100 although the shared line comes later in the file.
  for (int port : {0, 2, 3, 4}) {
    EXPECT_TRUE(s.port_deadzone.present[port]);
    EXPECT_EQ(s.port_deadzone.value[port], 5000);
  }
  EXPECT_TRUE(s.multitap.present);
  EXPECT_FALSE(s.multitap.value);
}

TEST_F(SettingsReader, SectionsOfTheWrongShapeAreIgnored) {
  // Valid TOML of the wrong shape: a number where the video table belongs, and an array of tables
  // for the controller. Neither is a syntax error, and the audio section after them is still read.
  const UserSettings s = load("video = 5\n[[controller]]\np1_mode = \"digital\"\n[audio]\nspu_hq = true\n");
  EXPECT_FALSE(s.syntax_error);
  EXPECT_FALSE(s.port_pad_mode.present[0]);
  EXPECT_TRUE(s.spu_hq.present);
}

// The second argument is the fallback. In the lenient matches it differs from the expected result,
// so a word that was not recognised could not pass by accident.
TEST(PadModeWords, BothParsers) {
  EXPECT_EQ(config_parse_pad_mode("Digital", 1), 2);
  EXPECT_EQ(config_parse_pad_mode("ANALOG", 2), 1);
  EXPECT_EQ(config_parse_pad_mode("hybrid", 2), 1);
  // Spaces are not trimmed, so this falls back to 7, a number that no mode word gives.
  EXPECT_EQ(config_parse_pad_mode(" digital", 7), 7);
  EXPECT_EQ(config_parse_pad_mode_strict("digital", 1), 2);
  EXPECT_EQ(config_parse_pad_mode_strict("dualshock", 1), 1);
  // The strict parser throws on a word it does not accept, where the lenient one would return the
  // fallback.
  EXPECT_THROW(config_parse_pad_mode_strict("Hybrid", 1), std::runtime_error);
  EXPECT_STREQ(config_pad_mode_name(2), "digital");
  EXPECT_STREQ(config_pad_mode_name(0), "analog");
}

}  // namespace
