/*
 * Offers the picture settings in native boxes and writes each choice to the host's settings store
 * as text. Box answers are used directly as indices into tables, so buttons and table rows have to
 * keep the same order, and a dismissed box (-1) or "Cancel" changes nothing. Screen mode and image
 * fit act on the running game and save without a success message. The other choices go through
 * menu_save_display_settings, which tells the player that they wait for the next launch.
 */
#include "menus/menu_display.h"

#include <SDL3/SDL_error.h>

#include <string>

#include "menus/hooks/shell.h"
#include "menus/menu_box.h"
#include "platform/platform.h"

namespace {

constexpr const char* kSaveFailed = "Could not save settings. Check that this game folder is writable.";

void set(const char* key, const char* value) { menus_shell_hooks.shell_settings_set(key, value); }

// For choices whose effect can be seen at once: a notice appears only when the save fails.
void save_quietly() {
  if (!menus_shell_hooks.shell_settings_save()) menu_show_notice(kSaveFailed);
}

std::string top_text() {
  // The state shown is the environment's, not the store's, which is why image_fit exports before
  // this text is built again. An unset variable, or one that does not start with '1', shows as
  // "Off".
  const char* fill = platform_env_text("PS1_CALVANE_FILL_SCREEN");
  const bool on = fill != nullptr && fill[0] == '1';
  return std::string("Fill Screen: ") + (on ? "On" : "Off") +
         "\nFill Screen stretches the active image to the entire window.\n"
         "Aspect fit can leave bars. Resolution does not change the game camera.";
}

void resolution_preset() {
  // Two rows share the name "1440p" and differ in width and aspect, so the four keys are written
  // together: 3440 needs "21:9", and an aspect left from an earlier choice would not fit it.
  static const struct {
    const char *resolution, *width, *height, *aspect;
  } presets[] = {{"1080p", "1920", "1080", "16:9"},
                 {"1440p", "2560", "1440", "16:9"},
                 {"1440p", "3440", "1440", "21:9"},
                 {"4k", "3840", "2160", "16:9"}};
  const int choice = menu_message_box("Resolution preset",
                                      "Choose render resolution and presentation ratio. Applies next launch.",
                                      {"1080p 16:9", "1440p 16:9", "1440p 21:9", "4K 16:9", "Cancel"});
  if (choice < 0 || choice > 3) return;
  set("resolution", presets[choice].resolution);
  set("width", presets[choice].width);
  set("height", presets[choice].height);
  set("aspect", presets[choice].aspect);
  menus_shell_hooks.shell_export_display_env();
  menu_save_display_settings(true);
}

void screen_mode() {
  const int mode = menu_message_box("Screen mode", "Choose screen mode",
                                    {"Windowed", "Borderless fullscreen", "Exclusive fullscreen", "Cancel"});
  if (mode < 0 || mode > 2) return;
  // The mode is tried before it is stored, so one that cannot be set stays out of the settings.
  // The button's index is itself the mode number, 2 being exclusive fullscreen.
  if (menus_shell_hooks.shell_set_window_mode(unsigned(mode)) != 0) {
    menu_show_notice(SDL_GetError());
    return;
  }
  menus_shell_hooks.shell_set_fullscreen_setting(mode);
  set("fullscreen", std::to_string(mode).c_str());
  save_quietly();
}

void image_fit() {
  // The null entry belongs to "Fill Screen", which leaves the stored aspect alone, so the earlier
  // ratio is still there when filling is turned off.
  static const char* const aspects[] = {nullptr, "native", "16:9", "21:9"};
  const int choice = menu_message_box("Image fit",
                                      "Fill Screen covers the full window and can stretch the picture.\n"
                                      "Aspect fit preserves the selected presentation ratio.\n"
                                      "These choices apply immediately.",
                                      {"Fill Screen", "Original proportions", "Fit 16:9", "Fit 21:9", "Cancel"});
  if (choice < 0 || choice > 3) return;
  set("fill", choice == 0 ? "1" : "0");
  if (aspects[choice] != nullptr) set("aspect", aspects[choice]);
  menus_shell_hooks.shell_export_display_env();
  save_quietly();
}

void refresh_rate() {
  static const char* const rates[] = {"0", "60", "120", "144", "165", "180", "200", "240"};
  const int choice = menu_message_box(
      "Refresh rate",
      "Custom rates require exclusive fullscreen. Unsupported modes fall back to desktop refresh. Applies next launch.",
      {"Desktop", "60 Hz", "120 Hz", "144 Hz", "165 Hz", "180 Hz", "200 Hz", "240 Hz", "Cancel"});
  if (choice < 0 || choice > 7) return;
  set("refresh", rates[choice]);
  // A fixed rate also stores mode 2, screen_mode's exclusive fullscreen, because custom rates
  // require it. "Desktop" leaves the stored mode as it was.
  if (choice != 0) set("fullscreen", "2");
  menu_save_display_settings(true);
}

// buttons has one entry more than values. The stored text need not equal the index: "xBR" is
// button 2 of the texture filters but stores "3".
struct QualityItem {
  const char* name;
  const char* key;
  std::vector<std::string> buttons;  // the values' labels, then "Cancel"
  std::vector<const char*> values;
};

void picture_quality() {
  static const QualityItem items[] = {
      {"Antialiasing", "aa", {"Off", "FXAA", "FXAA high quality", "Cancel"}, {"off", "fxaa", "fxaa_hq"}},
      {"Texture filtering", "filter", {"Nearest", "Bilinear", "xBR", "Cancel"}, {"0", "1", "3"}},
      {"VSync", "vsync", {"Off", "On", "Adaptive", "Cancel"}, {"0", "1", "-1"}},
      {"Color style", "style", {"Neutral", "Crisp and vibrant", "Cancel"}, {"neutral", "vibrant"}},
      {"Bloom", "bloom", {"Off", "Subtle", "Medium", "Cancel"}, {"0", "0.1", "0.25"}},
  };
  // The first five buttons index items, so a new item needs its button at the same position and
  // the limit below raised.
  const int item = menu_message_box("Picture quality", "These settings apply next launch.",
                                    {"Antialiasing", "Texture filtering", "VSync", "Color style", "Bloom", "Back"});
  if (item < 0 || item > 4) return;
  const QualityItem& chosen = items[item];
  const int value = menu_message_box(chosen.name, "Choose", chosen.buttons);
  // "Cancel" sits just past the last value: for "Bloom" it is button 3 with three values, so 3 >=
  // 3 returns.
  if (value < 0 || size_t(value) >= chosen.values.size()) return;
  set(chosen.key, chosen.values[size_t(value)]);
  menu_save_display_settings(true);
}

}  // namespace

bool menu_save_display_settings(bool announce) {
  if (!menus_shell_hooks.shell_settings_save()) {
    menu_show_notice(kSaveFailed);
    return false;
  }
  if (announce)
    menu_show_notice(
        "Saved. Resolution, refresh rate and filtering apply next time you launch this game.\n"
        "Your current game will keep running.");
  return true;
}

// The top box comes back after each submenu with its text rebuilt; "Back" or a dismissed box ends
// the loop.
void menu_display_settings() {
  for (;;) {
    const int choice = menu_message_box(
        "Display settings", top_text(),
        {"Resolution preset", "Screen mode", "Image fit", "Refresh rate", "Picture quality", "Back"});
    switch (choice) {
      case 0: resolution_preset(); break;
      case 1: screen_mode(); break;
      case 2: image_fit(); break;
      case 3: refresh_rate(); break;
      case 4: picture_quality(); break;
      default: return;
    }
  }
}
