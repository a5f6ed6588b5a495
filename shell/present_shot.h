// Present shots: a picture of exactly what the window shows, asked for from
// any thread and served by whichever presenter draws the next frame (the SDL
// renderer path here, the OpenGL renderer through its hooks).
#pragma once

#include <cstdint>

struct SDL_Renderer;

// Stages a request for path, replacing one still pending; false for no path,
// when headless, or under the Vulkan renderer, which serves none.
bool shell_request_present_shot(const char* path);
// Hands over the pending request's path; false when none waits.
bool shell_take_present_shot_request(char* path, int capacity);
// A taken request finished, written or not: the sequence moves on.
void shell_present_shot_done(bool wrote);
uint32_t shell_present_shot_seq();
bool shell_present_shot_wrote();

// Serves a pending request from the renderer's drawn, not yet presented frame.
void shell_serve_present_shot(SDL_Renderer* renderer);

// The developer's shot of a given frame: VARNLODE_PRESENT_SHOT="<frame>:<path>"
// stages a request when that host frame begins.
void shell_present_shot_frame_hook(uint64_t frame);
