// Configuration application: game.toml, settings.toml and the environment in,
// the run settings and each subsystem's own state (read back through its
// queries) out.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/game_config.h"
#include "config/user_settings.h"
#include "core/exec/drawdist.h"
#include "core/mem/mem.h"
#include "core/pgxp/settings.h"
#include "core/timing/idle_skip.h"
#include "core/timing/vsync_query.h"
#include "gpu/backend.h"
#include "gpu/ports.h"
#include "gpu/widescreen/widescreen.h"
#include "shell/config_apply.h"
#include "shell/run_settings.h"
#include "tests/platform/scratch.h"
#include "tests/shell/shell_files.h"

namespace {

// Ends inside [game], so a case may add [game] keys first.
constexpr const char kGameHead[] =
    "[recompiler]\nseeds = \"seeds.txt\"\n[game]\nname = \"Apply\"\nid = \"SLUS-00002\"\nexe = \"game.exe\"\n"
    "load_address = \"80010000\"\ntext_size = \"1000\"\n";

using Environment = std::vector<std::pair<const char*, const char*>>;

// One start-up in full: the three sources that go in and the check on what comes out. Tests that
// call apply() directly leave the name empty and the check null, since apply() reads neither.
struct ApplyCase {
  const char* name;
  std::optional<std::string> game;  // after kGameHead; none: no game description
  std::string settings;
  Environment environment;
  std::function<void(const ShellRunSettings&)> check;
};

class ConfigApply : public testing::Test {
 protected:
  void SetUp() override { shell_run_settings() = ShellRunSettings{}; }
  // Much of what apply() changes lives outside ShellRunSettings, in variables and tables of the
  // core and the GPU that last as long as the process. Resetting the run settings alone would let
  // one case's sites, overlay floor or idle-skip choice decide the next one. The table tests also
  // call this by hand after each row.
  void TearDown() override {
    shell_run_settings() = ShellRunSettings{};
    psx_idle_skip_set_enabled(-1);
    gpu_drawdist_set_sites(nullptr, 0);
    for (int f = 0; f < kWsSiteFamilies; ++f) gpu_ws_load_site_list(WsSiteFamily(f), nullptr, 0);
    psx_vsync_query = VsyncQueryState{};
    psx_mem_set_overlay_region_floor(0x98000);
    psx_mem_set_text_image_lo(0x10000);
  }

  // Applies the three sources in start-up order; captures what they print.
  void apply(const ApplyCase& c) {
    // The list keeps every variable in place until apply() returns, so all the steps below see the
    // same environment. The known names are unset first, which keeps the host's own values out,
    // and the case's values are set after that so they win.
    std::vector<std::unique_ptr<ScopedEnv>> variables;
    for (const char* name : {"PSX_OVERLAY_REGION_FLOOR", "PSX_IDLE_SKIP", "PSX_VSYNC", "PSX_FRAME_INTERPOLATION_FPS", "PSX_FRAME_INTERPOLATION",
                             "PSX_LOW_LATENCY_INPUT", "PSX_SMOOTH_60FPS", "PSX_GTE_FOV_SCALE", "PSX_SUPERSAMPLE"})
      variables.push_back(std::make_unique<ScopedEnv>(name, nullptr));
    for (const auto& [name, value] : c.environment) variables.push_back(std::make_unique<ScopedEnv>(name, value));
    ShellRunSettings& run = shell_run_settings();
    // Capturing starts before the files are read, so lines printed while loading are held too.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::optional<GameConfig> game;
    if (c.game) {
      write_text(dir_.path() / "game.toml", kGameHead + *c.game);
      // A file that fails to load becomes a test failure instead of an exception leaving this
      // method. Both captures are then still ended below, and the run goes on as one without a
      // game description.
      try {
        game = config_load_game_toml(dir_.path() / "game.toml");
      } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
      }
    }
    if (game)
      shell_apply_game_config(*game, run);
    else
      shell_apply_no_game(run);
    write_text(dir_.path() / "settings.toml", c.settings);
    const UserSettings settings = config_load_settings_toml(dir_.path() / "settings.toml");
    // The game goes in again beside the settings because it can limit them: Vulkan from the
    // settings stands only where the game offers it, and lock_mode keeps the game's controller
    // modes. Without a game the pointer is null.
    shell_apply_user_settings(settings, game ? &*game : nullptr, run);
    // The clamps must follow the settings, whose values they cut back, and come before the
    // environment, whose values they must not touch. An interpolation rate of 120 from the
    // settings is therefore cleared to 0, while 120 from PSX_FRAME_INTERPOLATION_FPS stays.
    shell_apply_legacy_clamps(run);
    shell_apply_environment(run);
    shell_settle_players(run);
    out_ = testing::internal::GetCapturedStdout();
    err_ = testing::internal::GetCapturedStderr();
  }

