/*
 * Turns a wanted picture height into a whole-number render scale. The target comes from the run
 * settings, a mod or the environment; shell_internal_scale_for then combines it with the display
 * height, the game's reference height and the supersampling factor, doing no I/O and touching no
 * shared state. shell_update_internal_scale stores the result in the run settings. Supersampling
 * is kept in thousandths throughout, so 1500 means 1.5 times.
 */
#include "shell/internal_scale.h"

#include <algorithm>
#include <string>

#include "config/game_defaults.h"
#include "modpkg/modpkg.h"
#include "platform/platform.h"
#include "platform/print.h"
#include "shell/run_settings.h"

namespace {

struct ResolutionLabel {
  int32_t lines;
  const char* label;
};

constexpr ResolutionLabel kLabels[] = {
    {1, "Native"}, {720, "720p"}, {1080, "1080p"}, {1440, "1440p"}, {2160, "4K"},
    {2880, "5K"},  {4320, "8K"},  {kMatchDisplayLines, "Match display"},
};

constexpr int32_t kMaxEffectiveLines = 34560;

// Rounds up for positive values, so a scale never falls short of the wanted lines.
int32_t ceil_div(int64_t value, int64_t divisor) { return static_cast<int32_t>((value + divisor - 1) / divisor); }

std::string resolution_name(int32_t lines) {
  if (const auto label = shell_resolution_label(lines)) return *label;
  return std::to_string(lines) + " lines";
}

}  // namespace

bool shell_parse_resolution(const char* text, int32_t* lines) { return config_parse_resolution_name(text, lines); }

// Reads text such as "1.5x" as 1500 and "2" as 2000. Zero stands for unusable text and for values
// outside 1000 to 4000, so "4.5" gives 0.
int32_t shell_parse_supersample(const char* text) {
  if (text == nullptr || *text < '0' || *text > '9') return 0;
  const char* p = text;
  int32_t whole = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    whole = whole * 10 + (*p - '0');
    // Stops before a long run of digits can overflow the integer.
    if (whole > 100) return 0;
  }
  int32_t fraction = 0;
  if (*p == '.') {
    ++p;
    int32_t digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
      if (digits < 3) {
        // Digits past the third are read but dropped: 1.2999 becomes 1299, not 1300.
        fraction = fraction * 10 + (*p - '0');
        ++digits;
      }
    for (; digits < 3; ++digits) fraction *= 10;
  }
  if (*p == 'x' || *p == 'X') ++p;
  if (*p != '\0') return 0;
  const int32_t value = whole * 1000 + fraction;
  return value >= 1000 && value <= 4000 ? value : 0;
}

std::optional<const char*> shell_resolution_label(int32_t lines) {
  for (const ResolutionLabel& entry : kLabels)
    if (entry.lines == lines) return entry.label;
  return std::nullopt;
}

// No value means no target is set, and the caller keeps its scale. Otherwise 1080 lines over a
// reference of 240 is 4.5, rounded up to 5 with OpenGL and capped to 4 in software; with
// supersampling at 1500 it is 1620 lines, giving 7.
std::optional<int32_t> shell_internal_scale_for(const InternalScaleInputs& inputs) {
  const int32_t target = inputs.target_lines;
  if (target == 0) return std::nullopt;
  const int32_t cap = inputs.opengl ? 32 : 4;
  const int32_t reference = inputs.reference_lines > 0 ? inputs.reference_lines : 240;
  const int32_t supersample = std::clamp(inputs.supersample, 1000, 4000);
  int32_t lines = 0;
  if (supersample > 1000 && target == -1) {
    // An unknown display height of 0 or less passes through and ends as scale 1 at the reference
    // check.
    lines = inputs.display_lines > 0 ? ceil_div(int64_t{inputs.display_lines} * supersample, 1000)
                                     : inputs.display_lines;
  } else if (supersample > 1000 && target >= 2) {
    const int64_t product = int64_t{target} * supersample;
    // The product is compared in 64 bits before narrowing, so a huge target is capped instead of
    // wrapping.
    lines = product > int64_t{kMaxEffectiveLines} * 1000 ? kMaxEffectiveLines : ceil_div(product, 1000);
  } else if (target == -1) {
    lines = inputs.display_lines;
  } else {
    if (target < 2) return 1;
    lines = target;
  }
  if (lines <= reference) return 1;
  return std::max(1, std::min(ceil_div(lines, reference), cap));
}

int32_t shell_target_lines() {
  // Later sources win: the run setting, then a mod's override if not 0, then the environment if it
  // parses.
  int32_t target = shell_run_settings().target_lines;
  const uint32_t mod_lines = VarnlodeV4::mods_resolution_override();
  if (mod_lines != 0) target = static_cast<int32_t>(mod_lines);
  int32_t from_environment = 0;
  if (shell_parse_resolution(platform_env_text("PSX_INTERNAL_RESOLUTION"), &from_environment))
    target = from_environment;
  return target;
}

void shell_update_internal_scale(int32_t display_lines, bool opengl) {
  ShellRunSettings& run = shell_run_settings();
  const std::optional<int32_t> scale = shell_internal_scale_for(
      {shell_target_lines(), display_lines, run.reference_lines, run.supersample, opengl});
  if (scale) run.internal_scale = *scale;
}

void shell_report_internal_resolution(const ShellRunSettings& run, int32_t target_lines) {
  const int32_t scale = run.requested_scale;
  if (target_lines != 0) {
    const std::string name = resolution_name(target_lines);
    // When matching the display, a scale below 2 may only mean the display has not been measured
    // yet, so no figure is printed.
    if (target_lines == kMatchDisplayLines && scale < 2)
      platform_print_stdout(
          "varnlode: internal resolution %s (reference %d lines): measured when the game window opens\n", name.c_str(),
          run.reference_lines);
    else
      platform_print_stdout("varnlode: internal resolution %s (reference %d lines): %dx requested\n", name.c_str(),
                            run.reference_lines, scale);
  }
  if (scale > 1 || run.texture_filter != 0)
    platform_print_stdout("varnlode: supersampling %dx (antialiasing %s, texture filter %s)\n", scale,
                          run.antialiasing ? "on" : "off", run.texture_filter != 0 ? "bilinear" : "nearest");
}
