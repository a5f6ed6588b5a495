// The internal-resolution choice: its vocabulary, the supersample factor and
// the integer internal scale the renderers draw at.
#pragma once

#include <cstdint>
#include <optional>

struct SDL_Window;

// The target line count that means the height of the display showing the window.
constexpr int32_t kMatchDisplayLines = -1;

// "native" 1, "720p" .. "8k", "display" -1 (any case), or a plain line count
// 2..8640. False leaves lines untouched.
bool shell_parse_resolution(const char* text, int32_t* lines);
// The factor in thousandths (1000..4000) of "2", "2.0", "2x", "1.25",
// "3.999X"; 0 when the text does not have that form or lies outside.
int32_t shell_parse_supersample(const char* text);
// "Native", "720p", "1080p", "1440p", "4K", "5K", "8K", "Match display";
// none for other counts.
std::optional<const char*> shell_resolution_label(int32_t lines);

struct InternalScaleInputs {
  int32_t target_lines;     // 0 none, 1 native, -1 the display's height
  int32_t display_lines;    // 0 unknown
  int32_t reference_lines;  // not positive: 240
  int32_t supersample;      // thousandths
  bool opengl;
};
// The scale for the inputs; none when no target is set (the scale stands).
std::optional<int32_t> shell_internal_scale_for(const InternalScaleInputs& inputs);

// The height in pixels of the display that shows window (the primary display
// when window is null); 0 when it cannot be told.
int32_t shell_display_lines(SDL_Window* window);

// The target lines in force: PSX_INTERNAL_RESOLUTION, else the mods'
// resolution override, else the configured target (0 none).
int32_t shell_target_lines();

// Recomputes the run settings' internal scale from PSX_INTERNAL_RESOLUTION,
// else the mods' resolution override, else the configured target.
void shell_update_internal_scale(int32_t display_lines, bool opengl);

struct ShellRunSettings;
// The internal-resolution line (with target lines) and the supersampling
// line (above 1x or with texture filtering), for the scale asked for.
void shell_report_internal_resolution(const ShellRunSettings& run, int32_t target_lines);