  ScratchDir dir_;
  // What the latest apply() printed on each stream; the next call replaces it.
  std::string out_;
  std::string err_;
};

TEST_F(ConfigApply, SourcesInOrderPerKey) {
  // Each row is a start-up of its own, and its check sees only the final run settings. Some rows
  // turn on how a variable is read: "2.5 " is accepted with its trailing space, whereas "1.2x" is
  // refused and leaves the 2.0 of the settings. The supersample factor is stored in thousandths
  // and may carry an x, so "1.5x" gives 1500.
  const ApplyCase cases[] = {
      {"no game description", std::nullopt, "", {},
       [](const ShellRunSettings& r) {
         // With no source at all the built-in values show: one pad, OpenGL and vsync on.
         EXPECT_EQ(r.pad_count, 1);
         EXPECT_EQ(r.renderer, 1);
         EXPECT_EQ(r.vsync, 1);
       }},
      {"two players", "players = 2\n", "", {}, [](const ShellRunSettings& r) { EXPECT_EQ(r.pad_count, 2); }},
      {"settings supersampling clears the game's target",
       "[video]\nsupersampling = 3\ninternal_resolution = \"1080p\"\n", "[video]\nsupersampling = 2\n", {},
       [](const ShellRunSettings& r) {
         // A factor in the settings replaces the game's 3 and drops the game's line target as
         // well. Otherwise the 1080 lines would still stand beside a factor the user chose
         // instead.
         EXPECT_EQ(r.internal_scale, 2);
         EXPECT_EQ(r.target_lines, 0);
       }},
      {"settings target after its supersampling", "", "[video]\nsupersampling = 2\ninternal_resolution = \"4k\"\n",
       {},
       [](const ShellRunSettings& r) {
         // Within the settings themselves the factor does not cancel the target: both are kept, 4k
         // as 2160 lines.
         EXPECT_EQ(r.internal_scale, 2);
         EXPECT_EQ(r.target_lines, 2160);
       }},
      {"game values stand without settings", "[video]\nscanlines = true\nvsync = \"off\"\ntexture_filtering = \"xbr\"\n", "", {},
       [](const ShellRunSettings& r) {
         // Empty settings must not write defaults over the game. The words end up as numbers:
         // "off" is 0 for vsync and "xbr" is 3 for the filter.
         EXPECT_TRUE(r.scanlines);
         EXPECT_EQ(r.vsync, 0);
         EXPECT_EQ(r.texture_filter, 3);
       }},
      {"settings replace the game's", "[video]\nvsync = \"off\"\n", "[video]\nvsync = \"adaptive\"\nscanlines = true\n", {},
       [](const ShellRunSettings& r) {
         // Adaptive vsync is stored as -1, so code that tests this field for being above zero
         // would miss it.
         EXPECT_EQ(r.vsync, -1);
         EXPECT_TRUE(r.scanlines);
       }},
      {"environment last", "", "[video]\nvsync = \"off\"\n", {{"PSX_VSYNC", "2"}},
       [](const ShellRunSettings& r) { EXPECT_EQ(r.vsync, 2); }},
      {"save-state menu pad of 1000 gives the default", "", "[hotkeys]\nsave_state_menu_pad = 1000\n", {},
       [](const ShellRunSettings& r) { EXPECT_EQ(r.save_state_menu_pad, 2040); }},
      {"pad shortcut 0 turns it off", "", "[hotkeys]\nsave_state_menu_pad = 0\nrewind_pad = 105\n", {},
       [](const ShellRunSettings& r) {
         // Zero is a real choice, meaning no shortcut, and must not be mistaken for a bad value. A
         // button is coded as 1000 plus its bit, as in the direct shortcut row, where back gives
         // 1000 + 16 = 1016. Plain 1000 therefore names no button, and 50 falls below the accepted
         // values; both give the default, while 105 is kept.
         EXPECT_EQ(r.save_state_menu_pad, 0);
         EXPECT_EQ(r.rewind_pad, 105);
       }},
      {"pad shortcut between the ranges", "", "[hotkeys]\nfast_forward_pad = 50\n", {},
       [](const ShellRunSettings& r) { EXPECT_EQ(r.fast_forward_pad, 1528); }},
      {"wide aspect is clamped", "", "[video]\naspect_ratio = \"16:9\"\n", {},
       [](const ShellRunSettings& r) {
         // The clamp changes numerator and denominator together, so 16:9 becomes exactly 4:3.
         EXPECT_EQ(r.aspect_num, 4);
         EXPECT_EQ(r.aspect_den, 3);
       }},
      {"interpolation rate 60 from the environment is ignored", "", "", {{"PSX_FRAME_INTERPOLATION_FPS", "60"}},
       [](const ShellRunSettings& r) { EXPECT_EQ(r.frame_interpolation_fps, 0); }},
      {"interpolation rate 120 from the environment is kept", "", "", {{"PSX_FRAME_INTERPOLATION_FPS", "120"}},
       [](const ShellRunSettings& r) { EXPECT_EQ(r.frame_interpolation_fps, 120); }},
      {"legacy interpolation is cleared", "", "[video]\nframe_interpolation = true\nframe_interpolation_fps = 120\n",
       {},
       [](const ShellRunSettings& r) {
         // The switch and the rate are cleared as a pair; a rate of 120 left behind would look
         // like a request for interpolation.
         EXPECT_EQ(r.frame_interpolation, 0);
         EXPECT_EQ(r.frame_interpolation_fps, 0);
       }},
      {"settings vulkan becomes opengl", "", "[video]\nrenderer = \"vulkan\"\n", {},
       [](const ShellRunSettings& r) { EXPECT_EQ(r.renderer, 1); }},
      {"vulkan kept where the game offers it", "[video]\noffer_vulkan = true\n", "[video]\nrenderer = \"vulkan\"\n",
       {}, [](const ShellRunSettings& r) { EXPECT_EQ(r.renderer, 2); }},
      {"field of view from settings", "", "[video]\nfov_scale = 1.5\n", {},
       [](const ShellRunSettings& r) { EXPECT_DOUBLE_EQ(r.fov_scale, 1.5); }},
      {"field of view out of range", "", "[video]\nfov_scale = 9.0\n", {{"PSX_GTE_FOV_SCALE", "2.5 "}},
       [](const ShellRunSettings& r) { EXPECT_DOUBLE_EQ(r.fov_scale, 2.5); }},
      {"field of view from a broken environment value", "", "[video]\nfov_scale = 2.0\n",
       {{"PSX_GTE_FOV_SCALE", "1.2x"}}, [](const ShellRunSettings& r) { EXPECT_DOUBLE_EQ(r.fov_scale, 2.0); }},
      {"supersample factor from the environment", "", "", {{"PSX_SUPERSAMPLE", "1.5x"}},
       [](const ShellRunSettings& r) { EXPECT_EQ(r.supersample, 1500); }},
      {"language", "[localization]\nlanguage = \"fr\"\n", "[localization]\nlanguage = \"de\"\n", {},
       [](const ShellRunSettings& r) { EXPECT_EQ(r.language, "de"); }},
      {"window title of the game", "[runtime]\nwindow_title = \"Apply Deluxe\"\n", "", {},
       [](const ShellRunSettings& r) { EXPECT_EQ(r.window_title, "Apply Deluxe"); }},
      {"built-in window title", std::nullopt, "", {},
       [](const ShellRunSettings& r) { EXPECT_EQ(r.window_title, "Varnlode"); }},
      {"fullscreen from the settings", "", "[video]\nfullscreen = 1\n", {},
       [](const ShellRunSettings& r) { EXPECT_EQ(r.window_mode, 1); }},
      {"audio buffer and disc speed of the game",
       "[audio]\nbuffer_ms = 90\n[runtime]\ndisc_speed = \"instant\"\ninstant_max_per_frame = 8\n", "", {},
       [](const ShellRunSettings& r) {
         // These keys have no counterpart in this row's settings, so the game's values arrive
         // unchanged, the per-frame limit under the name disc_instant_budget.
         EXPECT_EQ(r.audio_buffer_ms, 90);
         EXPECT_EQ(r.disc_speed, "instant");
         EXPECT_EQ(r.disc_instant_budget, 8);
       }},
      {"low-latency input off from the environment", "", "", {{"PSX_LOW_LATENCY_INPUT", "0"}},
       [](const ShellRunSettings& r) { EXPECT_EQ(r.low_latency_input, 0); }},
      {"players from the game, then the settings",
       "[controller]\np1_mode = \"digital\"\np2_device = \"  Wheel Pro 9000  \"\ndeadzone = 1000\n",
       "[controller]\np1_device = \"Gamepad\"\np2_deadzone = 2000\n", {},
       [](const ShellRunSettings& r) {
         // The plain word "Gamepad" gives kind 2 with no wanted name, whereas any particular
         // device name gives kind 2 with that name, trimmed of the spaces around it. The game's
         // deadzone of 1000 goes to both players, and the settings then replace only the second
         // player's with 2000.
         EXPECT_EQ(r.players[0].kind, 2);
         EXPECT_EQ(r.players[0].wanted_device, "");
         EXPECT_EQ(r.players[0].mode, 2);
         EXPECT_EQ(r.players[0].deadzone, 1000);
         EXPECT_EQ(r.players[1].kind, 2);
         EXPECT_EQ(r.players[1].wanted_device, "Wheel Pro 9000");
         EXPECT_EQ(r.players[1].deadzone, 2000);
         // Applying the configuration records which device is wanted but assigns none, so the
         // instance is still -1.
         EXPECT_EQ(r.players[1].gamepad_instance, -1);
       }},
      {"built-in players", std::nullopt, "", {},
       [](const ShellRunSettings& r) {
         // Without any configuration only the first player has an input; kind 0 is also what the
         // device word "none" gives.
         EXPECT_EQ(r.players[0].kind, 1);
         EXPECT_EQ(r.players[1].kind, 0);
         EXPECT_EQ(r.players[0].mode, 1);
         EXPECT_EQ(r.players[0].deadzone, 3277);
       }},
      {"a locked game keeps its modes", "[controller]\np1_mode = \"digital\"\nlock_mode = true\n",
       "[controller]\np1_mode = \"analog\"\np2_device = \"none\"\n", {},
       [](const ShellRunSettings& r) {
         // The lock covers the mode alone: "analog" from the settings is refused and digital,
         // stored as 2, stays, yet the settings may still take the second player's device away.
         EXPECT_EQ(r.players[0].mode, 2);
         EXPECT_EQ(r.players[1].kind, 0);
       }},
      {"present thread of the game", "[video]\npresent_thread = true\n", "", {},
       [](const ShellRunSettings& r) {
         // The game only turns the thread on; the slot count comes from the built-in value.
         EXPECT_EQ(r.present_thread, 1);
         EXPECT_EQ(r.present_thread_slots, 3);
       }},
      {"settings turn the game's present thread off", "[video]\npresent_thread = true\n",
       "[video]\npresent_thread = false\n", {},
       [](const ShellRunSettings& r) { EXPECT_EQ(r.present_thread, 0); }},
      {"direct shortcut", "[controller]\ndirect_shortcut = \"fast_forward\"\ndirect_shortcut_button = \"back\"\n", "",
       {}, [](const ShellRunSettings& r) { EXPECT_EQ(r.fast_forward_pad, 1000 + (1 << 4)); }},
  };
  // The fixture's own set-up and tear-down run once around the whole table, so they are called
  // again for each row to stop one row's values from reaching the next.
  for (const ApplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    apply(c);
    c.check(shell_run_settings());
    TearDown();
  }
}

