// Present shots on the SDL renderer path: a picture of exactly what the
// window shows, staged through the shell services' request and served by the
// presenter of the next frame.
#pragma once

#include <cstdint>

#include "shell/services.h"

struct SDL_Renderer;

// Serves a pending request from the renderer's drawn, not yet presented frame.
void shell_serve_present_shot(SDL_Renderer* renderer);

// The developer's shot of a given frame: VARNLODE_PRESENT_SHOT="<frame>:<path>"
// stages a request when that host frame begins.
void shell_present_shot_frame_hook(uint64_t frame);
