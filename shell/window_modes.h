// The window's first size, its windowed / desktop-fullscreen / exclusive
// modes, and the internal scale that a requested line count asks for.
#pragma once

#include <cstdint>

struct SDL_Window;

enum WindowMode : int32_t { kWindowed = 0, kDesktopFullscreen = 1, kExclusiveFullscreen = 2 };

// Client size for a new window at aspect num:den from the usable area of a
// display (usable_w <= 0: unknown); *width in is the requested width (<= 0
// for none).
void shell_window_size_for_area(int* width, int* height, int num, int den, int usable_w, int usable_h);
// The same for the primary display's usable area.
void shell_default_window_size(int* width, int* height, int num, int den);

// 0 on success or when already in that mode; -1 on failure, for a mode above
// 2 or without a window.
int shell_set_window_mode(SDL_Window* window, unsigned mode);
int32_t shell_window_mode();
// A new window starts windowed with its decorations.
void shell_reset_window_mode_tracking();

// The integer internal scale for `lines` (-1: the display's own lines) over
// the game's base lines, at most max_scale, with supersampling in thousandths.
unsigned shell_internal_scale_for_lines(int lines, int base_lines, int display_lines, int max_scale,
                                        unsigned supersample_permille);