TEST_F(ConfigApply, LinesOfClampsAndRefusals) {
  // The wide aspect, the FMV skip and Vulkan are asked for without a game description, so nothing
  // offers or permits them, and both variables hold values that cannot be read.
  apply({"", std::nullopt,
         "[video]\naspect_ratio = \"16:9\"\nauto_skip_fmv = true\nfov_scale = 9.0\nturbo_loads = true\n"
         "renderer = \"vulkan\"\n",
         {{"PSX_GTE_FOV_SCALE", "abc"}, {"PSX_SUPERSAMPLE", "x2"}},
         nullptr});
  // Comparing the whole stream pins the order as well as the words: the lines from applying the
  // settings come first, those of the clamps after them. The streams are captured apart, so their
  // order relative to each other is not checked.
  EXPECT_EQ(out_,
            "varnlode: settings requested Vulkan, but this game does not offer Vulkan in the launcher; using OpenGL.\n"
            "varnlode: settings.toml [video] turbo_loads = true is DEPRECATED and ignored; enable the \"Fast Loading "
            "(host pacing)\" mod instead. The stale key is dropped on the next settings save.\n"
            "varnlode: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n"
            "varnlode: widescreen is mod-owned on PSX; clamping display aspect 16:9 -> 4:3\n");
  // The variables are read in the program's own order and not in that of the case:
  // PSX_GTE_FOV_SCALE is listed first above, yet its line comes last.
  EXPECT_EQ(err_,
            "varnlode: settings.toml [video] fov_scale 9 ignored (must be > 0 and <= 8)\n"
            "varnlode: PSX_SUPERSAMPLE=x2 not understood (1.0..4.0)\n"
            "varnlode: PSX_GTE_FOV_SCALE=\"abc\" ignored (must be a number > 0 and <= 8)\n");
}

