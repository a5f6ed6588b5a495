// The FPS readout (PSX_FPS_TELEMETRY, flipped by its hotkey): once a second
// the game's frame rate and speed in the window title and on standard error.
#pragma once

#include <cstdint>

struct SDL_Window;

void shell_fps_readout_step(uint64_t host_frames, SDL_Window* window);
void shell_toggle_fps_readout(SDL_Window* window);
// A fresh measuring window and title capture; the switch stays as it is.
void shell_fps_readout_reset();
