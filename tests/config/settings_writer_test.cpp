/*
 * Fills UserSettings records by hand, writes them with config_write_settings_toml and compares the
 * whole text of the file, so key order, padding, blank lines and quoting are all pinned here. Most
 * tests go through the fixture's write, which returns the text just written. One test loads the
 * file again to show what survives the trip, and another checks what a write leaves in the folder.
 * The last test covers the path helpers, which decide whether a path is stored relative to the
 * settings file's folder.
 */
#include <gtest/gtest.h>

#include "config/user_settings.h"
#include "tests/config/config_files.h"

namespace {

// Marks a field as supplied and gives it its value in one step. T is deduced from both arguments
// and they must agree, which is why callers wrap literals, as in std::string("de").
template <typename T>
void set(SettingValue<T>& field, T value) {
  // Without this the writer leaves the field out, whatever value holds: an untouched record has a
  // window width of 1280 and still writes no line for it.
  field.present = true;
  field.value = value;
}

// Starts each expected text, including the blank line before the first section. A change to the
// writer's header has to be made here as well.
const char kBanner[] =
    "# varnlode user settings - written by the launcher. Safe to hand-edit.\n"
    "# Overrides the bundled game.toml; the command line overrides this file.\n\n";

class SettingsWriter : public testing::Test {
 protected:
  std::string write(const UserSettings& settings) {
    // A failed write is recorded but does not stop the test, so the text comparison after it may
    // fail as well.
    EXPECT_TRUE(config_write_settings_toml(path_, settings));
    return read_file(path_);
  }
  ScratchDir dir_;
  // The fixture does not create the nested folder, so a first write here also shows that the
  // writer makes missing folders.
  std::filesystem::path path_ = dir_.path() / "nested" / "settings.toml";
};

TEST_F(SettingsWriter, EmptyRecordWritesTheFrameOnly) {
  // The video and audio headers are written even with nothing below them; the other sections
  // appear only when they have a line to hold.
  EXPECT_EQ(write(UserSettings{}), std::string(kBanner) + "[video]\n\n[audio]\n");
}

// Builds the record shared by the exact-text and read-back tests. folder must be the one that
// holds the settings file: the BIOS path is placed inside it to be written as relative, while the
// disc path lies elsewhere and stays absolute. Some fields, such as rewind_pad and the shared
// deadzone, are left unset on purpose to show what the writer does without them.
UserSettings full_record(const std::filesystem::path& folder) {
  UserSettings s;
  set(s.renderer, 2);
  set(s.supersampling, 4);
  set(s.internal_resolution, 2160);
  set(s.dynamic_resolution, true);
  set(s.dynamic_resolution_min, 900);
  set(s.window_width, 1920);
  set(s.antialiasing, false);
  set(s.texture_filtering, 1);
  set(s.fmv_filter, 3);
  set(s.geometry_correction, true);
  set(s.perspective_texturing, false);
  set(s.crt_filter, 2);
  set(s.scanlines, true);
  set(s.scanline_strength, 0.25);
  set(s.fov_scale, 1.0);
  set(s.auto_skip_fmv, true);
  set(s.turbo_loads, true);
  set(s.fast_boot, true);
  set(s.bios_hle, false);
  set(s.fullscreen, 2);
  set(s.low_latency_input, true);
  set(s.render_thread, true);
  set(s.present_thread, false);
  set(s.frame_generation, true);
  set(s.vsync, -1);
  set(s.frame_interpolation, true);
  set(s.frame_interpolation_fps, 120);
  // The aspect ratio has a width and a height instead of a single value, so set() does not fit it.
  s.aspect_ratio = {true, 16, 9};
  set(s.adaptive_view, true);
  set(s.rewind, true);
  set(s.rewind_depth, 150);
  set(s.rewind_interval, 8);
  set(s.frequency, 48000);
  set(s.spu_hq, true);
  set(s.save_state_menu_pad, 2040);
  set(s.skip_launcher, false);
  set(s.player_name, std::string("Ann \"the\" \\ Tab\t"));
  set(s.bios_path, folder / "bios" / "scph.bin");
  set(s.disc_path, std::filesystem::path("/elsewhere/disc.cue"));
  set(s.disc_selected, 2);
  set(s.memcard_card2, std::filesystem::path("cards/b.mcd"));
  set(s.memcard_enable1, true);
  // Port fields keep arrays of present and value, counted from 0, while the keys count from 1:
  // index 1 is written as p2_device.
  s.port_device.present[1] = true;
  s.port_device.value[1] = "pad1";
  s.port_pad_mode.present[0] = true;
  s.port_pad_mode.value[0] = 2;
  s.port_deadzone.present[0] = true;
  s.port_deadzone.value[0] = 1200;
  set(s.multitap, false);
  set(s.language, std::string("de"));
  set(s.tamborel_mode, std::string("easy"));
  set(s.tamborel_extra_late, 5);
  return s;
}

TEST_F(SettingsWriter, FullRecordExactText) {
  // Points that are easy to miss: 2160 is written as the word 4k, 1.0 as a bare 1, and the tab in
  // the player name as an escape. turbo_loads is set in the record but has no line. Controller
  // lines are grouped by port, with the shared ones last. Padding before the equals sign differs
  // from key to key and is compared as it stands.
  const std::string expected = std::string(kBanner) +
                               "[video]\n"
                               "renderer          = \"vulkan\"\n"
                               "supersampling     = 4\n"
                               "internal_resolution = \"4k\"\n"
                               "dynamic_resolution = true\n"
                               "dynamic_resolution_min = 900\n"
                               "window_width      = 1920\n"
                               "antialiasing      = false\n"
                               "texture_filtering = \"bilinear\"\n"
                               "fmv_filter        = \"bicubic\"\n"
                               "geometry_correction   = true\n"
                               "perspective_texturing = false\n"
                               "crt_filter        = \"composite\"\n"
                               "scanlines         = true\n"
                               "scanline_strength = 0.25\n"
                               "fov_scale         = 1\n"
                               "auto_skip_fmv     = true\n"
                               "fast_boot         = true\n"
                               "bios_hle          = false\n"
                               "fullscreen        = 2\n"
                               "low_latency_input = true\n"
                               "render_thread = true\n"
                               "present_thread = false\n"
                               "frame_generation = true\n"
                               "vsync             = \"adaptive\"\n"
                               "frame_interpolation = true\n"
                               "frame_interpolation_fps = 120\n"
                               "aspect_ratio      = \"16:9\"\n"
                               "adaptive_view     = true\n"
                               "rewind            = true\n"
                               "rewind_depth      = 150\n"
                               "rewind_interval   = 8\n"
                               "\n[audio]\n"
                               "frequency = 48000\n"
                               "spu_hq = true\n"
                               "\n[hotkeys]\n"
                               "save_state_menu_pad = 2040\n"
                               "\n[launcher]\nskip_launcher = false\n"
                               "\n[netplay]\n"
                               "player_name = \"Ann \\\"the\\\" \\\\ Tab\\t\"\n"
                               "\n[bios]\npath = \"bios/scph.bin\"\n"
                               "\n[disc]\n"
                               "path = \"/elsewhere/disc.cue\"\n"
                               "selected = 2\n"
                               "\n[memcard]\n"
                               "card2   = \"cards/b.mcd\"\n"
                               "enable1 = true\n"
                               "\n[controller]\n"
                               "p1_mode   = \"digital\"\n"
                               "p1_deadzone = 1200\n"
                               "p2_device = \"pad1\"\n"
                               "multitap  = false\n"
                               "deadzone  = 1200\n"
                               "\n[localization]\nlanguage = \"de\"\n"
                               "\n[tamborel_timing]\n"
                               "mode = \"easy\"\n"
                               "extra_late = 5\n";
  EXPECT_EQ(write(full_record(path_.parent_path())), expected);
}

TEST_F(SettingsWriter, WordsAndNumberForms) {
  struct Case {
    // A pointer to member lets one loop set a different int32_t field for each row.
    SettingValue<int32_t> UserSettings::*field;
    int32_t value;
    const char* line;
  };
  // Numbers without a word of their own fall back to one: renderer 7 gives software, crt_filter 9
  // gives raw and vsync 5 gives on. internal_resolution differs, since 8640 has no word and is
  // written as a plain number.
  const Case cases[] = {
      {&UserSettings::renderer, 7, "renderer          = \"software\"\n"},
      {&UserSettings::renderer, 1, "renderer          = \"opengl\"\n"},
      {&UserSettings::texture_filtering, 0, "texture_filtering = \"nearest\"\n"},
      {&UserSettings::texture_filtering, 3, "texture_filtering = \"xbr\"\n"},
      {&UserSettings::fmv_filter, 1, "fmv_filter        = \"bilinear\"\n"},
      {&UserSettings::crt_filter, 9, "crt_filter        = \"raw\"\n"},
      {&UserSettings::vsync, 0, "vsync             = \"immediate\"\n"},
      {&UserSettings::vsync, 2, "vsync             = \"vrr\"\n"},
      {&UserSettings::vsync, 5, "vsync             = \"on\"\n"},
      {&UserSettings::internal_resolution, -1, "internal_resolution = \"display\"\n"},
      {&UserSettings::internal_resolution, 1, "internal_resolution = \"native\"\n"},
      {&UserSettings::internal_resolution, 720, "internal_resolution = \"720p\"\n"},
      {&UserSettings::internal_resolution, 8640, "internal_resolution = 8640\n"},
  };
  for (const Case& c : cases) {
    // A new record for each row, so the text between the two headers is that row's line and
    // nothing else.
    UserSettings s;
    set(s.*c.field, c.value);
    EXPECT_EQ(write(s), std::string(kBanner) + "[video]\n" + c.line + "\n[audio]\n") << c.line;
  }
  // Both fields are marked present but only one line is expected: a resolution of 0 is not
  // written. The tiny strength comes out in exponent form, which TOML accepts as a float.
  UserSettings zero;
  set(zero.internal_resolution, 0);
  set(zero.scanline_strength, 0.00001);
  EXPECT_EQ(write(zero), std::string(kBanner) + "[video]\nscanline_strength = 1e-05\n\n[audio]\n");
}

TEST_F(SettingsWriter, DeadzoneLine) {
  UserSettings shared;
  set(shared.deadzone, 3000);
  // A shared deadzone alone gives one line and no port lines.
  EXPECT_EQ(write(shared), std::string(kBanner) + "[video]\n\n[audio]\n\n[controller]\ndeadzone  = 3000\n");
  UserSettings port;
  port.port_deadzone.present[0] = true;
  port.port_deadzone.value[0] = 1200;
  // With no shared value set, port 1's deadzone is written a second time as the shared line.
  EXPECT_EQ(write(port),
            std::string(kBanner) + "[video]\n\n[audio]\n\n[controller]\np1_deadzone = 1200\ndeadzone  = 1200\n");
}

TEST_F(SettingsWriter, ReadsBackWhatItWrote) {
  const UserSettings written = full_record(path_.parent_path());
  write(written);
  const UserSettings back = config_load_settings_toml(path_);
  EXPECT_FALSE(back.syntax_error);
  EXPECT_EQ(back.renderer.value, 2);
  // Makes the trip as the word 4k and must come back as the number.
  EXPECT_EQ(back.internal_resolution.value, 2160);
  EXPECT_EQ(back.dynamic_resolution_min.value, 900);
  EXPECT_DOUBLE_EQ(back.scanline_strength.value, 0.25);
  // The file holds the integer 1, so this also needs the reader to accept whole numbers for a
  // fractional field.
  EXPECT_DOUBLE_EQ(back.fov_scale.value, 1.0);
  EXPECT_EQ(back.vsync.value, -1);
  EXPECT_EQ(back.aspect_ratio.width, 16u);
  // The name has quotes, a backslash and a tab, so equality shows that the writer's escapes and
  // the reader's unescaping match.
  EXPECT_EQ(back.player_name.value, written.player_name.value);
  // The record held a path inside the settings folder. The reader returns the relative text as it
  // stands and does not join it to the folder again.
  EXPECT_EQ(back.bios_path.value, std::filesystem::path("bios/scph.bin"));
  EXPECT_EQ(back.disc_path.value, written.disc_path.value);
  EXPECT_EQ(back.port_pad_mode.value[0], 2);
  EXPECT_EQ(back.port_device.value[1], "pad1");
  EXPECT_FALSE(back.turbo_loads.present);  // never written
  EXPECT_EQ(back.port_deadzone.value[0], 1200);
  // The record never set this. It comes from the shared line the writer derived from port 1.
  EXPECT_EQ(back.deadzone.value, 1200);
  EXPECT_EQ(back.tamborel_mode.value, "easy");
}

TEST_F(SettingsWriter, ReplacesTheFileAtOnce) {
  // An older file must be in place first, so that the write has something to replace.
  write_file(path_, "old");
  UserSettings s;
  set(s.spu_hq, true);
  write(s);
  // Nothing but the settings file may remain in the folder, so a helper file made during the write
  // would have to be gone by now.
  for (const auto& entry : std::filesystem::directory_iterator(path_.parent_path()))
    EXPECT_EQ(entry.path().filename(), "settings.toml");
  // Here settings.toml is a regular file and cannot serve as a folder, so the write must report
  // failure by returning false.
  EXPECT_FALSE(config_write_settings_toml(dir_.path() / "nested" / "settings.toml" / "x", s));
}

TEST(SettingsPaths, RelativeInsideTheFolderOnly) {
  ScratchDir dir;
  const std::filesystem::path base = dir.path() / "game";
  // Only the discs folder is created. The files named below do not exist, nor does the new folder,
  // so the helper must work on paths that are not on disk.
  std::filesystem::create_directories(base / "discs");
  EXPECT_EQ(config_path_relative_to_dir(base / "discs" / "a.cue", base), std::filesystem::path("discs/a.cue"));
  // The step through .. is folded away before the comparison, leaving b.cue directly inside the
  // folder.
  EXPECT_EQ(config_path_relative_to_dir(base / "new" / ".." / "b.cue", base), std::filesystem::path("b.cue"));
  EXPECT_EQ(config_path_relative_to_dir(base, base), std::filesystem::path("."));
  // A path outside the folder comes back whole, not as ../other.cue.
  EXPECT_EQ(config_path_relative_to_dir(dir.path() / "other.cue", base), dir.path() / "other.cue");
  // A path that is already relative is left alone, and an empty one stays empty.
  EXPECT_EQ(config_path_relative_to_dir("discs/a.cue", base), std::filesystem::path("discs/a.cue"));
  EXPECT_EQ(config_path_relative_to_dir("", base), std::filesystem::path());
  // With no folder to compare against, the path is returned unchanged.
  EXPECT_EQ(config_path_relative_to_dir(base / "x", ""), base / "x");
  // Takes the settings file itself, not its folder, and works out the folder from it.
  EXPECT_EQ(config_settings_path_text(base / "settings.toml", base / "discs" / "a.cue"), "discs/a.cue");
  // Backslashes become forward slashes in the stored text, so a Windows path needs no escaping
  // inside a TOML string.
  EXPECT_EQ(config_settings_path_text(base / "settings.toml", "C:\\games\\a.cue"), "C:/games/a.cue");
  EXPECT_EQ(config_settings_path_text(base / "settings.toml", "/mnt/games/a.cue"), "/mnt/games/a.cue");
}

}  // namespace