TEST_F(ConfigApply, GameLinesAndDeprecatedKeys) {
  // The game text continues the [game] table of kGameHead, so it has to open [runtime] before
  // giving keys of that table.
  apply({"", "[runtime]\nturbo_loads = true\noffer_turbo_loads = false\nturbo_audio_sink = true\n"
             "[controller]\ndirect_shortcut = \"rewind\"\ndirect_shortcut_button = \"nonsense\"\n",
         "", {}, nullptr});
  // A game description prints several lines, some of which hold the scratch path, so each expected
  // line is searched for instead of comparing the whole output.
  EXPECT_NE(out_.find("varnlode: game.toml [runtime] turbo_loads / offer_turbo_loads is DEPRECATED and ignored;"),
            std::string::npos)
      << out_;
  EXPECT_NE(out_.find("varnlode: turbo_audio_sink enabled (opt-in)\n"), std::string::npos);
  // The idle-skip state is printed even when no source mentions it.
  EXPECT_NE(out_.find("varnlode: idle_skip disabled\n"), std::string::npos);
  EXPECT_NE(out_.find("varnlode: loaded game config " + (dir_.path() / "game.toml").string() +
                      " (Apply, SLUS-00002)\n"),
            std::string::npos);
  EXPECT_EQ(err_, "varnlode: [controller] direct_shortcut 'rewind' / button 'nonsense' not recognised; ignored\n");
  EXPECT_TRUE(shell_run_settings().turbo_audio_sink);
  // A shortcut that is refused leaves the pad value at its default and does not clear it.
  EXPECT_EQ(shell_run_settings().rewind_pad, 1272);
}

