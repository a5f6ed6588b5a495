// The OpenGL renderer's part of start-up on the program's window: the
// window's pixel density, the scale matched to the display, the settings the
// device starts with and the bezel artwork.
#pragma once

#include <cstdint>
#include <filesystem>

struct SDL_Window;
struct ShellRunSettings;

// Presents may show more than 1x: not in a netplay session.
bool shell_supersampled_present_allowed();
// The OpenGL window asks for full pixel density when it will show more than
// 1x: a scale of 2 or more, or the display's own height (target -1).
bool shell_gl_wants_high_pixel_density(int32_t requested_scale, int32_t target_lines, bool supersampled_allowed);
// "Match display": the scale from the height of the display that shows the
// window becomes the scale asked for, with its line. Nothing otherwise.
void shell_gl_match_display_scale(SDL_Window* window, ShellRunSettings& run);
// Dynamic resolution asked for: PSX_DYNRES when set (on unless empty or
// beginning with "0"), else the setting.
bool shell_dynres_asked(const ShellRunSettings& run);
// After the device started: the line saying dynamic resolution stays off
// when it was asked for and the scale is fixed.
void shell_gl_report_dynres(const ShellRunSettings& run);
// Post-processing anti-aliasing, bloom and preset, before the device starts.
void shell_gl_apply_post_settings(const ShellRunSettings& run);
// Bezel artwork (a relative path from program_dir) handed to the renderer,
// with a line either way; false when it was not loaded.
bool shell_gl_load_bezel(const std::filesystem::path& path, const std::filesystem::path& program_dir);