TEST_F(ConfigApply, IdleSkipFromTheGameOrTheEnvironment) {
  struct Case {
    const char* game;
    const char* environment;
    bool enabled;
    const char* line;
  };
  // The variable wins in both directions, off over the game's true and on over its silence, and
  // the printed line says when it was the one to decide.
  const Case cases[] = {
      {"[runtime]\nidle_skip = true\n", nullptr, true, "varnlode: idle_skip enabled\n"},
      {"[runtime]\nidle_skip = true\n", "0", false, "varnlode: idle_skip disabled (environment override)\n"},
      {"", "1", true, "varnlode: idle_skip enabled (environment override)\n"},
      {"", nullptr, false, "varnlode: idle_skip disabled\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.game);
    Environment environment;
    // Null stands for an unset variable. It needs no entry here, because apply() has already
    // removed the name from the environment.
    if (c.environment != nullptr) environment.push_back({"PSX_IDLE_SKIP", c.environment});
    apply({"", c.game, "", environment, nullptr});
    // The choice is held twice, in the core and in the run settings, and the two must agree.
    EXPECT_EQ(psx_idle_skip_enabled(), c.enabled);
    EXPECT_EQ(shell_run_settings().idle_skip, c.enabled ? 1u : 0u);
    EXPECT_NE(out_.find(c.line), std::string::npos) << out_;
    // This also resets the run settings, so the next row needs no separate set-up.
    TearDown();
  }
}

TEST_F(ConfigApply, OverlayRegionFromTheTextEndTheGameOrTheEnvironment) {
  struct Case {
    const char* game;
    const char* environment;
    uint32_t floor;
    uint32_t text_lo;
  };
  // By default the floor is the end of the game's text with the segment bits dropped: 0x80010000 +
  // 0x1000 gives 0x11000. An address from the game or the variable replaces it and loses the same
  // bits, so 80120000 becomes 0x120000. The variable value 4096 is not taken, and the text end
  // stands.
  const Case cases[] = {
      {"", nullptr, 0x11000, 0x10000},  // load 0x80010000, 0x1000 bytes of text
      {"[runtime]\noverlay_region_floor = \"80120000\"\n", nullptr, 0x120000, 0x10000},
      {"", "0x80140000", 0x140000, 0x10000},
      {"", "4096", 0x11000, 0x10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.game);
    Environment environment;
    if (c.environment != nullptr) environment.push_back({"PSX_OVERLAY_REGION_FLOOR", c.environment});
    apply({"", c.game, "", environment, nullptr});
    EXPECT_EQ(psx_overlay_region_floor, c.floor);
    EXPECT_EQ(psx_text_image_lo, c.text_lo);
    char line[128];
    // Five digits are the least printed, not the most: 0x11000 fills them and 0x120000 takes six.
    std::snprintf(line, sizeof line,
                  "varnlode: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n", c.floor,
                  c.text_lo);
    EXPECT_NE(out_.find(line), std::string::npos) << out_;
    TearDown();
  }
  // A text that starts above the lowest floor marks its own start.
  GameConfig game;
  // In every row above the text starts at 0x10000, which is also the value TearDown puts back, so
  // those rows could not show the start being set. Here 0x20000 + 0x2000 gives a floor of 0x22000,
  // and the start moves to 0x20000.
  game.load_address = 0x80020000;
  game.text_size = 0x2000;
  // This call goes round apply(), so the lines it prints are captured here and dropped.
  testing::internal::CaptureStdout();
  shell_apply_game_config(game, shell_run_settings());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(psx_overlay_region_floor, 0x22000u);
  EXPECT_EQ(psx_text_image_lo, 0x20000u);
}

TEST_F(ConfigApply, SitesReachTheirSubsystems) {
  apply({"",
         "[load_accel.vsync_query]\nfunc = \"80020000\"\ncounter_addr = \"80030000\"\n"
         "gpustat_ptr_addr = \"80030004\"\ntimer1_ptr_addr = \"80030008\"\ntimer1_cache_addr = \"8003000C\"\n"
         "event_horizon_sites = [\"80020100\", \"80020100\", \"80020200\"]\n"
         "[[draw_distance.clamp]]\naddress = \"80040000\"\nexpected = \"00A01021\"\nreg = 5\nmax = 4000\n"
         "[widescreen]\nprecise_nclip = true\nhud_sprt_squash = true\nnative_wide = false\n"
         "[widescreen.cull]\nbias_sites = [\"80050000\"]\ndepth_sites = [\"80050010\"]\n",
         "", {}, nullptr});
  // Addresses in game.toml are hexadecimal text without a prefix, and the query keeps them whole,
  // segment bits included.
  EXPECT_EQ(psx_vsync_query.func, 0x80020000u);
  EXPECT_EQ(psx_vsync_query.timer1_cache_addr, 0x8003000Cu);
  EXPECT_EQ(psx_vsync_query.horizon_site_count, 2u);  // the repeated site once
  EXPECT_EQ(gpu_drawdist_site_count(), 1);
  // The lookup takes the address without its segment bits, 0x00040000 for the configured 80040000,
  // together with the instruction word the site expects there.
  const DrawDistanceClampSite* clamp = gpu_drawdist_find_site(0x00040000, 0x00A01021);
  ASSERT_NE(clamp, nullptr);
  EXPECT_EQ(clamp->max, 4000);
  EXPECT_TRUE(gpu_ws_is_bias_site(0x80050000));
  EXPECT_TRUE(gpu_ws_is_depth_site(0x80050010));
  // Each site family has its own list: an address given as a depth site must not answer as a bias
  // site.
  EXPECT_FALSE(gpu_ws_is_bias_site(0x80050010));
  EXPECT_TRUE(shell_run_settings().widescreen_hud_squash);
  EXPECT_EQ(shell_run_settings().native_wide, 0);
}

// After the renderer is chosen the scale, the filter and the precision
// decisions reach the backend and the core.
TEST_F(ConfigApply, RendererSettingsReachTheBackendAndTheCore) {
  // These three variables can replace the values under test, so they are unset for the whole test.
  ScopedEnv filter("PSX_TEXTURE_FILTER", nullptr);
  ScopedEnv cpu("PSX_PGXP_CPU_MODE", nullptr);
  ScopedEnv resolution("PSX_INTERNAL_RESOLUTION", nullptr);
  // Renderer 0 is the software one, whose limit of 4x the second half relies on.
  gpu_select_renderer(0);
  gpu_init();
  ShellRunSettings& run = shell_run_settings();
  run.internal_scale = 3;
  run.texture_filter = 1;
  run.cpu_tracking = 1;
  testing::internal::CaptureStdout();
  shell_apply_renderer_settings(run, 0, false);
  EXPECT_EQ(gpu_backend_get_scale(), 3);
  EXPECT_EQ(gpu_backend_get_texture_filter(), 1);
  EXPECT_EQ(pgxp_cpu_mode(), 1);
  // A factor of 3 passed unchanged; 6 is above the software maximum. The clamped 4 goes to the
  // backend and is also written back to the run settings, so later readers see the scale really in
  // use.
  run.internal_scale = 6;
  run.cpu_tracking = 0;
  shell_apply_renderer_settings(run, 0, false);
  // One capture spans both calls, so an exact match also shows that the first call printed
  // nothing.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "varnlode: supersampling 6x clamped to 4x (software maximum)\n");
  EXPECT_EQ(gpu_backend_get_scale(), 4);
  EXPECT_EQ(run.internal_scale, 4);
  EXPECT_EQ(pgxp_cpu_mode(), 0);
  // The backend's state outlasts the test and TearDown does not reset it, so the scale and the
  // filter are put back here.
  gpu_backend_set_scale(1);
  gpu_backend_set_texture_filter(0);
}

// The present thread's switches from the environment, read with the
// renderer's: they replace the configured ones, and a slot count below 1
// gives 3 (the renderer holds the count to 2..4 when it starts the thread).
TEST_F(ConfigApply, PresentThreadSwitchesFromTheEnvironment) {
  // A null leaves the variable unset, and the configured values, thread on with 5 slots, must then
  // come through. The two variables act separately: "0" for the switch keeps the 5 slots, and a
  // slot value alone keeps the thread on.
  const struct {
    const char* on;     // PSX_PRESENT_THREAD, or null
    const char* slots;  // PSX_PRESENT_THREAD_SLOTS, or null
    int32_t present_thread, present_thread_slots;
  } cases[] = {
      {nullptr, nullptr, 1, 5}, {"1", "4", 1, 4}, {"0", nullptr, 0, 5}, {nullptr, "0", 1, 3}, {nullptr, "9", 1, 9},
  };
  ScopedEnv filter("PSX_TEXTURE_FILTER", nullptr);
  ScopedEnv cpu("PSX_PGXP_CPU_MODE", nullptr);
  ScopedEnv resolution("PSX_INTERNAL_RESOLUTION", nullptr);
  gpu_select_renderer(0);
  gpu_init();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.on ? c.on : "-") + " " + (c.slots ? c.slots : "-"));
    ScopedEnv on("PSX_PRESENT_THREAD", c.on);
    ScopedEnv slots("PSX_PRESENT_THREAD_SLOTS", c.slots);
    ShellRunSettings& run = shell_run_settings();
    // The call writes its result into these same fields, so they are set again for each row.
    // Otherwise the row that turns the thread off would leave 0 behind, and the next row expects
    // 1.
    run.present_thread = 1;
    run.present_thread_slots = 5;
    testing::internal::CaptureStdout();
    shell_apply_renderer_settings(run, 0, false);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(run.present_thread, c.present_thread);
    EXPECT_EQ(run.present_thread_slots, c.present_thread_slots);
  }
  gpu_backend_set_scale(1);
  gpu_backend_set_texture_filter(0);
}

// Render options given by variables: read when they can be, named on
// standard output when they cannot, the configured value kept.
TEST_F(ConfigApply, RenderOptionVariablesAreReadOrNamed) {
  struct Case {
    const char* name;
    const char* value;
    const char* printed;
    // What the fields hold afterwards. The loop configures 1 and 720, so those numbers in a row
    // mean that the variable changed nothing.
    int32_t aa_mode, dynres_floor;
  };
  // An unreadable word prints a line listing the accepted ones, while an empty value counts as
  // unset and prints nothing.
  const Case cases[] = {
      {"PSX_AA_MODE", "fxaa_hq", "", 2, 720},
      {"PSX_AA_MODE", "off", "", 0, 720},
      {"PSX_AA_MODE", "smaa", "varnlode: PSX_AA_MODE=smaa not understood (off, fxaa, fxaa_hq)\n", 1, 720},
      {"PSX_DYNRES_MIN", "1440p", "", 1, 1440},
      {"PSX_DYNRES_MIN", "lots",
       "varnlode: PSX_DYNRES_MIN=lots not understood (native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or lines)\n", 1,
       720},
      {"PSX_INTERNAL_RESOLUTION", "huge",
       "varnlode: PSX_INTERNAL_RESOLUTION=huge not understood (native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or "
       "lines)\n",
       1, 720},
      {"PSX_INTERNAL_RESOLUTION", "", "", 1, 720},
  };
  // All three are unset for the whole loop, and each row then sets just one of them, so a line can
  // only come from the variable the row names.
  ScopedEnv resolution("PSX_INTERNAL_RESOLUTION", nullptr);
  ScopedEnv aa("PSX_AA_MODE", nullptr);
  ScopedEnv floor("PSX_DYNRES_MIN", nullptr);
  gpu_select_renderer(0);
  gpu_init();
  for (const Case& c : cases) {
    ScopedEnv value(c.name, c.value);
    ShellRunSettings& run = shell_run_settings();
    // A scale of 1 is below the software limit, so no clamp line can mix with the output, which is
    // compared whole.
    run.internal_scale = 1;
    run.supersample = 1000;
    run.antialiasing_mode = 1;
    run.dynamic_resolution_floor = 720;
    testing::internal::CaptureStdout();
    shell_apply_renderer_settings(run, 0, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.name << "=" << c.value;
    EXPECT_EQ(run.antialiasing_mode, c.aa_mode) << c.name << "=" << c.value;
    EXPECT_EQ(run.dynamic_resolution_floor, c.dynres_floor) << c.name << "=" << c.value;
  }
  shell_run_settings().antialiasing_mode = 0;
  shell_run_settings().dynamic_resolution_floor = 720;
}

}  // namespace
